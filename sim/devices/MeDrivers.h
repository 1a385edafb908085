/** @file
  Stand-ins for the management engine's drivers, as the driver meets them:
  the ME boot-request protocol (yes/no answers about the requested boot),
  the ASF boot options service with its record, the ME host interface
  (operating mode, firmware status, and every message the driver sends),
  and the platform's boot-path state. Each is a machine device: its
  settings survive resets and its protocol is installed at every boot.
**/
#pragma once

#include <array>
#include <string>
#include <vector>

#include "me/MeInterfaces.h"
#include "sim/Machine.h"

namespace sim {

// For protocols whose members get no interface pointer: they act on the
// stand-in of their kind installed last.
template <typename T>
class LatestInstalled {
 public:
  static T &Latest(const char *Member) {
    if (Latest_ == nullptr) {
      throw SimulationError(std::string(Member) + " called with no stand-in installed");
    }
    return *Latest_;
  }

 protected:
  ~LatestInstalled() {
    if (Latest_ == this) {
      Latest_ = nullptr;
    }
  }
  void MakeLatest() { Latest_ = static_cast<T *>(this); }

 private:
  static inline T *Latest_ = nullptr;
};

class MeBootRequestStandIn : public Device {
 public:
  // Query slots of the protocol.
  static constexpr unsigned REMOTE_MEDIA = 2;
  static constexpr unsigned SECURE_BOOT_ENFORCED = 4;
  static constexpr unsigned SETUP = 6;
  static constexpr unsigned PAUSE = 7;
  static constexpr unsigned HOTKEY_INHIBIT = 8;
  static constexpr unsigned FLAG9 = 9;
  static constexpr unsigned KEYBOARD_LOCK = 10;
  static constexpr unsigned SOL_ALLOWED = 12;
  static constexpr unsigned SLOTS = 13;

  MeBootRequestStandIn();
  void Install(Machine &M) override;

  // What the query at Slot answers (all FALSE at first).
  MeBootRequestStandIn &Answer(unsigned Slot, bool Value);
  // The query at Slot fails with Status (and writes nothing).
  MeBootRequestStandIn &Fail(unsigned Slot, EFI_STATUS Status);
  // Calls of the query at Slot since the stand-in was made.
  unsigned Calls(unsigned Slot) const { return Calls_.at(Slot); }
  const ME_BOOT_REQUEST_PROTOCOL *Protocol() const { return &Table_.Protocol; }

 private:
  struct TABLE {
    ME_BOOT_REQUEST_PROTOCOL Protocol;  // first: This leads back to the owner
    MeBootRequestStandIn *Owner;
  };
  template <unsigned Slot>
  static EFI_STATUS EFIAPI Query(ME_BOOT_REQUEST_PROTOCOL *This, BOOLEAN *Answer);

  TABLE Table_{};
  std::array<bool, SLOTS> Answers_{};
  std::array<EFI_STATUS, SLOTS> Statuses_{};
  std::array<unsigned, SLOTS> Calls_{};
};

class AsfServiceStandIn : public Device {
 public:
  AsfServiceStandIn();
  void Install(Machine &M) override;

  // The record GetBootOptions hands out; it stays the stand-in's storage.
  ASF_BOOT_OPTIONS Record{};
  // GetBootOptions fails with this status when it is an error.
  EFI_STATUS Status = EFI_SUCCESS;
  unsigned Calls = 0;

  // A record with boot options present.
  AsfServiceStandIn &RequestBootOptions(UINT8 SpecialCommand = 0, UINT16 BootOptions = 0);

 private:
  struct TABLE {
    ASF_BOOT_OPTIONS_SERVICE Protocol;
    AsfServiceStandIn *Owner;
  };
  static EFI_STATUS EFIAPI GetBootOptions(ASF_BOOT_OPTIONS_SERVICE *This, ASF_BOOT_OPTIONS **Record);

  TABLE Table_{};
};

struct MeMessage {
  UINT32 InterfaceNumber = 0;
  Bytes Data;
  UINT8 HostAddress = 0;
  UINT8 ClientAddress = 0;
};

// The host interface takes no interface pointer, so its members find the
// stand-in installed last.
class MeHostInterfaceStandIn : public Device, public LatestInstalled<MeHostInterfaceStandIn> {
 public:
  MeHostInterfaceStandIn();
  void Install(Machine &M) override;

  UINT32 OperatingMode = 0;
  EFI_STATUS OperatingModeStatus = EFI_SUCCESS;
  UINT32 FirmwareStatus = 0;
  EFI_STATUS FirmwareStatusStatus = EFI_SUCCESS;
  EFI_STATUS SendStatus = EFI_SUCCESS;
  std::vector<MeMessage> Sent;
  unsigned OperatingModeCalls = 0;

 private:
  static EFI_STATUS EFIAPI SendMessage(UINT32 InterfaceNumber, UINT8 *Message, UINT32 Length, UINT8 HostAddress,
                                       UINT8 ClientAddress);
  static EFI_STATUS EFIAPI GetFirmwareStatus(UINT32 *Status);
  static EFI_STATUS EFIAPI GetOperatingMode(UINT32 *Mode);

  ME_HOST_INTERFACE_PROTOCOL Protocol_{};
};

class BootPathStateStandIn : public Device, public LatestInstalled<BootPathStateStandIn> {
 public:
  BootPathStateStandIn();
  void Install(Machine &M) override;

  UINT32 State = 1;
  // An error status is returned with State left as the caller preset it.
  EFI_STATUS Status = EFI_SUCCESS;

 private:
  static EFI_STATUS EFIAPI GetBootPathState(UINT32 *State);

  BOOT_PATH_STATE_PROTOCOL Protocol_{};
};

}  // namespace sim
