/** @file
  The console hooks in real firmware, called through the boot manager's
  hook record as a boot manager would. The console-input hook arms the
  console-ready notification; each installation of the console-ready
  protocol then runs it against OVMF's real ConIn, ConOut and ErrOut: the
  ME's serial-over-LAN terminal is added, taken out again on the next run
  without it, the keyboard lock empties ConIn with its backup, and the run
  after the lock restores it. The text-console hook chooses the mode on
  OVMF's real console. The other hooks answer as they must without the
  platform's adapters, legacy BIOS or a setup request.
**/
#include "CheckGroups.h"
#include "MeStandInAnswers.h"
#include "Report.h"
#include "core/PlatformBootHooks.h"

namespace {

// 97D59F89-7B5B-477D-9FC4-72B3065B5A51: the platform's consoles are ready.
constexpr EFI_GUID kConsoleReadyGuid = {0x97D59F89, 0x7B5B, 0x477D, {0x9F, 0xC4, 0x72, 0xB3, 0x06, 0x5B, 0x5A, 0x51}};
// D9AAF1E5-CD14-4312-9CA4-85C30ADE43E8: ConInBackup and ConInModify.
constexpr EFI_GUID kLockGuid = {0xD9AAF1E5, 0xCD14, 0x4312, {0x9C, 0xA4, 0x85, 0xC3, 0x0A, 0xDE, 0x43, 0xE8}};

// PciRoot(0x0)/Pci(0x16,0x3)/Uart(115200,8,N,1)/VenPcAnsi()
constexpr UINT8 kSolTerminal[61] = {
    0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x06, 0x00,
    0x03, 0x16, 0x03, 0x0E, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC2, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x08, 0x01, 0x01, 0x03, 0x0A, 0x14, 0x00, 0x53, 0x47, 0xC1, 0xE0, 0xBE, 0xF9, 0xD2,
    0x11, 0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D, 0x7F, 0xFF, 0x04, 0x00};
constexpr UINT8 kEndInstance[4] = {0x7F, 0x01, 0x04, 0x00};

// AF013532-C828-4FBD-20AE-FEE6AFBEDD4E: "MeBiosExtensionSetup", whose byte
// 10 bit 0 lets the serial-over-LAN console be used. Another group may have
// written it without; for these checks it is allowed, then put back.
constexpr EFI_GUID kMebxSetupGuid = {0xAF013532, 0xC828, 0x4FBD, {0x20, 0xAE, 0xFE, 0xE6, 0xAF, 0xBE, 0xDD, 0x4E}};
constexpr UINTN kMebxSolByte = 10;

struct MEBX_SETUP {
  UINT8 Bytes[64];
  UINTN Size;
  UINT32 Attributes;
  BOOLEAN Present;
};

VOID AllowSolInMebxSetup(MEBX_SETUP &Saved) {
  Saved.Size = sizeof(Saved.Bytes);
  Saved.Present = !EFI_ERROR(gRT->GetVariable(u"MeBiosExtensionSetup", &kMebxSetupGuid, &Saved.Attributes,
                                              &Saved.Size, Saved.Bytes)) &&
                  Saved.Size > kMebxSolByte;
  if (Saved.Present) {
    UINT8 Allowed[sizeof(Saved.Bytes)];
    CopyMem(Allowed, Saved.Bytes, Saved.Size);
    Allowed[kMebxSolByte] |= 1;
    gRT->SetVariable(u"MeBiosExtensionSetup", &kMebxSetupGuid, Saved.Attributes, Saved.Size, Allowed);
  }
}

VOID RestoreMebxSetup(MEBX_SETUP &Saved) {
  if (Saved.Present) {
    gRT->SetVariable(u"MeBiosExtensionSetup", &kMebxSetupGuid, Saved.Attributes, Saved.Size, Saved.Bytes);
  }
}

// A variable as read, or absent.
struct STORED {
  PoolPtr<UINT8> Data;
  UINTN Size = 0;
};

VOID Read(const CHAR16 *Name, const EFI_GUID &Guid, STORED &Out) {
  VOID *Data = nullptr;
  Out.Size = 0;
  ReadVariableToPool(Name, &Guid, &Data, &Out.Size);
  Out.Data.Reset(static_cast<UINT8 *>(Data));
}

VOID ReadConsole(const CHAR16 *Name, STORED &Out) { Read(Name, gEfiGlobalVariableGuid, Out); }

BOOLEAN SameAs(const STORED &Now, const STORED &Before) {
  if (!Before.Data) {
    return !Now.Data;
  }
  return Now.Data && Now.Size == Before.Size && CompareMem(Now.Data.Get(), Before.Data.Get(), Before.Size) == 0;
}

// Now is Before with the terminal as its last instance.
BOOLEAN IsWithTerminal(const STORED &Now, const STORED &Before) {
  if (!Now.Data) {
    return FALSE;
  }
  if (!Before.Data) {
    return Now.Size == sizeof(kSolTerminal) && CompareMem(Now.Data.Get(), kSolTerminal, sizeof(kSolTerminal)) == 0;
  }
  UINTN Kept = Before.Size - sizeof(kEndInstance);
  return Now.Size == Kept + sizeof(kEndInstance) + sizeof(kSolTerminal) &&
         CompareMem(Now.Data.Get(), Before.Data.Get(), Kept) == 0 &&
         CompareMem(Now.Data.Get() + Kept, kEndInstance, sizeof(kEndInstance)) == 0 &&
         CompareMem(Now.Data.Get() + Kept + sizeof(kEndInstance), kSolTerminal, sizeof(kSolTerminal)) == 0;
}

// The platform says its consoles are ready: a new handle with the
// protocol, which the notification armed by the console-input hook sees.
VOID SignalConsolesReady(BOOLEAN Sol, BOOLEAN KeyboardLock) {
  gMeStandInAnswers = {KeyboardLock, Sol};
  EFI_HANDLE Handle = nullptr;
  gBS->InstallProtocolInterface(&Handle, const_cast<EFI_GUID *>(&kConsoleReadyGuid), EFI_NATIVE_INTERFACE, nullptr);
  gMeStandInAnswers = {FALSE, FALSE};
}

struct CONSOLES {
  STORED ConIn, ConOut, ErrOut;
};

VOID ReadConsoles(CONSOLES &Out) {
  ReadConsole(u"ConIn", Out.ConIn);
  ReadConsole(u"ConOut", Out.ConOut);
  ReadConsole(u"ErrOut", Out.ErrOut);
}

VOID CheckSolTerminal(const CONSOLES &Base) {
  CONSOLES Now;
  SignalConsolesReady(TRUE, FALSE);
  ReadConsoles(Now);
  Check("console.sol-conin", IsWithTerminal(Now.ConIn, Base.ConIn), u"ConIn %u bytes", Now.ConIn.Size);
  Check("console.sol-conout", IsWithTerminal(Now.ConOut, Base.ConOut), u"ConOut %u bytes", Now.ConOut.Size);
  Check("console.sol-errout", IsWithTerminal(Now.ErrOut, Base.ErrOut), u"ErrOut %u bytes", Now.ErrOut.Size);

  SignalConsolesReady(FALSE, FALSE);
  ReadConsoles(Now);
  Check("console.sol-removed-conin", SameAs(Now.ConIn, Base.ConIn), u"ConIn %u bytes", Now.ConIn.Size);
  Check("console.sol-removed-conout", SameAs(Now.ConOut, Base.ConOut), u"ConOut %u bytes", Now.ConOut.Size);
  Check("console.sol-removed-errout", SameAs(Now.ErrOut, Base.ErrOut), u"ErrOut %u bytes", Now.ErrOut.Size);
}

VOID CheckKeyboardLock(const CONSOLES &Base) {
  STORED ConIn, Backup, Mark;
  SignalConsolesReady(FALSE, TRUE);
  ReadConsole(u"ConIn", ConIn);
  Read(u"ConInBackup", kLockGuid, Backup);
  Read(u"ConInModify", kLockGuid, Mark);
  Check("console.lock-conin-empty", !ConIn.Data, u"ConIn still %u bytes", ConIn.Size);
  Check("console.lock-backup", Base.ConIn.Data && SameAs(Backup, Base.ConIn), u"backup %u bytes", Backup.Size);
  Check("console.lock-mark", Mark.Data && Mark.Size == 1 && Mark.Data[0] == 1, u"mark %u bytes", Mark.Size);

  SignalConsolesReady(FALSE, FALSE);
  ReadConsole(u"ConIn", ConIn);
  Read(u"ConInBackup", kLockGuid, Backup);
  Read(u"ConInModify", kLockGuid, Mark);
  Check("console.unlock-conin", SameAs(ConIn, Base.ConIn), u"ConIn %u bytes", ConIn.Size);
  Check("console.unlock-variables-gone", !Backup.Data && !Mark.Data, u"backup %u, mark %u bytes", Backup.Size,
        Mark.Size);
}

// The mode the hook must choose on this console: 80x24 when it has it,
// else the last other 80-column mode, else the current one.
UINTN ExpectedSolMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console) {
  UINTN Expected = static_cast<UINTN>(Console->Mode->Mode);
  for (UINTN Mode = 0; Mode < static_cast<UINTN>(Console->Mode->MaxMode); Mode++) {
    UINTN Columns = 0, Rows = 0;
    if (EFI_ERROR(Console->QueryMode(Console, Mode, &Columns, &Rows)) || Columns != 80) {
      continue;
    }
    Expected = Mode;
    if (Rows == 24) {
      break;
    }
  }
  return Expected;
}

