/** @file
  The platform's own boot lists, QV_UefiBootOrder and QV_LegacyBootOrder,
  in the driver's PLATFORM_BOOT_ORDER_TABLE layout, and QV_BootOptions byte
  by byte with what the driver reads in each byte. The lists are filled by
  other firmware; a table shorter than its layout, a count above 25 or an
  order byte naming no entry is reported, and only the bytes present are
  decoded.
**/
#include <algorithm>
#include <string>
#include <vector>

#include "ByteText.h"
#include "ReportSections.h"
#include "bootmodel/BootEntry.h"
#include "bootmodel/PlatformBootOrderTable.h"

namespace bootvars {

namespace {

// "order bytes 0 (26), 1 (0), 2 (0) and 22 more name no entry; ...": the
// first few slots whose position names no entry in use.
std::string OrderProblem(const std::vector<std::string> &Slots, size_t Entries) {
  constexpr size_t Shown = 3;
  std::string Text = Slots.size() == 1 ? "order byte " : "order bytes ";
  for (size_t Index = 0; Index < Slots.size() && Index < Shown; Index++) {
    // Last is measured against the whole list, not against Shown, so " and " joins two slots only
    // when nothing is cut off. Three slots read "a, b and c"; four read "a, b, c and 1 more".
    bool Last = Index + 1 == Slots.size();
    Text += (Index == 0 ? "" : Last ? " and " : ", ") + Slots[Index];
  }
  if (Slots.size() > Shown) {
    Text += " and " + std::to_string(Slots.size() - Shown) + " more";
  }
  return Text + (Slots.size() == 1 ? " names" : " name") + " no entry; expected positions 1 to " +
         std::to_string(Entries);
}

REPORT_VALUE TableRecord(const CHAR16 *Name) {
  std::optional<RAW_VARIABLE> Raw = ReadRaw(Name, gPlatformVendorGuid);
  if (!Raw) {
    return REPORT_VALUE::Null();
  }
  REPORT_VALUE Record = VariableRecord(*Raw);
  const size_t Size = Raw->Data.size();
  // A wrong size is reported but does not stop the decoding: each later step asks Present whether
  // its bytes were stored.
  if (Size != sizeof(PLATFORM_BOOT_ORDER_TABLE)) {
    AddProblem(Record, "holds " + std::to_string(Size) + " bytes; the table has " +
                           std::to_string(sizeof(PLATFORM_BOOT_ORDER_TABLE)) +
                           (Size < sizeof(PLATFORM_BOOT_ORDER_TABLE) ? "; only the fields present are shown"
                                                                     : "; the driver leaves a larger table alone"));
  }
  // Zero-filled beyond the bytes stored; Present says which fields are real.
  PLATFORM_BOOT_ORDER_TABLE Table{};
  // The smaller of the two sizes bounds the copy, so a short variable is not read past its end and
  // a long one does not overrun Table.
  std::copy_n(Raw->Data.begin(), std::min(Size, sizeof(Table)), reinterpret_cast<UINT8 *>(&Table));
  auto Present = [&](size_t Offset, size_t Bytes) { return Offset + Bytes <= Size; };
  // Without a whole count nothing after it can be interpreted, so the record ends with the
  // attributes, the size and the problem.
  if (!Present(offsetof(PLATFORM_BOOT_ORDER_TABLE, Count), 2)) {
    return Record;
  }
  Record.Add("count", REPORT_VALUE::Number(Table.Count));
  if (Table.Count > PLATFORM_BOOT_ORDER_MAX_ENTRIES) {
    AddProblem(Record, "count " + std::to_string(Table.Count) + " is above the 25 entries the table holds");
  }
  // The clamp keeps the loops below inside the table's arrays: a count of 40 is reported above and
  // then treated as 25.
  const size_t Entries = std::min<size_t>(Table.Count, PLATFORM_BOOT_ORDER_MAX_ENTRIES);
  REPORT_VALUE Order = REPORT_VALUE::List();
  std::vector<std::string> OutOfRange;
  // Every stored order byte is listed, but only the first Entries slots are checked, since the
  // rest are not in use.
  for (size_t Slot = 0; Slot < PLATFORM_BOOT_ORDER_MAX_ENTRIES; Slot++) {
    if (!Present(offsetof(PLATFORM_BOOT_ORDER_TABLE, Order) + Slot, 1)) break;
    UINT8 Position = Table.Order[Slot];
    Order.Push(REPORT_VALUE::Number(Position));
    // Positions are 1-based, so 0 names nothing. With a count of 3 and order bytes 2, 0, 5, slots
    // 1 and 2 are collected as "1 (0)" and "2 (5)". A repeated position is not reported.
    if (Slot < Entries && (Position == 0 || Position > Entries)) {
      OutOfRange.push_back(std::to_string(Slot) + " (" + std::to_string(Position) + ")");
    }
  }
  Record.Add("order", std::move(Order));
  if (!OutOfRange.empty()) {
    AddProblem(Record, OrderProblem(OutOfRange, Entries));
  }
  if (Present(offsetof(PLATFORM_BOOT_ORDER_TABLE, ListEnabled), 1)) {
    Record.Add("listEnabled", REPORT_VALUE::Bool(Table.ListEnabled != 0));
  }
  if (Present(offsetof(PLATFORM_BOOT_ORDER_TABLE, Reserved), 1)) {
    Record.Add("reserved", REPORT_VALUE::Hex(Table.Reserved, 2));
  }
  REPORT_VALUE List = REPORT_VALUE::List();
  for (size_t Index = 0; Index < Entries; Index++) {
    // Option numbers take two bytes each, and the list stops at the first one that is not stored
    // whole.
    if (!Present(offsetof(PLATFORM_BOOT_ORDER_TABLE, OptionNumbers) + 2 * Index, 2)) break;
    REPORT_VALUE Entry = REPORT_VALUE::Record();
    UINT16 Number = GetTableOptionNumber(&Table, Index);
    // Numbered from 1 so that it matches the positions in the order bytes; the list itself follows
    // table order, not boot order.
    Entry.Add("entry", REPORT_VALUE::Number(Index + 1));
    Entry.Add("option", REPORT_VALUE::Option(Number));
    // When the flag was not stored the field is left out, because the zero fill would otherwise
    // show the entry as disabled.
    if (Present(offsetof(PLATFORM_BOOT_ORDER_TABLE, EntryEnabled) + Index, 1)) {
      Entry.Add("enabled", REPORT_VALUE::Bool(Table.EntryEnabled[Index] != 0));
    }
    CHAR16 OptionName[LOAD_OPTION_NAME_LENGTH];
    FormatLoadOptionName(OptionName, BOOT_ENTRY_KIND_BOOT, Number);
    // Checks that the entry leads to a load option that exists. ReadRaw also returns nothing on a
    // failed read, so false covers an unreadable option too.
    Entry.Add("optionPresent", REPORT_VALUE::Bool(ReadRaw(OptionName, gEfiGlobalVariableGuid).has_value()));
    List.Push(std::move(Entry));
  }
  Record.Add("entries", std::move(List));
  return Record;
}

// What the driver reads in each byte of QV_BootOptions.
const char *BootOptionsByteMeaning(size_t Index, UINT8 Value) {
  // The tests differ by byte: byte 0 must be exactly 1, so 2 leaves network boot off, while any
  // nonzero value turns on bytes 4 and 5.
  switch (Index) {
    case 0:
      return Value == 1 ? "network boot enabled: network devices get boot options"
                        : "network boot not enabled (only 1 enables it): no network options are made";
    case 4:
      return Value != 0 ? "removable-media options may boot" : "removable-media options may not boot";
    case 5:
      return Value != 0 ? "USB options may boot" : "USB options may not boot; USB mass storage is refused";
  }
  return "not read by this driver";
}

REPORT_VALUE BootOptionsRecord() {
  std::optional<RAW_VARIABLE> Raw = ReadRaw(u"QV_BootOptions", gPlatformVendorGuid);
  if (!Raw) {
    return REPORT_VALUE::Null();
  }
  REPORT_VALUE Record = VariableRecord(*Raw);
  REPORT_VALUE Bytes = REPORT_VALUE::List();
  for (size_t Index = 0; Index < Raw->Data.size(); Index++) {
    REPORT_VALUE Byte = REPORT_VALUE::Record();
    Byte.Add("byte", REPORT_VALUE::Number(Index));
    Byte.Add("value", REPORT_VALUE::Hex(Raw->Data[Index], 2));
    Byte.Add("meaning", REPORT_VALUE::Text(BootOptionsByteMeaning(Index, Raw->Data[Index])));
    Bytes.Push(std::move(Byte));
  }
  Record.Add("bytes", std::move(Bytes));
  // Byte 5 is the highest one read, hence the minimum of 6. A 5-byte variable lists bytes 0 to 4
  // and gets this problem; the missing byte has no item of its own.
  if (Raw->Data.size() < 6) {
    AddProblem(Record, "holds " + std::to_string(Raw->Data.size()) + " bytes; the driver reads bytes 0, 4 and 5 and takes a missing one as 0");
  }
  return Record;
}

}  // namespace

VOID AddPlatformListSections(REPORT_VALUE &Report) {
  Report.Add("QV_UefiBootOrder", TableRecord(PLATFORM_UEFI_BOOT_ORDER_NAME));
  Report.Add("QV_LegacyBootOrder", TableRecord(PLATFORM_LEGACY_BOOT_ORDER_NAME));
  Report.Add("QV_BootOptions", BootOptionsRecord());
}

}  // namespace bootvars
