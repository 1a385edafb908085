/** @file
  The boot manager's platform hook record in real firmware. Before the
  driver loads, this group publishes the record (pre-filled with a marker
  byte, with a reserved-description list at 0x168) under the hook protocol
  GUID; once the driver has started, it checks every byte the driver writes
  against the literal bytes of the shared layout, follows the pointers to
  the tables and paths, and checks that the bytes the driver must leave
  alone still hold the marker.
**/
#include "CheckGroups.h"
#include "Report.h"
#include "core/PlatformBootHooks.h"

namespace {

// The last gap checked, 0x10 bytes at 0x170, ends exactly at this size.
constexpr UINTN kRecordSize = 0x180;
constexpr UINT8 kUnwritten = 0xA5;

// Static storage, because the driver fills the record after the install function has returned and
// the checks read it later still.
alignas(8) UINT8 gRecord[kRecordSize];
CHAR16 gReserved[] = u"Windows Boot Manager";
CHAR16 *gReservedStrings[] = {gReserved};
RESERVED_DESCRIPTION_LIST gReservedList = {gReservedStrings, 1};

#define PCI_ROOT 0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00
// The node stores the function before the device, the reverse of the macro's arguments: PCI(0x1F,
// 0x6) ends in 06 1F.
#define PCI(Device, Function) 0x01, 0x01, 0x06, 0x00, Function, Device
// The hardware ID is little-endian, so its low byte comes first: ACPI(0x01, 0x05, 0x00) gives D0
// 41 01 05, which reads as 0x050141D0.
#define ACPI(Hid3, Hid2, Uid) 0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, Hid3, Hid2, Uid, 0x00, 0x00, 0x00
#define END 0x7F, 0xFF, 0x04, 0x00

constexpr UINT8 kUsbKeyboard[] = {0x03, 0x0F, 0x0B, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x01, 0x01, END};
constexpr UINT8 kPs2Keyboard[] = {PCI_ROOT, PCI(0x1F, 0x0), ACPI(0x03, 0x03, 0x00), END};
constexpr UINT8 kPs2KeyboardSecond[] = {PCI_ROOT, PCI(0x1F, 0x0), ACPI(0x03, 0x03, 0x01), END};
constexpr UINT8 kPanel[] = {PCI_ROOT, PCI(0x2, 0x0), 0x02, 0x03, 0x08, 0x00, 0x00, 0x34, 0x01, 0x80, END};
constexpr UINT8 kSerial[] = {PCI_ROOT, PCI(0x1F, 0x0), ACPI(0x01, 0x05, 0x00),
                             // Uart(115200,8,N,1)
                             0x03, 0x0E, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x08, 0x01, 0x01,
                             // VenPcAnsi()
                             0x03, 0x0A, 0x14, 0x00, 0x53, 0x47, 0xC1, 0xE0, 0xBE, 0xF9, 0xD2, 0x11, 0x9A, 0x0C, 0x00,
                             0x90, 0x27, 0x3F, 0xC1, 0x4D, END};
constexpr UINT8 kGraphics[] = {PCI_ROOT, PCI(0x2, 0x0), END};
constexpr UINT8 kSata[] = {PCI_ROOT, PCI(0x17, 0x0), END};
constexpr UINT8 kLan[] = {PCI_ROOT, PCI(0x1F, 0x6), END};
constexpr UINT8 kRootPortDevice[] = {PCI_ROOT, PCI(0x1D, 0x0), PCI(0x0, 0x0), END};
// Each node's length byte counts its strings too: 0x21 is 16 fixed bytes plus 17 of text and
// terminators, so changing a string means changing the length.
constexpr UINT8 kTouchPanel[] = {
    0x02, 0x02, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    'I', 'N', 'T', '3', '3', 'C', '2', 0x00, 0x00, 'I', 'N', 'T', '3', '3', 'C', '2', 0x00,
    0x02, 0x02, 0x1B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x41, 0x50, 0x0C,
    'A', 'T', 'M', 'L', '2', '9', '5', '2', 0x00, 0x00, 0x00, END};
constexpr UINT8 kHookGuid[] = {0xF8, 0xB1, 0x58, 0xC3, 0x88, 0x8A, 0xB6, 0x40,
                               0x89, 0xBB, 0x28, 0xEC, 0xD6, 0xED, 0xDB, 0x24};

// Offsets are literal rather than taken from PLATFORM_BOOT_HOOKS, so a field that moves in that
// structure shows up as a mismatch instead of moving the check along with it.
UINT64 PointerAt(UINTN Offset) { return ReadUnaligned64(gRecord + Offset); }

// The path the record points to at Offset (or a table entry points to).
VOID CheckPath(const CHAR8 *Name, UINT64 Address, const UINT8 *Expected, UINTN Size) {
  if (Address == 0) {
    Check(Name, FALSE, u"null path pointer");
    return;
  }
  CheckBytes(Name, reinterpret_cast<const VOID *>(Address), Expected, Size);
}

// One expected table entry: Path and Size describe what the entry's pointer leads to, Kind is the
// value in its second eight bytes.
struct TABLE_ROW {
  const CHAR8 *Name;
  const UINT8 *Path;
  UINTN Size;
  UINT64 Kind;
};

// A table of 16-byte entries (path pointer, kind) ending with a null entry.
VOID CheckTable(const CHAR8 *Name, UINT64 Address, const TABLE_ROW *Rows, UINTN Count) {
  if (Address == 0) {
    Check(Name, FALSE, u"null table pointer");
    return;
  }
  const UINT8 *Entry = reinterpret_cast<const UINT8 *>(Address);
  // Entry advances in the loop header, so a row left early by continue still moves on, and after
  // the loop Entry stands just past the expected rows.
  for (UINTN Index = 0; Index < Count; Index++, Entry += 16) {
    // A wrong kind is reported under the row's own name and its path pointer is not followed, so a
    // row yields one result either way.
    if (ReadUnaligned64(Entry + 8) != Rows[Index].Kind) {
      Check(Rows[Index].Name, FALSE, u"kind 0x%lx", ReadUnaligned64(Entry + 8));
      continue;
    }
    CheckPath(Rows[Index].Name, ReadUnaligned64(Entry), Rows[Index].Path, Rows[Index].Size);
  }
  // Both halves must be zero. With four rows this reads the 16 bytes at offset 64, so an extra row
  // in the driver's table fails here.
  Check(Name, ReadUnaligned64(Entry) == 0 && ReadUnaligned64(Entry + 8) == 0, u"no null entry after %u rows", Count);
}

BOOLEAN IsUnwritten(UINTN Offset, UINTN Size) {
  for (UINTN Index = 0; Index < Size; Index++) {
    if (gRecord[Offset + Index] != kUnwritten) {
      return FALSE;
    }
  }
  return TRUE;
}

VOID CheckUntouched() {
  // The gaps are what lies between the fields. The panel path starts at 0x31 and takes 30 bytes,
  // leaving 0x4F before the pointer at 0x50; the serial path starts at 0x70 and takes 73, leaving
  // 0xB9 to 0xBF. The split around 0x168 spares the reserved-list pointer, which never held the
  // marker.
  struct {
    UINTN Offset, Size;
  } constexpr Gaps[] = {{0x4F, 1}, {0xB9, 7}, {0x101, 7}, {0x111, 7}, {0x121, 7}, {0x138, 0x30}, {0x170, 0x10}};
  BOOLEAN Untouched = TRUE;
  UINTN First = 0;
  for (const auto &Gap : Gaps) {
    // Only the first damaged gap is kept, and the message gives the start of that gap, not the
    // exact byte that changed.
    if (Untouched && !IsUnwritten(Gap.Offset, Gap.Size)) {
      Untouched = FALSE;
      First = Gap.Offset;
    }
  }
  Check("hooks.gaps-untouched", Untouched, u"bytes at 0x%x written", First);
  // This slot was filled before the driver loaded, so it is compared with the address put there
  // instead of the marker.
  CheckValue("hooks.reserved-list-kept", PointerAt(0x168), reinterpret_cast<UINT64>(&gReservedList));
}

}  // namespace

