/** @file
  The UEFI boot variables as the driver sees them: BootOrder, BootNext,
  BootCurrent and DriverOrder, then every Boot#### and Driver#### (listed
  ones in their order, then the unlisted), each decoded by the driver's
  load-option codec with its platform trailer, and the "Boot%08x" backups
  next to the option they back up.
**/
#include <map>
#include <optional>

#include "ByteText.h"
#include "DevicePathText.h"
#include "ReportSections.h"
#include "platform/PathNodes.h"
#include "bootmodel/BootEntry.h"
#include "refresh/BootOptionRefresh.h"
#include "bootmodel/OptionBackups.h"
#include "core/DriverGuids.h"

namespace bootvars {

namespace {

// The number of a name made of Prefix and Digits upper-case hexadecimal
// digits, as firmware formats option names; nothing for any other name.
std::optional<UINT32> NumberedName(std::u16string_view Name, std::u16string_view Prefix, size_t Digits) {
  // The length test comes first, so exactly Digits characters are left to parse. With prefix
  // "Boot" and 4 digits, "BootOrder" fails here by its length, while "BootNext" has the right
  // length and is turned away below at its 'N'.
  if (Name.size() != Prefix.size() + Digits || Name.substr(0, Prefix.size()) != Prefix) {
    return std::nullopt;
  }
  UINT32 Number = 0;
  for (char16_t Character : Name.substr(Prefix.size())) {
    // 16 stands for "no hexadecimal digit", being one above the largest digit value. Lower-case
    // letters end up there too, so "Boot000a" is not taken for an option name.
    UINT32 Digit = Character >= u'0' && Character <= u'9'   ? Character - u'0'
                   : Character >= u'A' && Character <= u'F' ? Character - u'A' + 10
                                                            : 16;
    if (Digit == 16) {
      return std::nullopt;
    }
    // Callers ask for at most 8 digits, so the value fits 32 bits. "001F" runs through 0, 0, 1 and
    // 31.
    Number = Number * 16 + Digit;
  }
  return Number;
}

// An order variable both as stored and as decoded. Raw is empty when the variable could not be
// read, and Numbers is then empty as well; the raw bytes are kept so that OrderRecord can report
// an odd size.
struct ORDER_VARIABLE {
  std::optional<RAW_VARIABLE> Raw;
  std::vector<UINT16> Numbers;
};

// Reads the list in its stored order and keeps repeated numbers, because OptionRecord reports each
// position an option has.
ORDER_VARIABLE ReadOrder(const CHAR16 *Name) {
  ORDER_VARIABLE Order;
  Order.Raw = ReadRaw(Name, gEfiGlobalVariableGuid);
  if (Order.Raw) {
    // Only whole pairs are read: 5 bytes give two numbers, and the loop stops at offset 4 because
    // 4 + 2 is more than 5.
    for (size_t Offset = 0; Offset + 2 <= Order.Raw->Data.size(); Offset += 2) {
      Order.Numbers.push_back(ReadUnaligned16(&Order.Raw->Data[Offset]));
    }
  }
  return Order;
}

// A variable that is absent gives a null value, while one that is present but empty gives a record
// with an empty "options" list, so the report tells the two apart.
REPORT_VALUE OrderRecord(const ORDER_VARIABLE &Order) {
  if (!Order.Raw) {
    return REPORT_VALUE::Null();
  }
  REPORT_VALUE Record = VariableRecord(*Order.Raw);
  REPORT_VALUE Numbers = REPORT_VALUE::List();
  for (UINT16 Number : Order.Numbers) {
    Numbers.Push(REPORT_VALUE::Option(Number));
  }
  Record.Add("options", std::move(Numbers));
  // An odd size means at least one byte, so back() has something to return.
  if (Order.Raw->Data.size() % 2 != 0) {
    AddProblem(Record, "odd size: a list of 16-bit option numbers has an even size; the last byte " +
                           Hex(Order.Raw->Data.back(), 2) + " is no option number");
  }
  return Record;
}

// BootNext and BootCurrent: one option number.
REPORT_VALUE SingleNumberRecord(const CHAR16 *Name, std::optional<UINT16> *Number) {
  std::optional<RAW_VARIABLE> Raw = ReadRaw(Name, gEfiGlobalVariableGuid);
  // *Number is left as it was when the variable is absent or shorter than two bytes. The caller
  // passes an empty optional and can therefore tell "not set" from option 0.
  if (!Raw) {
    return REPORT_VALUE::Null();
  }
  REPORT_VALUE Record = VariableRecord(*Raw);
  if (Raw->Data.size() >= 2) {
    *Number = ReadUnaligned16(Raw->Data.data());
    Record.Add("option", REPORT_VALUE::Option(**Number));
  }
  // Too long a value still yields a number from its first two bytes, along with the problem. 3
  // bytes give both "option" and the message; 1 byte gives the message alone.
  if (Raw->Data.size() != 2) {
    AddProblem(Record, "holds " + std::to_string(Raw->Data.size()) + " bytes; expected one 16-bit option number");
  }
  return Record;
}

// Turns the attribute word into names such that each set bit is accounted for: single flags first,
// then the category field, then whatever is left as one hexadecimal number.
REPORT_VALUE AttributeNames(UINT32 Attributes) {
  REPORT_VALUE Names = REPORT_VALUE::List();
  if (Attributes & LOAD_OPTION_ACTIVE) Names.Push(REPORT_VALUE::Text("ACTIVE"));
  if (Attributes & LOAD_OPTION_FORCE_RECONNECT) Names.Push(REPORT_VALUE::Text("FORCE_RECONNECT"));
  if (Attributes & LOAD_OPTION_HIDDEN) Names.Push(REPORT_VALUE::Text("HIDDEN"));
  // The category is a field of several bits, so it is compared as a whole. BOOT is the value 0 and
  // could not be found by testing a bit; for this reason one category name is pushed even when
  // Attributes is 0.
  UINT32 Category = Attributes & LOAD_OPTION_CATEGORY;
  Names.Push(REPORT_VALUE::Text(Category == LOAD_OPTION_CATEGORY_BOOT  ? "category BOOT"
                                : Category == LOAD_OPTION_CATEGORY_APP ? "category APP"
                                                                       : "category " + Hex(Category, 4)));
  // A flag given a name above must also be masked out here, or it would be listed a second time
  // under "other bits".
  UINT32 Other = Attributes & ~(LOAD_OPTION_ACTIVE | LOAD_OPTION_FORCE_RECONNECT | LOAD_OPTION_HIDDEN |
                                LOAD_OPTION_CATEGORY);
  if (Other != 0) Names.Push(REPORT_VALUE::Text("other bits " + Hex(Other, 8)));
  return Names;
}

// Same scheme as AttributeNames, applied to the flags of the platform trailer.
REPORT_VALUE FlagNames(UINT32 Flags) {
  REPORT_VALUE Names = REPORT_VALUE::List();
  if (Flags & BOOT_FLAG_MANAGED) Names.Push(REPORT_VALUE::Text("MANAGED"));
  if (Flags & BOOT_FLAG_PINNED) Names.Push(REPORT_VALUE::Text("PINNED"));
  if (Flags & BOOT_FLAG_MERGED) Names.Push(REPORT_VALUE::Text("MERGED"));
  // The device class is a value within a mask, not a set of flags. A class of 0 adds no name, and
  // a class without a name is shown as its number.
  UINT32 Class = Flags & BOOT_FLAG_DEVICE_CLASS_MASK;
  if (Class == BOOT_DEVICE_CLASS_REMOVABLE) {
    Names.Push(REPORT_VALUE::Text("device class REMOVABLE"));
  } else if (Class == BOOT_DEVICE_CLASS_FIXED) {
    Names.Push(REPORT_VALUE::Text("device class FIXED"));
  } else if (Class != 0) {
    Names.Push(REPORT_VALUE::Text("device class " + Hex(Class, 3)));
  }
  if (Flags & BOOT_FLAG_BLOCKED) Names.Push(REPORT_VALUE::Text("BLOCKED"));
  // The whole class mask is removed, since an unknown class has already been printed above.
  UINT32 Other = Flags & ~(BOOT_FLAG_MANAGED | BOOT_FLAG_PINNED | BOOT_FLAG_MERGED | BOOT_FLAG_DEVICE_CLASS_MASK |
                           BOOT_FLAG_BLOCKED);
  if (Other != 0) Names.Push(REPORT_VALUE::Text("other bits " + Hex(Other, 8)));
  return Names;
}

// Why the driver's codec refused an image: the first of its checks that
// fails, with the bytes concerned.
std::string ExplainInvalidLoadOption(const std::vector<UINT8> &Image) {
  // The checks go from front to back and build on one another: the list offset is known only once
  // the description's NUL is found, and the path can be parsed only once its length is known to
  // fit.
  size_t Size = Image.size();
  // This also makes the later read of the two length bytes at offset 4 stay inside the image.
  if (Size <= LOAD_OPTION_DESCRIPTION_OFFSET) {
    return "holds " + std::to_string(Size) +
           " bytes; a load option needs more than 6 (attributes, FilePathListLength, description)";
  }
  size_t Nul = LOAD_OPTION_DESCRIPTION_OFFSET;
  // Steps by whole UTF-16 units from byte 6, testing the bound before each read. A zero byte
  // inside a unit, as in the 48 00 of "H", does not end the string.
  while (Nul + 2 <= Size && ReadUnaligned16(&Image[Nul]) != 0) {
    Nul += 2;
  }
  // The scan ran out of room. In a 10-byte image with two characters and no NUL, Nul goes 6, 8,
  // 10, and 12 is more than 10.
  if (Nul + 2 > Size) {
    return "the description from byte 6 has no NUL character within the " + std::to_string(Size - 6) + " bytes";
  }
  size_t ListOffset = Nul + 2;
  size_t ListLength = ReadUnaligned16(&Image[LOAD_OPTION_FILE_PATH_LENGTH_OFFSET]);
  if (ListLength == 0) {
    return "FilePathListLength (bytes 4-5) is 0; expected the size of the device path list";
  }
  // The subtraction cannot wrap, because the NUL was found within the image and ListOffset is
  // therefore at most Size. With the description "Hi" the NUL is at byte 10 and the list at 12, so
  // a 40-byte image has room for a list of up to 28 bytes.
  if (ListLength > Size - ListOffset) {
    return "FilePathListLength " + std::to_string(ListLength) + " runs past the end: the list starts at byte " +
           std::to_string(ListOffset) + " and the variable has " + std::to_string(Size) + " bytes";
  }
  // The path is parsed here for its Problem text alone; the node names are not used.
  DEVICE_PATH_TEXT Path = DevicePathToText(&Image[ListOffset], ListLength);
  if (!Path.Problem.empty()) {
    return "device path list at byte " + std::to_string(ListOffset) + ": " + Path.Problem;
  }
  // Reached when the codec refused the image for a reason that none of the checks above
  // reproduces.
  return "not a load option the driver accepts";
}

// Shows the optional data in hex and, for two recognised forms, says what it means. AddEntryFields
// calls it only when there is optional data.
REPORT_VALUE OptionalDataRecord(const BOOT_ENTRY &Entry) {
  REPORT_VALUE Record = REPORT_VALUE::Record();
  Record.Add("size", REPORT_VALUE::Number(Entry.OptionalDataLength));
  Record.Add("bytes", REPORT_VALUE::Text(HexBytes(Entry.OptionalData, Entry.OptionalDataLength)));
  // The BBS test comes first, so on a BBS path even 16 bytes of data are read as a table index in
  // their first two bytes. The length test keeps a single byte from being read as a 16-bit number.
  if (PathStartsWith(Entry.DevicePath, BBS_DEVICE_PATH, BBS_BBS_DP) && Entry.OptionalDataLength >= 2) {
    Record.Add("meaning", REPORT_VALUE::Text("legacy option of BBS table entry " +
                                             std::to_string(ReadUnaligned16(Entry.OptionalData))));
  } else if (Entry.OptionalDataLength == sizeof(EFI_GUID) &&
             CompareGuid(reinterpret_cast<const EFI_GUID *>(Entry.OptionalData), &gEnumeratedOptionGuid)) {
    Record.Add("meaning", REPORT_VALUE::Text("automatic option of an enumerated device (" + GuidToString(gEnumeratedOptionGuid) + ")"));
  }
  return Record;
}

// The trailer is there when the image holds 8 bytes more than the parts the
// codec took out of it.
bool HasTrailer(const BOOT_ENTRY &Entry, const RAW_VARIABLE &Raw) {
  // The list is counted with the length stored in the image, not with the size of the parsed path,
  // which may be shorter. Example: description "Hi" takes 6 bytes with its NUL, the list 24 and
  // there is no optional data, so Parts is 6 + 6 + 24 = 36 and an image with a trailer has 44
  // bytes.
  size_t Parts = LOAD_OPTION_DESCRIPTION_OFFSET + StrSize(Entry.Description) +
                 ReadUnaligned16(&Raw.Data[LOAD_OPTION_FILE_PATH_LENGTH_OFFSET]) + Entry.OptionalDataLength;
  return Raw.Data.size() == Parts + sizeof(BOOT_ENTRY_TRAILER);
}

// Adds what the codec decoded. Raw must hold the bytes of the variable that Entry was read from,
// because the list length and the presence of the trailer are worked out from them.
VOID AddEntryFields(REPORT_VALUE &Record, const BOOT_ENTRY &Entry, const RAW_VARIABLE &Raw) {
  Record.Add("optionAttributeNames", AttributeNames(Entry.Attributes));
  Record.Add("description", REPORT_VALUE::Text(Utf16ToUtf8(Entry.Description), true));
  UINTN PathSize = GetDevicePathSize(Entry.DevicePath);
  DEVICE_PATH_TEXT Path = DevicePathToText(reinterpret_cast<const UINT8 *>(Entry.DevicePath), PathSize);
  Record.Add("devicePath", REPORT_VALUE::Text(Path.Joined()));
  size_t ListLength = ReadUnaligned16(&Raw.Data[LOAD_OPTION_FILE_PATH_LENGTH_OFFSET]);
  // The path may reach its end node before the list does. The record then shows the path up to
  // that node and mentions the unused remainder.
  if (ListLength != PathSize) {
    AddProblem(Record, "FilePathListLength is " + std::to_string(ListLength) + ", the device path ends after " +
                           std::to_string(PathSize) + " bytes; the rest of the list is not used");
  }
  Record.Add("optionalData", Entry.OptionalDataLength != 0 ? OptionalDataRecord(Entry) : REPORT_VALUE::Null());
  // Without a trailer in the image, the flags and signature in Entry are not values stored in this
  // variable, so null is reported instead of them.
  if (!HasTrailer(Entry, Raw)) {
    Record.Add("trailer", REPORT_VALUE::Null());
    return;
  }
  REPORT_VALUE Trailer = REPORT_VALUE::Record();
  Trailer.Add("platformFlags", REPORT_VALUE::Hex(Entry.PlatformFlags, 8));
  Trailer.Add("flags", FlagNames(Entry.PlatformFlags));
  Trailer.Add("signature", REPORT_VALUE::Hex(Entry.Signature, 8));
  Record.Add("trailer", std::move(Trailer));
}

// The variable names found for one kind of option. Both maps are keyed by the number in the name,
// which pairs a backup with its option and makes iteration run in ascending order.
struct OPTION_NAMES {
  std::map<UINT32, std::u16string> Options;  // by number
  std::map<UINT32, std::u16string> Backups;
};

// Describes one backup. Option is null when there is no option to compare with, and the backup is
// then decoded in full.
REPORT_VALUE BackupRecord(const std::u16string &Name, const RAW_VARIABLE &Backup, const RAW_VARIABLE *Option) {
  REPORT_VALUE Record = REPORT_VALUE::Record();
  Record.Add("name", REPORT_VALUE::Text(Utf16ToUtf8(Name)));
  if (Option != nullptr) {
    Record.Add("sameBytes", REPORT_VALUE::Bool(Option->Data == Backup.Data));
    // An identical backup would only repeat the fields of the option it is nested in, so
    // "sameBytes" is enough.
    if (Option->Data == Backup.Data) {
      return Record;
    }
  }
  // The vendor GUID is needed because LoadOptionRecord reads the variable again by name and GUID;
  // the backups live under that GUID, not under the global one.
  REPORT_VALUE Decoded = LoadOptionRecord(Name.c_str(), gPlatformVendorGuid, Backup);
  for (const auto &[Key, Value] : Decoded.Fields()) {
    Record.Add(Key, Value);
  }
  return Record;
}

// One Boot#### or Driver#### with its place in the order, whether BootNext
// and BootCurrent name it (boot options only), and its backup.
REPORT_VALUE OptionRecord(INT32 Kind, UINT32 Number, const ORDER_VARIABLE &Order, const OPTION_NAMES &Names,
                          std::optional<UINT16> BootNext, std::optional<UINT16> BootCurrent) {
  CHAR16 Name[LOAD_OPTION_NAME_LENGTH];
  FormatLoadOptionName(Name, Kind, Number);
  REPORT_VALUE Record = REPORT_VALUE::Record();
  Record.Add("name", REPORT_VALUE::Text(Utf16ToUtf8(Name)));
  REPORT_VALUE Positions = REPORT_VALUE::List();
  // Positions count from 1, and an option listed twice gets both: in the order 3, 1, 3, option 3
  // has positions 1 and 3.
  for (size_t Index = 0; Index < Order.Numbers.size(); Index++) {
    if (Order.Numbers[Index] == Number) Positions.Push(REPORT_VALUE::Number(Index + 1));
  }
  // Must be taken before the next line moves the list away.
  bool Listed = !Positions.Items().empty();
  Record.Add("orderPositions", std::move(Positions));
  if (Kind == BOOT_ENTRY_KIND_BOOT) {
    Record.Add("bootNext", REPORT_VALUE::Bool(BootNext && *BootNext == Number));
    Record.Add("bootCurrent", REPORT_VALUE::Bool(BootCurrent && *BootCurrent == Number));
  }
  std::optional<RAW_VARIABLE> Raw = ReadRaw(Name, gEfiGlobalVariableGuid);
  // A number can come from the order or from BootNext without a variable behind it. If both name
  // it, the message blames the order, since Listed is tested first.
  if (!Raw) {
    AddProblem(Record, "there is no " + Utf16ToUtf8(Name) + " variable, yet " +
                           (!Listed ? "BootNext names it" : Kind == BOOT_ENTRY_KIND_BOOT ? "BootOrder lists it" : "DriverOrder lists it"));
  } else {
    REPORT_VALUE Decoded = LoadOptionRecord(Name, gEfiGlobalVariableGuid, *Raw);
    for (const auto &[Key, Value] : Decoded.Fields()) {
      Record.Add(Key, Value);
    }
  }
  if (Kind == BOOT_ENTRY_KIND_BOOT) {
    auto Backup = Names.Backups.find(Number);
    std::optional<RAW_VARIABLE> BackupRaw;
    if (Backup != Names.Backups.end()) BackupRaw = ReadRaw(Backup->second.c_str(), gPlatformVendorGuid);
    // The pointer refers to the value inside Raw, which outlives the call. When the option itself
    // is missing the pointer is null, so the backup's contents are shown in full.
    Record.Add("backup", BackupRaw ? BackupRecord(Backup->second, *BackupRaw, Raw ? &*Raw : nullptr)
                                   : REPORT_VALUE::Null());
  }
  return Record;
}

// Sorts the variable names into options and backups by their GUID and digit count, and drops the
// others.
OPTION_NAMES CollectNames(const std::vector<VARIABLE_ID> &Names, std::u16string_view Prefix) {
  OPTION_NAMES Found;
  for (const VARIABLE_ID &Id : Names) {
    // Under the global GUID a name has 4 digits, under the vendor GUID 8. "Boot0001" and
    // "Boot00000001" thus both get key 1, though in different maps. Driver options have no
    // backups, hence the test for the "Boot" prefix.
    if (CompareGuid(&Id.Guid, &gEfiGlobalVariableGuid)) {
      if (auto Number = NumberedName(Id.Name, Prefix, 4)) Found.Options.emplace(*Number, Id.Name);
    } else if (CompareGuid(&Id.Guid, &gPlatformVendorGuid) && Prefix == u"Boot") {
      if (auto Number = NumberedName(Id.Name, Prefix, 8)) Found.Backups.emplace(*Number, Id.Name);
    }
  }
  return Found;
}

// The options of one kind: those the order lists, in its order, then the
// unlisted ones by number; the backups that belong to no option last.
REPORT_VALUE OptionList(INT32 Kind, const ORDER_VARIABLE &Order, const OPTION_NAMES &Names,
                        std::optional<UINT16> BootNext, std::optional<UINT16> BootCurrent, REPORT_VALUE *Orphans) {
  REPORT_VALUE List = REPORT_VALUE::List();
  std::map<UINT32, bool> Shown;
  // Shows a number at most once. Looking up a new number in the map creates a false entry, so the
  // first call passes and later ones return; a number repeated in the order still gets all its
  // positions from OptionRecord.
  auto Show = [&](UINT32 Number) {
    if (Shown[Number]) return;
    Shown[Number] = true;
    List.Push(OptionRecord(Kind, Number, Order, Names, BootNext, BootCurrent));
  };
  // Goes first, so such an entry heads the list; should the order name it too, it is not shown
  // again there.
  if (Kind == BOOT_ENTRY_KIND_BOOT && BootNext && !Names.Options.count(*BootNext)) {
    Show(*BootNext);  // a BootNext naming no option is worth seeing
  }
  for (UINT16 Number : Order.Numbers) Show(Number);
  // Options already shown through the order are skipped by Show, which leaves the unlisted ones in
  // ascending order.
  for (const auto &[Number, Name] : Names.Options) Show(Number);
  for (const auto &[Number, Name] : Names.Backups) {
    // A backup whose option is listed but missing was already reported inside that option's
    // record. A backup number above 0xFFFF can match no 4-digit option and therefore lands among
    // the orphans.
    if (Shown[Number]) continue;
    if (std::optional<RAW_VARIABLE> Raw = ReadRaw(Name.c_str(), gPlatformVendorGuid)) {
      Orphans->Push(BackupRecord(Name, *Raw, nullptr));
    }
  }
  return List;
}

}  // namespace

// Decodes one load option into a record, for options and backups alike. ReadBootEntry fetches the
// variable itself, so Name and Guid must name the variable that Raw came from; Raw supplies the
// size, the dump and the explanation.
REPORT_VALUE LoadOptionRecord(const CHAR16 *Name, const EFI_GUID &Guid, const RAW_VARIABLE &Raw) {
  REPORT_VALUE Record = VariableRecord(Raw);
  BOOT_ENTRY Entry{};
  EFI_STATUS Status = ReadBootEntry(Name, &Entry, &Guid);
  // This status is the codec's refusal of the contents, so the image is examined for the reason
  // and its first 64 bytes are dumped, with " ..." when there are more.
  if (Status == EFI_INVALID_PARAMETER) {
    AddProblem(Record, "not a valid load option: " + ExplainInvalidLoadOption(Raw.Data));
    Record.Add("bytes", REPORT_VALUE::Text(HexBytes(Raw.Data.data(), std::min<size_t>(Raw.Data.size(), 64)) +
                                           (Raw.Data.size() > 64 ? " ..." : "")));
    return Record;
  }
  // Any other error says nothing about the contents, so only the status is reported.
  if (EFI_ERROR(Status)) {
    AddProblem(Record, "could not be read (" + Hex(Status, 1) + ")");
    return Record;
  }
  Record.Add("optionAttributes", REPORT_VALUE::Hex(Entry.Attributes, 8));
  AddEntryFields(Record, Entry, Raw);
  // Entry's description, path and optional data are read by AddEntryFields, so it can be released
  // only after that call; the error returns above leave without a decoded entry.
  FreeBootEntry(&Entry);
  return Record;
}

// Adds the sections in report order. BootNext and BootCurrent have to be read before the option
// lists are built, because each boot option's record says whether they name it.
VOID AddBootOptionSections(REPORT_VALUE &Report, const std::vector<VARIABLE_ID> &Names) {
  ORDER_VARIABLE BootOrder = ReadOrder(u"BootOrder");
  ORDER_VARIABLE DriverOrder = ReadOrder(u"DriverOrder");
  std::optional<UINT16> BootNext, BootCurrent;
  Report.Add("BootOrder", OrderRecord(BootOrder));
  Report.Add("BootNext", SingleNumberRecord(u"BootNext", &BootNext));
  Report.Add("BootCurrent", SingleNumberRecord(u"BootCurrent", &BootCurrent));
  Report.Add("DriverOrder", OrderRecord(DriverOrder));
  REPORT_VALUE Orphans = REPORT_VALUE::List();
  Report.Add("bootOptions", OptionList(BOOT_ENTRY_KIND_BOOT, BootOrder, CollectNames(Names, u"Boot"), BootNext,
                                       BootCurrent, &Orphans));
  Report.Add("backupsWithoutOption", std::move(Orphans));
  // OptionList needs a place for orphans, but CollectNames gathers no backups for the "Driver"
  // prefix, so this list stays empty and is not reported.
  REPORT_VALUE None = REPORT_VALUE::List();
  Report.Add("driverOptions", OptionList(BOOT_ENTRY_KIND_DRIVER, DriverOrder, CollectNames(Names, u"Driver"),
                                         std::nullopt, std::nullopt, &None));
}

}  // namespace bootvars
