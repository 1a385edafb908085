/** @file
  The HII database model: package-list and string-block parsing, the
  database's NewPackageList and the HII String protocol's lookups.
**/
#include "sim/devices/HiiDatabase.h"

#include <cctype>
#include <cstring>

namespace sim {

namespace {

// Package list header: GUID (16), u32 total length; packages follow.
constexpr size_t LIST_HEADER_SIZE = 20;
// One u32: the package's length, header included, in the low 24 bits and its type in the high 8.
constexpr size_t PACKAGE_HEADER_SIZE = 4;
constexpr uint8_t PACKAGE_TYPE_STRINGS = 0x04;
constexpr uint8_t PACKAGE_TYPE_END = 0xDF;
// String package header: u32 HdrSize at 4, u32 StringInfoOffset at 8,
// CHAR16 LanguageWindow[16] at 12, u16 LanguageName at 44, tag from 46.
constexpr size_t STRING_HDR_SIZE_OFFSET = 4;
constexpr size_t STRING_INFO_OFFSET_OFFSET = 8;
constexpr size_t LANGUAGE_NAME_OFFSET = 44;
// The language tag is a null-terminated ASCII string that runs at most to the end of the header.
constexpr size_t LANGUAGE_OFFSET = 46;

// String block types.
enum : uint8_t {
  SIBT_END = 0x00,
  SIBT_STRING_SCSU = 0x10,
  SIBT_STRING_SCSU_FONT = 0x11,
  SIBT_STRINGS_SCSU = 0x12,
  SIBT_STRINGS_SCSU_FONT = 0x13,
  SIBT_STRING_UCS2 = 0x14,
  SIBT_STRING_UCS2_FONT = 0x15,
  SIBT_STRINGS_UCS2 = 0x16,
  SIBT_STRINGS_UCS2_FONT = 0x17,
  SIBT_DUPLICATE = 0x20,
  SIBT_SKIP2 = 0x21,
  SIBT_SKIP1 = 0x22,
  SIBT_EXT1 = 0x30,
  SIBT_EXT2 = 0x31,
  SIBT_EXT4 = 0x32,
};

// Reads byte by byte, so P needs no alignment: 34 12 gives 0x1234. The caller checks that the
// bytes are there.
uint16_t Le16(const uint8_t *P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
uint32_t Le32(const uint8_t *P) { return Le16(P) | (static_cast<uint32_t>(Le16(P + 2)) << 16); }

// A bounded reader over the string blocks of one package.
class BlockReader {
 public:
  // Keeps a pointer to the caller's bytes, which must outlive the reader.
  BlockReader(const uint8_t *Data, size_t Size) : Data_(Data), Size_(Size) {}
  // Offset_ never passes Size_, so the subtraction cannot wrap, while Offset_ + Bytes could for a
  // huge count. A read that fails this test changes neither the offset nor the value.
  bool Has(size_t Bytes) const { return Size_ - Offset_ >= Bytes; }
  bool U8(uint8_t &Value) {
    if (!Has(1)) return false;
    Value = Data_[Offset_++];
    return true;
  }
  bool U16(uint16_t &Value) {
    if (!Has(2)) return false;
    Value = Le16(Data_ + Offset_);
    Offset_ += 2;
    return true;
  }
  bool U32(uint32_t &Value) {
    if (!Has(4)) return false;
    Value = Le32(Data_ + Offset_);
    Offset_ += 4;
    return true;
  }
  bool Skip(size_t Bytes) {
    if (!Has(Bytes)) return false;
    Offset_ += Bytes;
    return true;
  }
  // An 8-bit string up to its null; its characters are taken as they are
  // (the SCSU single-byte mode of the Latin-1 range).
  bool Scsu(std::u16string &Text) {
    Text.clear();
    for (uint8_t Char = 0; U8(Char);) {
      if (Char == 0) return true;
      Text.push_back(Char);
    }
    return false;
  }
  // Same as Scsu with 16-bit characters. Data that ends before the null, even in the middle of a
  // character, gives false.
  bool Ucs2(std::u16string &Text) {
    Text.clear();
    for (uint16_t Char = 0; U16(Char);) {
      if (Char == 0) return true;
      Text.push_back(Char);
    }
    return false;
  }

 private:
  const uint8_t *Data_;
  size_t Size_;
  size_t Offset_ = 0;
};

// Numbers strings as the blocks define them, from string ID 1.
class StringNumbering {
 public:
  explicit StringNumbering(HiiStringPackage &Package) : Package_(Package) {}
  bool Add(std::u16string Text) {
    // IDs have 16 bits, but Next_ has 32 so that it can stand at 0x10000 once ID 0xFFFF is used.
    // Without this test the cast would wrap and store the string under ID 0.
    if (Next_ > 0xFFFF) return false;
    Package_.Strings[static_cast<uint16_t>(Next_++)] = std::move(Text);
    return true;
  }
  bool Skip(uint32_t Count) {
    // Leaves a gap: with Next_ at 5, skipping 3 gives the next string ID 8, and IDs 5 to 7 are
    // absent from the map. A skip may end right after ID 0xFFFF but not beyond it.
    Next_ += Count;
    return Next_ <= 0x10000;
  }
  // The new ID gets its own copy of the text. If Of is not defined so far, the block still uses up
  // one ID, so the strings after it keep their numbers.
  bool Duplicate(uint16_t Of) {
    auto Found = Package_.Strings.find(Of);
    if (Found == Package_.Strings.end()) {
      return Skip(1);
    }
    return Add(Found->second);
  }

 private:
  HiiStringPackage &Package_;
  uint32_t Next_ = 1;
};

// Count strings of one kind, each read by Read.
template <typename F>
bool ReadStrings(uint32_t Count, StringNumbering &Numbers, F Read) {
  std::u16string Text;
  // Stops at the first string that is cut short or has no ID left. A Count of 0 succeeds and reads
  // nothing.
  for (uint32_t Index = 0; Index < Count; Index++) {
    if (!Read(Text) || !Numbers.Add(Text)) return false;
  }
  return true;
}

// An extended block: its type byte, then its length (of the whole block)
// in LengthBytes bytes.
bool SkipExtended(BlockReader &Blocks, size_t LengthBytes) {
  uint8_t Type2 = 0;
  uint32_t Length = 0;
  if (!Blocks.U8(Type2)) return false;
  if (LengthBytes == 1) {
    uint8_t Short = 0;
    if (!Blocks.U8(Short)) return false;
    Length = Short;
  } else if (LengthBytes == 2) {
    uint16_t Medium = 0;
    if (!Blocks.U16(Medium)) return false;
    Length = Medium;
  } else if (!Blocks.U32(Length)) {
    return false;
  }
  // The block type, which ParseBlocks has already read, the second type byte and the length field:
  // 3, 4 or 6 bytes for a length of 1, 2 or 4 bytes.
  const size_t Header = 2 + LengthBytes;
  // The length counts from the block type, so what has been read is taken off: a length of 10 in
  // an EXT2 block leaves 6 bytes to skip. A length below the header is refused, since the
  // subtraction would wrap.
  return Length >= Header && Blocks.Skip(Length - Header);
}

// Succeeds only on reaching an end block; what follows that block is not looked at. On failure
// Package may hold some of the strings, so the caller must drop it.
bool ParseBlocks(BlockReader &Blocks, HiiStringPackage &Package) {
  StringNumbering Numbers(Package);
  auto Scsu = [&](std::u16string &Text) { return Blocks.Scsu(Text); };
  auto Ucs2 = [&](std::u16string &Text) { return Blocks.Ucs2(Text); };
  for (;;) {
    uint8_t Type = 0;
    uint8_t Font = 0;
    uint16_t Count = 0;
    uint8_t Small = 0;
    if (!Blocks.U8(Type)) return false;  // no end block
    bool Ok = true;
    switch (Type) {
      case SIBT_END:
        return true;
      case SIBT_STRING_SCSU_FONT:
        // The font byte is read only to get past it. If it is missing, Ok is false and the shared
        // case below reads nothing more.
        Ok = Blocks.U8(Font);
        [[fallthrough]];
      case SIBT_STRING_SCSU:
        Ok = Ok && ReadStrings(1, Numbers, Scsu);
        break;
      case SIBT_STRINGS_SCSU_FONT:
        Ok = Blocks.U8(Font);
        [[fallthrough]];
      case SIBT_STRINGS_SCSU:
        // Here Count is the number of null-terminated strings that follow, each taking the next
        // ID.
        Ok = Ok && Blocks.U16(Count) && ReadStrings(Count, Numbers, Scsu);
        break;
      case SIBT_STRING_UCS2_FONT:
        Ok = Blocks.U8(Font);
        [[fallthrough]];
      case SIBT_STRING_UCS2:
        Ok = Ok && ReadStrings(1, Numbers, Ucs2);
        break;
      case SIBT_STRINGS_UCS2_FONT:
        Ok = Blocks.U8(Font);
        [[fallthrough]];
      case SIBT_STRINGS_UCS2:
        Ok = Ok && Blocks.U16(Count) && ReadStrings(Count, Numbers, Ucs2);
        break;
      case SIBT_DUPLICATE:
        // Here Count holds the ID of the string to repeat, not a number of strings.
        Ok = Blocks.U16(Count) && Numbers.Duplicate(Count);
        break;
      case SIBT_SKIP2:
        Ok = Blocks.U16(Count) && Numbers.Skip(Count);
        break;
      case SIBT_SKIP1:
        Ok = Blocks.U8(Small) && Numbers.Skip(Small);
        break;
      case SIBT_EXT1:
        // Extended blocks define no strings and use up no IDs.
        Ok = SkipExtended(Blocks, 1);
        break;
      case SIBT_EXT2:
        Ok = SkipExtended(Blocks, 2);
        break;
      case SIBT_EXT4:
        Ok = SkipExtended(Blocks, 4);
        break;
      default:
        // The length of an unknown block can't be known, so there is no way to find the next one.
        return false;
    }
    if (!Ok) return false;
  }
}

// Compares whole tags without regard to case: "en-us" equals "en-US", but "en" does not match
// "en-US".
bool SameLanguage(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t Index = 0; Index < A.size(); Index++) {
    // The casts matter: tolower is undefined for negative values other than EOF, which a plain
    // char above 0x7F may be.
    if (std::tolower(static_cast<unsigned char>(A[Index])) != std::tolower(static_cast<unsigned char>(B[Index]))) {
      return false;
    }
  }
  return true;
}

// Members the model leaves out answer EFI_UNSUPPORTED and are listed by
// Machine::UnsupportedCalls(), as the service tables' are.
template <const char *Name, typename... Args>
EFI_STATUS EFIAPI Unsupported(Args...) {
  // Name is a template argument and not a parameter, so each instance is a plain function that
  // fits its protocol member. Args follow from that member's type.
  Machine::Current().RecordUnsupported(Name);
  return EFI_UNSUPPORTED;
}
// Named arrays because a string literal can't be a template argument.
constexpr char UPDATE_PACKAGE_LIST[] = "HiiDatabase.UpdatePackageList";
constexpr char LIST_PACKAGE_LISTS[] = "HiiDatabase.ListPackageLists";
constexpr char EXPORT_PACKAGE_LISTS[] = "HiiDatabase.ExportPackageLists";
constexpr char GET_PACKAGE_LIST_HANDLE[] = "HiiDatabase.GetPackageListHandle";
constexpr char NEW_STRING[] = "HiiString.NewString";
constexpr char SET_STRING[] = "HiiString.SetString";
constexpr char GET_SECONDARY_LANGUAGES[] = "HiiString.GetSecondaryLanguages";

}  // namespace

// Package points at the package header, and Size is the package's own length. All offsets in the
// header count from there. A malformed package gives nullopt, never a partial result.
std::optional<HiiStringPackage> ParseHiiStringPackage(const uint8_t *Package, size_t Size) {
  // 47 bytes reach through the first byte of the tag, so the fixed fields read below lie within
  // the package.
  if (Size < LANGUAGE_OFFSET + 1) return std::nullopt;
  const uint32_t HdrSize = Le32(Package + STRING_HDR_SIZE_OFFSET);
  const uint32_t StringInfoOffset = Le32(Package + STRING_INFO_OFFSET_OFFSET);
  // The header must have room for a tag and the blocks must start after it, inside the package. An
  // offset equal to Size passes here but fails later, as no end block is left.
  if (HdrSize <= LANGUAGE_OFFSET || HdrSize > Size || StringInfoOffset < HdrSize || StringInfoOffset > Size) {
    return std::nullopt;
  }
  const auto *Tag = reinterpret_cast<const char *>(Package + LANGUAGE_OFFSET);
  const size_t TagRoom = HdrSize - LANGUAGE_OFFSET;
  const size_t TagLength = strnlen(Tag, TagRoom);
  // A TagLength equal to TagRoom means no null inside the header. With HdrSize 52 the room is 6,
  // which just holds "en-US" and its null. An empty tag is refused too.
  if (TagLength == TagRoom || TagLength == 0) return std::nullopt;

  HiiStringPackage Parsed;
  Parsed.Language.assign(Tag, TagLength);
  Parsed.LanguageName = Le16(Package + LANGUAGE_NAME_OFFSET);
  BlockReader Blocks(Package + StringInfoOffset, Size - StringInfoOffset);
  if (!ParseBlocks(Blocks, Parsed)) return std::nullopt;
  return Parsed;
}

// Copies everything it keeps, so List may be freed afterwards. One malformed package rejects the
// whole list.
std::optional<HiiPackageList> ParseHiiPackageList(const uint8_t *List, size_t Size) {
  if (Size < LIST_HEADER_SIZE) return std::nullopt;
  // The list's own length bounds the walk from here on; bytes of the buffer beyond it are ignored.
  const uint32_t Length = Le32(List + 16);
  if (Length < LIST_HEADER_SIZE || Length > Size) return std::nullopt;
  HiiPackageList Parsed;
  std::memcpy(&Parsed.Guid, List, sizeof(EFI_GUID));
  for (size_t Offset = LIST_HEADER_SIZE;;) {
    if (Length - Offset < PACKAGE_HEADER_SIZE) return std::nullopt;  // no end package
    // A header of 0x04000034, for example, is a string package (type 4) of 0x34 = 52 bytes.
    const uint32_t Header = Le32(List + Offset);
    const uint32_t PackageSize = Header & 0xFFFFFF;
    const uint8_t Type = static_cast<uint8_t>(Header >> 24);
    // The lower bound makes each round advance, so the loop ends. The upper bound keeps Offset
    // within Length, so Length - Offset cannot wrap in the next round.
    if (PackageSize < PACKAGE_HEADER_SIZE || PackageSize > Length - Offset) return std::nullopt;
    if (Type == PACKAGE_TYPE_END) return Parsed;
    if (Type == PACKAGE_TYPE_STRINGS) {
      std::optional<HiiStringPackage> Strings = ParseHiiStringPackage(List + Offset, PackageSize);
      if (!Strings) return std::nullopt;
      Parsed.StringPackages.push_back(std::move(*Strings));
    } else {
      Parsed.OtherPackages++;
    }
    Offset += PackageSize;
  }
}

// Starts a boot with an empty database: lists from before are freed, and their handles are no
// longer valid.
void HiiDatabase::Install(Machine &M) {
  Machine_ = &M;
  Lists_.clear();
  Database_ = {};
  // The services find their database through Owner, as they get only the protocol pointer. It must
  // be set again after the reset above.
  Database_.Owner = this;
  Database_.Protocol.NewPackageList = NewPackageList;
  Database_.Protocol.RemovePackageList = RemovePackageList;
  Database_.Protocol.UpdatePackageList = Unsupported<UPDATE_PACKAGE_LIST>;
  Database_.Protocol.ListPackageLists = Unsupported<LIST_PACKAGE_LISTS>;
  Database_.Protocol.ExportPackageLists = Unsupported<EXPORT_PACKAGE_LISTS>;
  Database_.Protocol.GetPackageListHandle = Unsupported<GET_PACKAGE_LIST_HANDLE>;
  String_ = {};
  String_.Owner = this;
  String_.Protocol.GetString = GetStringService;
  String_.Protocol.GetLanguages = GetLanguagesService;
  String_.Protocol.NewString = Unsupported<NEW_STRING>;
  String_.Protocol.SetString = Unsupported<SET_STRING>;
  String_.Protocol.GetSecondaryLanguages = Unsupported<GET_SECONDARY_LANGUAGES>;
  // Both protocols go on one handle.
  EFI_HANDLE Handle = M.InstallProtocol(M.CreateHandle("HiiDatabase"), gEfiHiiDatabaseProtocolGuid, &Database_.Protocol);
  M.InstallProtocol(Handle, gEfiHiiStringProtocolGuid, &String_.Protocol);
}

// A handle is the address of its list. It is only compared and not dereferenced, so a removed or
// invented handle gives null.
HiiPackageList *HiiDatabase::Find(EFI_HII_HANDLE Handle) const {
  for (const auto &List : Lists_) {
    if (List.get() == Handle) return List.get();
  }
  return nullptr;
}

// Takes the first list with this GUID, whichever driver registered it, or null.
EFI_HII_HANDLE HiiDatabase::FindList(const EFI_GUID &Guid) const {
  for (const auto &List : Lists_) {
    if (std::memcmp(&List->Guid, &Guid, sizeof Guid) == 0) return List.get();
  }
  return nullptr;
}

EFI_STATUS HiiDatabase::Add(const uint8_t *Image, EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
  if (Image == nullptr || Handle == nullptr) return EFI_INVALID_PARAMETER;
  // The database trusts the length in the list's header, as firmware does.
  std::optional<HiiPackageList> Parsed = ParseHiiPackageList(Image, Le32(Image + 16));
  if (!Parsed) return EFI_INVALID_PARAMETER;
  // A GUID may be registered once per driver handle; another driver may use the same GUID. On any
  // failure *Handle is left unchanged.
  for (const auto &List : Lists_) {
    if (std::memcmp(&List->Guid, &Parsed->Guid, sizeof(EFI_GUID)) == 0 && List->DriverHandle == DriverHandle) {
      return EFI_INVALID_PARAMETER;
    }
  }
  Parsed->DriverHandle = DriverHandle;
  // Each list has its own allocation because its address is the handle: it must stay put when the
  // vector grows or another list is removed.
  Lists_.push_back(std::make_unique<HiiPackageList>(std::move(*Parsed)));
  *Handle = Lists_.back().get();
  return EFI_SUCCESS;
}

// Unlike NewPackageList, this knows how many bytes there are, so it checks the list's stated
// length against them before Add relies on it.
EFI_STATUS HiiDatabase::Register(const Bytes &List, EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
  if (List.size() < LIST_HEADER_SIZE || Le32(List.data() + 16) > List.size()) return EFI_INVALID_PARAMETER;
  return Add(List.data(), DriverHandle, Handle);
}

EFI_STATUS EFIAPI HiiDatabase::NewPackageList(const EFI_HII_DATABASE_PROTOCOL *This,
                                              const EFI_HII_PACKAGE_LIST_HEADER *PackageList,
                                              EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
  auto &Self = *reinterpret_cast<const DatabaseInstance *>(This)->Owner;
  const EFI_STATUS Status = Self.Add(reinterpret_cast<const uint8_t *>(PackageList), DriverHandle, Handle);
  Self.Machine_->Record("HiiDatabase.NewPackageList", PackageList == nullptr ? "null" : GuidText(PackageList->PackageListGuid));
  return Status;
}

EFI_STATUS EFIAPI HiiDatabase::RemovePackageList(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle) {
  auto &Self = *reinterpret_cast<const DatabaseInstance *>(This)->Owner;
  Self.Machine_->Record("HiiDatabase.RemovePackageList");
  for (auto It = Self.Lists_.begin(); It != Self.Lists_.end(); ++It) {
    if (It->get() == Handle) {
      // Frees the list, so the handle must not be used as a pointer after this.
      Self.Lists_.erase(It);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS HiiDatabase::GetString(const char *Language, EFI_HII_HANDLE Handle, EFI_STRING_ID Id, CHAR16 *String,
                                  UINTN *Size) {
  // A null String is allowed only with a size of 0, the usual way to ask for the size. ID 0 is
  // refused since numbering starts at 1.
  if (Language == nullptr || Size == nullptr || Id == 0 || (String == nullptr && *Size != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  const HiiPackageList *List = Find(Handle);
  if (List == nullptr) return EFI_NOT_FOUND;
  const std::u16string *Text = nullptr;
  bool ElsewhereToo = false;
  // A package in the wanted language ends the search. One in another language that has the ID is
  // only noted, to choose the error below.
  for (const HiiStringPackage &Package : List->StringPackages) {
    auto Found = Package.Strings.find(Id);
    if (Found == Package.Strings.end()) continue;
    if (SameLanguage(Package.Language, Language)) {
      Text = &Found->second;
      break;
    }
    ElsewhereToo = true;
  }
  if (Text == nullptr) {
    // The string exists, but not in this language: EFI_INVALID_LANGUAGE.
    return ElsewhereToo ? EFI_INVALID_LANGUAGE : EFI_NOT_FOUND;
  }
  // In bytes with the null: "Boot" needs 10. Both a short buffer and a success report this size.
  const UINTN Needed = (Text->size() + 1) * sizeof(CHAR16);
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(String, Text->c_str(), Needed);
  *Size = Needed;
  return EFI_SUCCESS;
}

// Joins the tags of the string packages in list order: "en-US" and "fr-FR" give "en-US;fr-FR",
// which needs 12 bytes with its null. A list without string packages gives an empty string of 1
// byte.
EFI_STATUS HiiDatabase::GetLanguages(EFI_HII_HANDLE Handle, CHAR8 *Languages, UINTN *Size) {
  if (Size == nullptr || (Languages == nullptr && *Size != 0)) return EFI_INVALID_PARAMETER;
  const HiiPackageList *List = Find(Handle);
  if (List == nullptr) return EFI_NOT_FOUND;
  std::string All;
  for (const HiiStringPackage &Package : List->StringPackages) {
    if (!All.empty()) All += ';';
    All += Package.Language;
  }
  const UINTN Needed = All.size() + 1;
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Languages, All.c_str(), Needed);
  *Size = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HiiDatabase::GetStringService(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language,
                                                EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId, CHAR16 *String,
                                                UINTN *StringSize, VOID **StringFontInfo) {
  auto &Self = *reinterpret_cast<const StringInstance *>(This)->Owner;
  // Recorded before the lookup, so the entry shows the size the caller passed in and not the one
  // written back.
  Self.Machine_->Record("HiiString.GetString", std::string(Language == nullptr ? "null" : Language) + " " +
                                                   std::to_string(StringId) + " size " +
                                                   (StringSize == nullptr ? "null" : std::to_string(*StringSize)));
  // The model keeps no fonts, so the caller gets null, also when the lookup then fails.
  if (StringFontInfo != nullptr) *StringFontInfo = nullptr;
  return Self.GetString(Language, PackageList, StringId, String, StringSize);
}

EFI_STATUS EFIAPI HiiDatabase::GetLanguagesService(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                                   CHAR8 *Languages, UINTN *LanguagesSize) {
  auto &Self = *reinterpret_cast<const StringInstance *>(This)->Owner;
  Self.Machine_->Record("HiiString.GetLanguages");
  return Self.GetLanguages(PackageList, Languages, LanguagesSize);
}

}  // namespace sim