VOID InstallHookRecordStandIn(BOOT_MANAGER_CONTEXT &) {
  // The marker goes in first; filling the record after the next line would wipe out the list
  // pointer.
  SetMem(gRecord, sizeof(gRecord), kUnwritten);
  WriteUnaligned64(gRecord + 0x168, reinterpret_cast<UINT64>(&gReservedList));
  EFI_HANDLE Handle = nullptr;
  CheckStatus("hooks.stand-in", InstallProtocol(&Handle, gPlatformBootHooksProtocolGuid, gRecord));
}

VOID RunHookRecordChecks(BOOT_MANAGER_CONTEXT &) {
  // The three inline paths are packed without padding: 15 bytes at 0x00 lead to 0x0F, and 34 more
  // lead to 0x31.
  CheckBytes("hooks.usb-keyboard-0x00", gRecord + 0x00, kUsbKeyboard, sizeof(kUsbKeyboard));
  CheckBytes("hooks.ps2-keyboard-0x0f", gRecord + 0x0F, kPs2Keyboard, sizeof(kPs2Keyboard));
  CheckBytes("hooks.panel-0x31", gRecord + 0x31, kPanel, sizeof(kPanel));
  // Rows are compared by position, so the order here is part of what the driver must produce.
  const TABLE_ROW Consoles[] = {{"hooks.console-graphics", kGraphics, sizeof(kGraphics), 1},
                                {"hooks.console-ps2", kPs2Keyboard, sizeof(kPs2Keyboard), 4},
                                {"hooks.console-ps2-second", kPs2KeyboardSecond, sizeof(kPs2KeyboardSecond), 4},
                                {"hooks.console-touch-panel", kTouchPanel, sizeof(kTouchPanel), 4}};
  CheckTable("hooks.console-table-0x50", PointerAt(0x50), Consoles, 4);
  const TABLE_ROW EarlyConnect[] = {{"hooks.early-sata", kSata, sizeof(kSata), 0},
                                    {"hooks.early-root-port", kRootPortDevice, sizeof(kRootPortDevice), 0}};
  CheckTable("hooks.early-connect-table-0x58", PointerAt(0x58), EarlyConnect, 2);
  CheckPath("hooks.sata-0x60", PointerAt(0x60), kSata, sizeof(kSata));
  CheckPath("hooks.lan-0x68", PointerAt(0x68), kLan, sizeof(kLan));
  CheckBytes("hooks.serial-0x70", gRecord + 0x70, kSerial, sizeof(kSerial));
  // Eight marker bytes read as 0xA5A5A5A5A5A5A5A5, which is how a slot the driver never wrote is
  // told from a stored hook.
  Check("hooks.no-operation-0xd0", PointerAt(0xD0) != 0 && PointerAt(0xD0) != 0xA5A5A5A5A5A5A5A5,
        u"slot holds 0x%lx", PointerAt(0xD0));
  // The boot manager may signal the no-operation hook at any time.
  reinterpret_cast<EFI_EVENT_NOTIFY>(PointerAt(0xD0))(nullptr, nullptr);
  CheckBytes("hooks.guid-0xe0", gRecord + 0xE0, kHookGuid, sizeof(kHookGuid));
  // These three values are read as single bytes; the seven bytes after each of them are gaps that
  // must keep the marker.
  CheckValue("hooks.value-0x100", gRecord[0x100], 1);
  CheckValue("hooks.value-0x110", gRecord[0x110], 3);
  CheckValue("hooks.value-0x120", gRecord[0x120], 1);
  // Runs after the no-operation hook has been called, so a stray write by that hook into a gap
  // would be caught as well.
  CheckUntouched();
}
