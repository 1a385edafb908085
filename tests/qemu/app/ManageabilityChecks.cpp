/** @file
  The management engine's drivers and the boot manager's use of the
  manageability protocol. Before the driver loads, this group installs the
  ME boot-request protocol (every question answered "no" but the keyboard
  lock and serial-over-LAN, which later groups set) and the ASF
  service with a record that asks for boot options; afterwards it checks,
  through the protocol the driver published and nothing else, what a boot
  manager reads from it, with the real variable services behind "MeOptions".
**/
#include "CheckGroups.h"
#include "MeStandInAnswers.h"
#include "Report.h"
#include "core/DriverGuids.h"
#include "core/ManageabilityProtocol.h"
#include "me/MeInterfaces.h"

namespace {

constexpr UINT16 kBootOptionsWord = 0x1234;

// The ASF service's record: boot options present, no special command.
constinit ASF_BOOT_OPTIONS gAsfRecord = {
    .SubCommand = ASF_BOOT_OPTIONS_PRESENT,
    .Version = 0x10,
    .IanaEnterpriseNumber = {0x00, 0x00, 0x11, 0xBE},
    .SpecialCommand = 0,
    .SpecialCommandParameter = 0,
    .BootOptions = kBootOptionsWord,
    .OemParameters = 0,
};

EFI_STATUS EFIAPI GetBootOptions(ASF_BOOT_OPTIONS_SERVICE *, ASF_BOOT_OPTIONS **Record) {
  *Record = &gAsfRecord;
  return EFI_SUCCESS;
}

constinit ASF_BOOT_OPTIONS_SERVICE gAsfService = {nullptr, nullptr, nullptr, GetBootOptions};

EFI_STATUS EFIAPI AnswerNo(ME_BOOT_REQUEST_PROTOCOL *, BOOLEAN *Answer) {
  *Answer = FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AnswerKeyboardLock(ME_BOOT_REQUEST_PROTOCOL *, BOOLEAN *Answer) {
  *Answer = gMeStandInAnswers.KeyboardLock;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AnswerSol(ME_BOOT_REQUEST_PROTOCOL *, BOOLEAN *Answer) {
  *Answer = gMeStandInAnswers.Sol;
  return EFI_SUCCESS;
}

constinit ME_BOOT_REQUEST_PROTOCOL gMeBootRequest = {
    .Slot0 = nullptr,
    .Slot1 = nullptr,
    .IsRemoteMediaRequested = AnswerNo,
    .Slot3 = nullptr,
    .IsSecureBootEnforced = AnswerNo,
    .Slot5 = nullptr,
    .IsSetupRequested = AnswerNo,
    .IsPauseRequested = AnswerNo,
    .IsHotkeyInhibitRequested = AnswerNo,
    .GetRequestFlag9 = AnswerNo,
    .IsKeyboardLockRequested = AnswerKeyboardLock,
    .Slot11 = nullptr,
    .IsSolAllowed = AnswerSol,
};

// PciRoot(0)/Pci(0x16,0x3)/Uart(115200,8,N,1)/VenMsg(terminal), byte for
// byte as a console driver reads it; only the terminal GUID differs.
constexpr UINT8 kSolPathPrefix[41] = {
    0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,              // PciRoot(0)
    0x01, 0x01, 0x06, 0x00, 0x03, 0x16,                                                  // Pci(0x16,0x3)
    0x03, 0x0E, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC2, 0x01, 0x00, 0x00, 0x00,  // Uart
    0x00, 0x00, 0x08, 0x01, 0x01,                                                        //   115200,8,N,1
    0x03, 0x0A, 0x14, 0x00,                                                              // VenMsg
};
constexpr UINT8 kPcAnsiGuid[16] = {0x53, 0x47, 0xC1, 0xE0, 0xBE, 0xF9, 0xD2, 0x11,
                                   0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D};
constexpr UINT8 kVt100PlusGuid[16] = {0x0B, 0xC7, 0xAE, 0x7B, 0xE0, 0x57, 0x76, 0x4C,
                                      0x8E, 0x87, 0x2F, 0x9E, 0x28, 0x08, 0x83, 0x43};
constexpr UINT8 kEndNode[4] = {0x7F, 0xFF, 0x04, 0x00};

// InfoName reports the answer of GetInfo, PathName the bytes of the path.
VOID CheckTerminalPath(const MANAGEABILITY_PROTOCOL *Mgmt, const CHAR8 *InfoName, const CHAR8 *PathName,
                       const UINT8 *TerminalGuid) {
  UINT8 Expected[sizeof(kSolPathPrefix) + 16 + sizeof(kEndNode)];
  CopyMem(Expected, kSolPathPrefix, sizeof(kSolPathPrefix));
  CopyMem(Expected + sizeof(kSolPathPrefix), TerminalGuid, 16);
  CopyMem(Expected + sizeof(kSolPathPrefix) + 16, kEndNode, sizeof(kEndNode));
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  if (!Check(InfoName, Mgmt->GetInfo(MGMT_INFO_TERMINAL_PATH, &Path) && Path != nullptr, u"GetInfo 1 gave no path")) {
    return;
  }
  CheckBytes(PathName, Path, Expected, sizeof(Expected));
}

VOID CheckBootOptions(const MANAGEABILITY_PROTOCOL *Mgmt) {
  Check("mgmt.boot-options-present", Mgmt->IsBootOptionsPresent(), u"slot 3 FALSE with SubCommand 0x16");
  UINT16 Word = 0;
  Check("mgmt.boot-options-info", Mgmt->GetInfo(MGMT_INFO_BOOT_OPTIONS, &Word), u"GetInfo 2 FALSE");
  CheckValue("mgmt.boot-options-word", Word, kBootOptionsWord);
  // The driver keeps the service's record and reads it where it lies.
  gAsfRecord.SubCommand = 0;
  Check("mgmt.boot-options-absent", !Mgmt->IsBootOptionsPresent(), u"slot 3 TRUE with SubCommand 0");
  gAsfRecord.SubCommand = ASF_BOOT_OPTIONS_PRESENT;
}

VOID CheckTerminalPaths(const MANAGEABILITY_PROTOCOL *Mgmt) {
  CheckTerminalPath(Mgmt, "mgmt.terminal-info", "mgmt.terminal-pc-ansi", kPcAnsiGuid);
  UINT8 MeOptions[ME_OPTIONS_SIZE] = {};
  MeOptions[ME_OPTIONS_TERMINAL_BYTE] = 1;
  constexpr UINT32 Attributes =
      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  if (!CheckStatus("mgmt.me-options-written",
                   gRT->SetVariable(u"MeOptions", &gPlatformVendorGuid, Attributes, sizeof(MeOptions), MeOptions))) {
    return;
  }
  CheckTerminalPath(Mgmt, "mgmt.terminal-info-again", "mgmt.terminal-vt100plus", kVt100PlusGuid);
  gRT->SetVariable(u"MeOptions", &gPlatformVendorGuid, Attributes, 0, nullptr);
}

VOID CheckBootEvents(const MANAGEABILITY_PROTOCOL *Mgmt) {
  VOID *Marker = nullptr;
  CheckStatus("mgmt.sol-marker-before", gBS->LocateProtocol(&gSolConsoleMarkerGuid, nullptr, &Marker), EFI_NOT_FOUND);
  Check("mgmt.event-3", Mgmt->NotifyBootEvent(MGMT_EVENT_SOL_CONNECTING), u"NotifyBootEvent 3 FALSE");
  CheckStatus("mgmt.sol-marker", gBS->LocateProtocol(&gSolConsoleMarkerGuid, nullptr, &Marker));
  Check("mgmt.event-5", !Mgmt->NotifyBootEvent(5), u"NotifyBootEvent 5 TRUE");
}

}  // namespace

// "No" to both until a later group asks otherwise.
constinit ME_STAND_IN_ANSWERS gMeStandInAnswers = {FALSE, FALSE};

VOID InstallManageabilityStandIns(BOOT_MANAGER_CONTEXT &) {
  EFI_HANDLE Handle = nullptr;
  CheckStatus("mgmt.stand-in-me", InstallProtocol(&Handle, gMeBootRequestProtocolGuid, &gMeBootRequest));
  Handle = nullptr;
  CheckStatus("mgmt.stand-in-asf", InstallProtocol(&Handle, gAsfBootOptionsServiceGuid, &gAsfService));
}

VOID RunManageabilityChecks(BOOT_MANAGER_CONTEXT &Context) {
  MANAGEABILITY_PROTOCOL *Mgmt = nullptr;
  if (!CheckStatus("mgmt.on-image-handle", HandleProtocol(Context.DriverHandle, &Mgmt))) {
    return;
  }
  CheckBootOptions(Mgmt);
  CheckTerminalPaths(Mgmt);
  CheckBootEvents(Mgmt);
}
