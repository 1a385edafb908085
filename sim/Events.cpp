/** @file
  Events, TPL, timers, Stall and the watchdog on the virtual clock.
**/
#include "sim/Events.h"

#include <algorithm>

#include "sim/Machine.h"

namespace sim {

namespace {

// Keeps a boot's events, notification queues and timers in step with its TPL and virtual clock.
// Signalling marks an event and queues its notification by level; Dispatch then runs whatever lies
// above the current TPL, and Restore does the same after lowering it. Time moves through Advance,
// which jumps from deadline to deadline and lets FireDue signal timers and run scheduled actions.
// Wait alternates between polling its events and advancing to the next deadline. Notifications can
// re-enter these services, so flags and queues are updated before a callback runs.
constexpr EFI_GUID ExitBootServicesGroup = {
    0x27ABF055, 0xB1B8, 0x4C26, {0x80, 0x48, 0x74, 0x8F, 0x37, 0xBA, 0xA2, 0xDF}};
constexpr EFI_GUID VirtualAddressChangeGroup = {
    0x13FA7698, 0xC831, 0x49C7, {0x87, 0xEA, 0x8F, 0x43, 0xFC, 0xC2, 0x51, 0x96}};
constexpr UINT32 PLAIN_TYPE_BITS = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;
// The timer interrupt period of the simulated platform.
constexpr uint64_t TIMER_TICK_NS = 10'000'000;
// A wait that has not ended after a virtual day is a driver that waits for
// ever on a periodic timer.
constexpr uint64_t WAIT_LIMIT_NS = 24ULL * 3600 * 1'000'000'000;

}  // namespace

// Membership in Open_ is tested on the pointer value before any dereference, so a closed or
// unknown handle gives null.
SimEvent *EventSystem::Find(EFI_EVENT Event) {
  return Event != nullptr && Open_.count(Event) != 0 ? static_cast<SimEvent *>(Event) : nullptr;
}

size_t EventSystem::OpenEvents() const { return Open_.size(); }

EFI_STATUS EventSystem::Create(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, VOID *Context,
                               const EFI_GUID *Group, EFI_EVENT *Event) {
  if (Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The two special types are compared as whole values, because they carry bits outside
  // PLAIN_TYPE_BITS. Their group is implied by the type, so an explicit one is refused.
  bool Special = Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE;
  if (Special && Group != nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Special && (Type & ~PLAIN_TYPE_BITS) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  bool Wait = (Type & EVT_NOTIFY_WAIT) != 0;
  bool Signal = (Type & EVT_NOTIFY_SIGNAL) != 0;
  if (Wait && Signal) {
    return EFI_INVALID_PARAMETER;
  }
  // The function and level matter only for events that notify; an event with neither bit can still
  // be signalled and polled.
  if ((Wait || Signal) && (Notify == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl >= TPL_HIGH_LEVEL)) {
    return EFI_INVALID_PARAMETER;
  }
  auto Created = std::make_unique<SimEvent>();
  Created->Type = Type;
  Created->NotifyTpl = NotifyTpl;
  Created->Notify = Notify;
  Created->Context = Context;
  Created->Number = NextNumber_++;
  if (Group != nullptr) {
    Created->Group = *Group;
  } else if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES) {
    Created->Group = ExitBootServicesGroup;
  } else if (Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    Created->Group = VirtualAddressChangeGroup;
  }
  *Event = Created.get();
  Open_.insert(Created.get());
  Events_.push_back(std::move(Created));
  return EFI_SUCCESS;
}

// Queued limits an event to one entry in Pending_, and RunNotify clears it.
void EventSystem::Queue(SimEvent &Event) {
  if (Event.Queued) {
    return;
  }
  Event.Queued = true;
  Pending_[Event.NotifyTpl].push_back(&Event);
}

// Signals that arrive before the notification has run collapse into one.
void EventSystem::SignalOne(SimEvent &Event) {
  if (Event.Signaled) {
    return;
  }
  Event.Signaled = true;
  if ((Event.Type & EVT_NOTIFY_SIGNAL) != 0) {
    Queue(Event);
  }
}

// All members are marked before Dispatch, so a high-level member runs ahead of a lower one created
// earlier, and no callback can alter Events_ during the loop.
void EventSystem::SignalGroup(const EFI_GUID &Group) {
  for (auto &Member : Events_) {
    if (!Member->Closed && Member->Group && *Member->Group == Group) {
      SignalOne(*Member);
    }
  }
  Dispatch();
}

EFI_STATUS EventSystem::Signal(EFI_EVENT Event) {
  SimEvent *Found = Find(Event);
  if (Found == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Found->Group) {
    SignalGroup(*Found->Group);
    return EFI_SUCCESS;
  }
  SignalOne(*Found);
  Dispatch();
  return EFI_SUCCESS;
}

SimEvent *EventSystem::NextPendingAbove(EFI_TPL Level) {
  // Pending_ is sorted from the highest level down, so the first level not above Level ends the
  // search. An event at the current TPL itself has to wait.
  for (auto &[Tpl, Queue] : Pending_) {
    if (Tpl <= Level) {
      break;
    }
    if (!Queue.empty()) {
      SimEvent *Next = Queue.front();
      Queue.pop_front();
      return Next;
    }
  }
  return nullptr;
}

void EventSystem::RunNotify(SimEvent &Event) {
  EFI_TPL Saved = Tpl_;
  Tpl_ = Event.NotifyTpl;
  // Both flags are cleared before the call so that the callback can signal its own event again. A
  // wait event keeps Signaled, which is what its callback sets for Check.
  Event.Queued = false;
  if ((Event.Type & EVT_NOTIFY_SIGNAL) != 0) {
    Event.Signaled = false;
  }
  Event.Notify(&Event, Event.Context);
  Tpl_ = Saved;
}

void EventSystem::Dispatch() {
  while (SimEvent *Next = NextPendingAbove(Tpl_)) {
    RunNotify(*Next);
  }
}

EFI_STATUS EventSystem::Close(EFI_EVENT Event) {
  SimEvent *Found = Find(Event);
  if (Found == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The object stays in Events_, so pointers already collected by FireDue remain valid and show
  // Closed. Removing it from the queues cancels a notification that has not run yet.
  Found->Closed = true;
  Found->TimerArmed = false;
  Open_.erase(Found);
  for (auto &[Tpl, Queue] : Pending_) {
    std::erase(Queue, Found);
  }
  Machine_.Handles().ForgetEvent(Found);
  return EFI_SUCCESS;
}

EFI_STATUS EventSystem::Check(EFI_EVENT Event) {
  SimEvent *Found = Find(Event);
  if (Found == nullptr || (Found->Type & EVT_NOTIFY_SIGNAL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // A wait event's notification runs to let it signal itself.
  if (!Found->Signaled && (Found->Type & EVT_NOTIFY_WAIT) != 0) {
    // If the TPL is not below the event's level, the notification stays queued and this check
    // answers EFI_NOT_READY.
    Queue(*Found);
    Dispatch();
  }
  if (!Found->Signaled) {
    return EFI_NOT_READY;
  }
  // A successful check consumes the signal, so the next one needs a new signal.
  Found->Signaled = false;
  return EFI_SUCCESS;
}

EFI_STATUS EventSystem::Wait(UINTN Count, EFI_EVENT *Events, UINTN *Index) {
  if (Count == 0 || Events == nullptr || Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Tpl_ != TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }
  uint64_t Start = Machine_.Now();
  for (;;) {
    for (UINTN Slot = 0; Slot < Count; Slot++) {
      EFI_STATUS Status = Check(Events[Slot]);
      // Errors end the wait as well as success, and Index tells which slot caused either.
      if (Status != EFI_NOT_READY) {
        *Index = Slot;
        return Status;
      }
    }
    std::optional<uint64_t> Next = NextDeadline();
    if (!Next) {
      throw SimulationError(
          "WaitForEvent would wait for ever: no event is signalled, no key is pending or scheduled, no timer is armed");
    }
    // A deadline may already lie in the past; without the maximum the unsigned subtraction below
    // would wrap.
    uint64_t Target = std::max(*Next, Machine_.Now());
    if (Target - Start > WAIT_LIMIT_NS) {
      throw SimulationError("WaitForEvent still waiting after a virtual day");
    }
    Advance(Target - Machine_.Now());
  }
}

EFI_STATUS EventSystem::SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  SimEvent *Found = Find(Event);
  if (Found == nullptr || (Found->Type & EVT_TIMER) == 0 || Type > TimerRelative) {
    return EFI_INVALID_PARAMETER;
  }
  Found->TimerArmed = Type != TimerCancel;
  if (!Found->TimerArmed) {
    return EFI_SUCCESS;
  }
  // TriggerTime counts units of 100 ns: 10,000 becomes 1,000,000 ns, or 1 ms. Zero means one timer
  // tick, also as the period of a periodic timer.
  uint64_t Delay = TriggerTime * 100;
  if (Delay == 0) {
    Delay = TIMER_TICK_NS;
  }
  Found->Deadline = Machine_.Now() + Delay;
  // A zero Period marks a one-shot timer, which FireDue disarms when it fires.
  Found->Period = Type == TimerPeriodic ? Delay : 0;
  return EFI_SUCCESS;
}

EFI_TPL EventSystem::Raise(EFI_TPL NewTpl) {
  EFI_TPL Old = Tpl_;
  if (NewTpl < Old || NewTpl > TPL_HIGH_LEVEL) {
    Machine_.Fail("RaiseTPL(" + std::to_string(NewTpl) + ") at TPL " + std::to_string(Old));
    return Old;
  }
  Tpl_ = NewTpl;
  return Old;
}

void EventSystem::Restore(EFI_TPL OldTpl) {
  if (OldTpl > Tpl_) {
    Machine_.Fail("RestoreTPL(" + std::to_string(OldTpl) + ") at TPL " + std::to_string(Tpl_) + " raises the TPL");
    return;
  }
  // The TPL drops first, because Dispatch runs only notifications above the current level.
  Tpl_ = OldTpl;
  Dispatch();
}

EFI_STATUS EventSystem::Stall(UINTN Microseconds) {
  // Timers and scheduled actions that fall due during the stall fire before it returns.
  Advance(static_cast<uint64_t>(Microseconds) * 1000);
  return EFI_SUCCESS;
}

EFI_STATUS EventSystem::SetWatchdog(UINTN Timeout, UINT64 Code, UINTN DataSize, const CHAR16 *Data) {
  std::u16string Text;
  if (Data != nullptr) {
    // DataSize is in bytes, so 10 bytes give 5 characters.
    Text.assign(Data, DataSize / sizeof(CHAR16));
  }
  Watchdog_.push_back({Machine_.Now(), Timeout, Code, Text});
  if (Timeout == 0) {
    WatchdogDeadline_.reset();
  } else {
    WatchdogDeadline_ = Machine_.Now() + static_cast<uint64_t>(Timeout) * 1'000'000'000;
  }
  return EFI_SUCCESS;
}

void EventSystem::Schedule(uint64_t DelayNs, std::function<void()> Action) {
  // The number records the order of the calls, which FireDue uses for actions that are due
  // together.
  Scheduled_.push_back({Machine_.Now() + DelayNs, NextNumber_++, std::move(Action)});
}

std::optional<uint64_t> EventSystem::NextDeadline() const {
  std::optional<uint64_t> Next = WatchdogDeadline_;
  auto Earlier = [&](uint64_t Deadline) {
    if (!Next || Deadline < *Next) {
      Next = Deadline;
    }
  };
  for (const auto &Event : Events_) {
    if (!Event->Closed && Event->TimerArmed) {
      Earlier(Event->Deadline);
    }
  }
  for (const Scheduled &Item : Scheduled_) {
    Earlier(Item.Deadline);
  }
  return Next;
}

bool EventSystem::HasPendingWork() const { return NextDeadline().has_value(); }

// Fires everything due at Now: timers first, then scheduled actions, each
// in the order they were set up.
void EventSystem::FireDue(uint64_t Now) {
  CheckWatchdog(Now);
  // Collected first: a notification may create or close events.
  std::vector<SimEvent *> DueTimers;
  for (auto &Event : Events_) {
    if (!Event->Closed && Event->TimerArmed && Event->Deadline <= Now) {
      DueTimers.push_back(Event.get());
    }
  }
  // Events_ is in creation order, so the stable sort leaves timers with equal deadlines in that
  // order.
  std::stable_sort(DueTimers.begin(), DueTimers.end(),
                   [](const SimEvent *A, const SimEvent *B) { return A->Deadline < B->Deadline; });
  for (SimEvent *Event : DueTimers) {
    // An earlier notification in this loop may have closed, cancelled or re-armed this timer.
    if (Event->Closed || !Event->TimerArmed || Event->Deadline > Now) {
      continue;
    }
    if (Event->Period != 0) {
      // Counts from the old deadline, not from Now, so late firing causes no drift: a 10 ms timer
      // due at 10 but fired at 25 is next due at 20, and Advance fires it again at once. The state
      // is updated before Signal so that the callback can set or cancel the timer.
      Event->Deadline += Event->Period;
    } else {
      Event->TimerArmed = false;
    }
    Signal(Event);
  }
  // Due actions are moved out first, since an action may call Schedule and change Scheduled_.
  std::vector<Scheduled> Due;
  for (auto It = Scheduled_.begin(); It != Scheduled_.end();) {
    if (It->Deadline <= Now) {
      Due.push_back(std::move(*It));
      It = Scheduled_.erase(It);
    } else {
      ++It;
    }
  }
  std::sort(Due.begin(), Due.end(), [](const Scheduled &A, const Scheduled &B) { return A.Number < B.Number; });
  for (Scheduled &Item : Due) {
    Item.Action();
  }
}

void EventSystem::CheckWatchdog(uint64_t Now) {
  if (WatchdogDeadline_ && *WatchdogDeadline_ <= Now) {
    // Disarmed first, so one expiry ends the boot only once.
    WatchdogDeadline_.reset();
    ResetRequest Request;
    Request.Type = EfiResetCold;
    Request.ByWatchdog = true;
    Machine_.EndBoot(std::move(Request));
  }
}

void EventSystem::Advance(uint64_t Nanoseconds) {
  uint64_t Target = Machine_.Now() + Nanoseconds;
  for (;;) {
    std::optional<uint64_t> Next = NextDeadline();
    if (!Next || *Next > Target) {
      break;
    }
    // The clock stops at each deadline, so callbacks see the time they were due. Advancing 25 ms
    // from 0 with a 10 ms periodic timer fires at 10 and 20, then ends at 25; a deadline equal to
    // Target still fires. An overdue deadline never moves the clock back.
    Machine_.SetNow(std::max(*Next, Machine_.Now()));
    FireDue(Machine_.Now());
  }
  // A notification that stalled may have moved the clock past Target.
  Machine_.SetNow(std::max(Target, Machine_.Now()));
}

}  // namespace sim
