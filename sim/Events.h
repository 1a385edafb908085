/** @file
  Events, task priority levels and the virtual clock of one boot.

  Notification functions are queued when their event is signalled and run
  as soon as the TPL is below their notification level: at once when the
  signaller runs lower, otherwise when RestoreTPL drops below it, highest
  level first and first-in first-out within a level. Event groups
  (CreateEventEx) signal every member together. Timers, Stall and the
  watchdog run on a virtual clock that moves only when the firmware waits
  (Stall, WaitForEvent) or a test advances it; a wait that could never end
  is a simulator error instead of a hang.
**/
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "sim/Common.h"

namespace sim {

class Machine;

struct SimEvent {
  UINT32 Type = 0;
  EFI_TPL NotifyTpl = 0;
  EFI_EVENT_NOTIFY Notify = nullptr;
  VOID *Context = nullptr;
  std::optional<EFI_GUID> Group;
  bool Signaled = false;
  bool Queued = false;
  bool Closed = false;
  uint64_t Number = 0;
  // Timer state, in nanoseconds of virtual time.
  bool TimerArmed = false;
  uint64_t Deadline = 0;
  uint64_t Period = 0;
};

struct WatchdogCall {
  uint64_t TimeNs = 0;  // virtual time of the call
  UINTN TimeoutSeconds = 0;
  UINT64 Code = 0;
  std::u16string Data;
};

class EventSystem {
 public:
  explicit EventSystem(Machine &Owner) : Machine_(Owner) {}

  // --- services ---
  EFI_STATUS Create(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, VOID *Context, const EFI_GUID *Group,
                    EFI_EVENT *Event);
  EFI_STATUS Signal(EFI_EVENT Event);
  EFI_STATUS Close(EFI_EVENT Event);
  EFI_STATUS Check(EFI_EVENT Event);
  EFI_STATUS Wait(UINTN Count, EFI_EVENT *Events, UINTN *Index);
  EFI_STATUS SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
  EFI_TPL Raise(EFI_TPL NewTpl);
  void Restore(EFI_TPL OldTpl);
  EFI_STATUS Stall(UINTN Microseconds);
  EFI_STATUS SetWatchdog(UINTN Timeout, UINT64 Code, UINTN DataSize, const CHAR16 *Data);

  // --- for the simulator and tests ---
  SimEvent *Find(EFI_EVENT Event);
  EFI_TPL CurrentTpl() const { return Tpl_; }
  // Signals every open event of a group (what a stand-in does to signal
  // ready-to-boot, say).
  void SignalGroup(const EFI_GUID &Group);
  // Runs Action when the virtual clock reaches Delay nanoseconds from now.
  void Schedule(uint64_t DelayNs, std::function<void()> Action);
  // Moves the clock forward, firing timers and scheduled actions in order.
  void Advance(uint64_t Nanoseconds);
  bool HasPendingWork() const;
  const std::vector<WatchdogCall> &WatchdogCalls() const { return Watchdog_; }
  size_t OpenEvents() const;

 private:
  struct Scheduled {
    uint64_t Deadline;
    uint64_t Number;
    std::function<void()> Action;
  };
  void SignalOne(SimEvent &Event);
  void Queue(SimEvent &Event);
  void Dispatch();
  SimEvent *NextPendingAbove(EFI_TPL Level);
  void RunNotify(SimEvent &Event);
  std::optional<uint64_t> NextDeadline() const;
  void FireDue(uint64_t Now);
  void CheckWatchdog(uint64_t Now);

  Machine &Machine_;
  std::deque<std::unique_ptr<SimEvent>> Events_;  // closed ones stay, so a stale handle never aliases a new one
  std::unordered_set<const void *> Open_;
  std::map<EFI_TPL, std::deque<SimEvent *>, std::greater<>> Pending_;
  std::vector<Scheduled> Scheduled_;
  std::vector<WatchdogCall> Watchdog_;
  std::optional<uint64_t> WatchdogDeadline_;
  EFI_TPL Tpl_ = TPL_APPLICATION;
  uint64_t NextNumber_ = 1;
};

}  // namespace sim
