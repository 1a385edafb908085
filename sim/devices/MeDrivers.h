/** @file
  Stand-ins for the management engine's drivers, as the driver meets them:
  the ME boot-request protocol (yes/no answers about the requested boot),
  the ASF boot options service with its record, the ME host interface
  (operating mode, firmware status, and every message the driver sends),
  and the platform's boot-path state. Each is a machine device: its
  settings survive resets and its protocol is installed at every boot.

  The tables are laid out here from the ME drivers' own slot order and the
  record from the ASF layout, with literal offsets: the simulator does not
  share the driver's view of them.
**/
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "sim/devices/LatestInstalled.h"

namespace sim {

constexpr EFI_GUID kMeBootRequestProtocolGuid = {
    0xD25DC167, 0xEB6A, 0x432D, {0x65, 0x91, 0xBF, 0x80, 0x29, 0xB0, 0x05, 0xBB}};
constexpr EFI_GUID kAsfBootOptionsServiceGuid = {
    0x45DE9920, 0xCD54, 0x446A, {0xA0, 0x3C, 0x22, 0xE6, 0xFB, 0xB4, 0x51, 0xE4}};
constexpr EFI_GUID kMeHostInterfaceProtocolGuid = {
    0x3C7BC880, 0x41F8, 0x4869, {0xAE, 0xFC, 0x87, 0x0A, 0x3E, 0xD2, 0x82, 0x99}};
constexpr EFI_GUID kBootPathStateProtocolGuid = {
    0xEAF1359E, 0x6C1E, 0x4D1D, {0xAA, 0x77, 0x79, 0x6D, 0xDC, 0x88, 0x27, 0xD9}};

// The ME boot-request protocol: thirteen slots; those at the indexes below
// are queries (This, BOOLEAN *Answer), the others are never called by the
// driver and report a failure if they are.
class MeBootRequestStandIn : public Device {
 public:
  static constexpr unsigned REMOTE_MEDIA = 2;
  static constexpr unsigned SECURE_BOOT_ENFORCED = 4;
  static constexpr unsigned SETUP = 6;
  static constexpr unsigned PAUSE = 7;
  static constexpr unsigned HOTKEY_INHIBIT = 8;
  static constexpr unsigned FLAG9 = 9;
  static constexpr unsigned KEYBOARD_LOCK = 10;
  static constexpr unsigned SOL_ALLOWED = 12;
  static constexpr unsigned SLOTS = 13;

  using Query = EFI_STATUS(EFIAPI *)(VOID *This, BOOLEAN *Answer);

  MeBootRequestStandIn();
  void Install(Machine &M) override;

  // What the query at Slot answers (all FALSE at first).
  MeBootRequestStandIn &Answer(unsigned Slot, bool Value);
  // The query at Slot fails with Status (and writes nothing).
  MeBootRequestStandIn &Fail(unsigned Slot, EFI_STATUS Status);
  // Calls of the query at Slot since the stand-in was made.
  unsigned Calls(unsigned Slot) const { return Calls_.at(Slot); }

 private:
  struct TABLE {
    Query Slots[SLOTS];  // first: This leads back to the owner
    MeBootRequestStandIn *Owner;
  };
  template <unsigned Slot>
  static EFI_STATUS EFIAPI Ask(VOID *This, BOOLEAN *Answer);
  template <unsigned Slot>
  static EFI_STATUS EFIAPI Unexpected(VOID *This, BOOLEAN *Answer);