VOID CheckTextConsole(const PLATFORM_BOOT_HOOKS &Record) {
  auto Hook = reinterpret_cast<VOID(EFIAPI *)()>(Record.SetupTextConsoleHook);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console = gST->ConOut;
  const UINTN Original = static_cast<UINTN>(Console->Mode->Mode);
  Hook();
  CheckValue("console.text-mode-kept-without-sol", static_cast<UINTN>(Console->Mode->Mode), Original);

  const UINTN Expected = ExpectedSolMode(Console);
  gMeStandInAnswers = {FALSE, TRUE};
  Hook();
  gMeStandInAnswers = {FALSE, FALSE};
  const UINTN Chosen = static_cast<UINTN>(Console->Mode->Mode);
  if (Chosen != Original) {
    Console->SetMode(Console, Original);
  }
  UINTN Columns = 0, Rows = 0;
  Console->QueryMode(Console, Chosen, &Columns, &Rows);
  PrintLine(u"INFO text mode for serial-over-LAN: %u (%ux%u), was %u", Chosen, Columns, Rows, Original);
  CheckValue("console.text-mode-sol", Chosen, Expected);
}

VOID CheckOtherHooks(const PLATFORM_BOOT_HOOKS &Record) {
  // The ME's stand-in asks for boot options and OVMF has no USB network
  // adapter of this board: no adapter for the pending request.
  auto UsbNetwork = reinterpret_cast<BOOLEAN(EFIAPI *)()>(Record.UsbNetworkDriverHook);
  CheckValue("console.usb-network-hook", UsbNetwork(), FALSE);
  auto SetupEntry = reinterpret_cast<BOOLEAN(EFIAPI *)()>(Record.QuerySetupEntryHook);
  CheckValue("console.setup-entry-hook", SetupEntry(), FALSE);
  // OVMF has no legacy BIOS: both option-ROM hooks return at once.
  auto FvRoms = reinterpret_cast<VOID(EFIAPI *)(BOOLEAN)>(Record.InstallFvLegacyRomsHook);
  auto CardRoms = reinterpret_cast<VOID(EFIAPI *)(BOOLEAN, BOOLEAN)>(Record.InstallCardLegacyRomsHook);
  Check("console.rom-hooks-stored", FvRoms != nullptr && CardRoms != nullptr, u"an option-ROM hook is missing");
  if (FvRoms != nullptr && CardRoms != nullptr) {
    FvRoms(TRUE);
    CardRoms(TRUE, TRUE);
    Check("console.rom-hooks-without-legacy-bios", TRUE, u"");
  }
}

}  // namespace

VOID RunConsoleChecks(BOOT_MANAGER_CONTEXT &) {
  PLATFORM_BOOT_HOOKS *Record = nullptr;
  if (!CheckStatus("console.hook-record", LocateProtocol(&Record))) {
    return;
  }
  auto SetupConsoleInput = reinterpret_cast<VOID(EFIAPI *)()>(Record->SetupConsoleInputHook);
  if (!Check("console.input-hook-stored", SetupConsoleInput != nullptr, u"no hook at 0xC8")) {
    return;
  }
  SetupConsoleInput();
  // The board's console inputs are in place now; the notification edits
  // the lists from here on.
  CONSOLES Base;
  ReadConsoles(Base);
  Check("console.conin-present", Base.ConIn.Data.Get() != nullptr, u"OVMF has no ConIn");
  MEBX_SETUP Saved;
  AllowSolInMebxSetup(Saved);
  CheckSolTerminal(Base);
  CheckKeyboardLock(Base);
  CheckTextConsole(*Record);
  RestoreMebxSetup(Saved);
  CheckOtherHooks(*Record);
}
