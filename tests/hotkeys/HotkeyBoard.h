/** @file
  Test fixture: a board on which the ME offers its hotkeys (its drivers
  answer "no" to every boot request, the engine is in normal mode with a
  known firmware kind, the manageability HOB allows hotkeys) with the
  driver's block in the platform configuration table, the firmware's HII
  database, the boot manager's hook record and the setup-entry check.
  Each test takes away what its case needs.
**/
#pragma once

#include "support/ManagementEngineBoard.h"

#include <cstring>
#include <functional>
#include <optional>

#include "core/MenuItems.h"
#include "hotkeys/Hotkeys.h"
#include "hotkeys/MeSetupEntry.h"
#include "sim/devices/BoardDriverStandIns.h"
#include "sim/devices/BootManagerHooks.h"
#include "sim/devices/HiiDatabase.h"
#include "sim/devices/Keyboard.h"
#include "sim/devices/MeSetupReady.h"

// Flag bits of the driver's configuration block, as the other driver reads them.
inline constexpr UINT32 kCiraRequested = 0x8;
inline constexpr UINT32 kMeSetupConfirmed = 0x800;
inline constexpr UINT32 kCiraPromptOff = 0x1000;
// Unrelated bits the driver must keep.
inline constexpr UINT32 kOtherBits = 0x00010010;

inline constexpr char16_t kBothKeysPrompt[] =
    u"\n\nPress [F4] to initiate CIRA.\n\rPress [F6] to enter the MEBx Setup Menu.";
inline constexpr char16_t kMeSetupPrompt[] = u"\n\nPress [F6] to enter the MEBx Setup Menu.";

struct HotkeyOptions {
  bool ConfigBlock = true;
  UINT32 Flags = kOtherBits | kMeSetupConfirmed | kCiraRequested;
  std::optional<UINT8> MebxCira = 1;  // "MeBiosExtensionSetup" byte 13; absent when empty
  UINT8 MebxSol = 0;                  // byte 10
  std::optional<UINT8> HobFlags = 0x01;
  UINT8 FirmwareKind = 1;
  UINT32 OperatingMode = 0;
  bool SetupReadyAtBoot = true;
  bool MeBootRequestAtBoot = true;  // else the test adds it after the entry
};

class HotkeyBoard : public ManagementEngineBoard {
 protected:
  using Options = HotkeyOptions;


  void Build(const Options &O) {
    if (O.MeBootRequestAtBoot) {
      Request = &AddMeBootRequest();
    }
    Asf = &AddAsfService();
    AddMeHostInterface().OperatingMode = O.OperatingMode;
    if (O.ConfigBlock) {
      Config = &AddConfigTable(O.Flags);
    }
    if (O.MebxCira) {
      sim::Bytes Setup(26, 0);
      Setup[13] = *O.MebxCira;
      Setup[10] = O.MebxSol;
      M.Variables().Put(u"MeBiosExtensionSetup", gMeBiosExtensionSetupGuid, 7, Setup);
    }
    if (O.HobFlags) {
      AddManageabilityHob(*O.HobFlags, 0, 0);
    }
    AddMeFirmwareKind(O.FirmwareKind);
    Hii = &M.Add<sim::HiiDatabase>();
    Hooks = &M.Add<sim::BootManagerHooks>();
    Check = &M.Add<sim::SetupEntryCheckStandIn>();
    Ready = &M.Add<sim::MeSetupReadyStandIn>(O.SetupReadyAtBoot);
  }
  void Start(const Options &O = {}) {
    Build(O);
    StartDriverExpectingSuccess();
  }

  // The flag word of the driver's block (after the header and the other
  // driver's 48-byte block).
  UINT32 Flags() const { return Config->Read32(36 + 48 + 28); }

  static EFI_KEY_DATA Key(UINT16 ScanCode, CHAR16 Unicode = 0) { return {{ScanCode, Unicode}, {0x80000000, 0}}; }
  EFI_STATUS Press(UINT16 ScanCode) {
    EFI_KEY_DATA Data = Key(ScanCode);
    return Mgmt().HandleHotkey(&Data);
  }
  // The boot manager arms the hotkeys through the hook at 0xF0 of its record.
  EFI_EVENT ArmThroughHookRecord() {
    auto Hook = reinterpret_cast<EFI_EVENT(EFIAPI *)()>(Hooks->Pointer(0xF0));
    EFI_EVENT Event = nullptr;
    M.Run([&] { Event = Hook(); });
    return Event;
  }

  sim::MeBootRequestStandIn *Request = nullptr;
  sim::AsfServiceStandIn *Asf = nullptr;
  sim::PlatformConfigStandIn *Config = nullptr;
  sim::HiiDatabase *Hii = nullptr;
  sim::BootManagerHooks *Hooks = nullptr;
  sim::SetupEntryCheckStandIn *Check = nullptr;
  sim::MeSetupReadyStandIn *Ready = nullptr;
};