  TABLE Table_{};
  std::array<bool, SLOTS> Answers_{};
  std::array<EFI_STATUS, SLOTS> Statuses_{};
  std::array<unsigned, SLOTS> Calls_{};
};

// The ASF boot options record as the ASF service hands it out: 13 bytes,
// little-endian.
#pragma pack(push, 1)
struct AsfBootOptionsRecord {
  UINT8 SubCommand;              // 0: 0x16 when boot options are present
  UINT8 Version;                 // 1
  UINT8 IanaEnterpriseNumber[4]; // 2
  UINT8 SpecialCommand;          // 6
  UINT16 SpecialCommandParameter;  // 7
  UINT16 BootOptions;            // 9
  UINT16 OemParameters;          // 11
};
#pragma pack(pop)
static_assert(sizeof(AsfBootOptionsRecord) == 13);
static_assert(offsetof(AsfBootOptionsRecord, SpecialCommand) == 6);
static_assert(offsetof(AsfBootOptionsRecord, BootOptions) == 9);

// The ASF service: GetBootOptions (This, record **) in slot 3 of four.
class AsfServiceStandIn : public Device {
 public:
  AsfServiceStandIn();
  void Install(Machine &M) override;

  // The record GetBootOptions hands out; it stays the stand-in's storage.
  AsfBootOptionsRecord Record{};
  // GetBootOptions fails with this status when it is an error.
  EFI_STATUS Status = EFI_SUCCESS;
  unsigned Calls = 0;

  // A record with boot options present.
  AsfServiceStandIn &RequestBootOptions(UINT8 SpecialCommand = 0, UINT16 BootOptions = 0);

 private:
  using GetBootOptionsFunction = EFI_STATUS(EFIAPI *)(VOID *This, AsfBootOptionsRecord **Record);
  struct TABLE {
    VOID *Slots0To2[3];
    GetBootOptionsFunction GetBootOptions;  // 3
    AsfServiceStandIn *Owner;
  };
  static_assert(offsetof(TABLE, GetBootOptions) == 24);
  static EFI_STATUS EFIAPI GetBootOptions(VOID *This, AsfBootOptionsRecord **Record);

  TABLE Table_{};
};

struct MeMessage {
  UINT32 InterfaceNumber = 0;
  Bytes Data;
  UINT8 HostAddress = 0;
  UINT8 ClientAddress = 0;
};

// The host interface: nine slots, SendMessage in 2, GetFirmwareStatus in 7,
// GetOperatingMode in 8. Its members take no interface pointer, so they
// find the stand-in installed last.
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
  struct TABLE {
    VOID *Slots0To1[2];
    EFI_STATUS(EFIAPI *SendMessage)(UINT32 InterfaceNumber, UINT8 *Message, UINT32 Length, UINT8 HostAddress,
                                    UINT8 ClientAddress);  // 2
    VOID *Slots3To6[4];
    EFI_STATUS(EFIAPI *GetFirmwareStatus)(UINT32 *Status);  // 7
    EFI_STATUS(EFIAPI *GetOperatingMode)(UINT32 *Mode);     // 8
  };
  static_assert(offsetof(TABLE, SendMessage) == 16 && offsetof(TABLE, GetFirmwareStatus) == 56 &&
                offsetof(TABLE, GetOperatingMode) == 64);
  static EFI_STATUS EFIAPI SendMessage(UINT32 InterfaceNumber, UINT8 *Message, UINT32 Length, UINT8 HostAddress,
                                       UINT8 ClientAddress);
  static EFI_STATUS EFIAPI GetFirmwareStatus(UINT32 *Status);
  static EFI_STATUS EFIAPI GetOperatingMode(UINT32 *Mode);

  TABLE Table_{};
};

// The boot-path state: one slot, GetBootPathState (UINT32 *State), no
// interface pointer.
class BootPathStateStandIn : public Device, public LatestInstalled<BootPathStateStandIn> {
 public:
  BootPathStateStandIn();
  void Install(Machine &M) override;

  UINT32 State = 1;
  // An error status is returned with State left as the caller preset it.
  EFI_STATUS Status = EFI_SUCCESS;

 private:
  static EFI_STATUS EFIAPI GetBootPathState(UINT32 *State);

  EFI_STATUS(EFIAPI *Table_)(UINT32 *State) = nullptr;
};

}  // namespace sim
