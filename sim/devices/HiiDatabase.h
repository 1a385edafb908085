/** @file
  The firmware's HII database, for the string packages: NewPackageList
  parses and keeps a package list (string packages with every string block
  kind the HII format defines: SCSU and UCS-2 strings, their font and
  multiple-string forms, duplicates, skips, extended blocks, end), and the
  HII String protocol answers GetString and GetLanguages with the UEFI
  rules on sizes and statuses. Like the real database, it refuses a second
  list with the same package-list GUID and the same driver handle (a null
  handle included).

  The parser reads the layouts at their literal offsets (package list: GUID
  at 0, u32 length at 16, packages from 20; string package: u32 HdrSize at
  4, u32 StringInfoOffset at 8, u16 LanguageName at 44, the language tag
  from 46), so that it witnesses the bytes a driver registers.
**/
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/protocols/Hii.h"
#include "sim/Machine.h"

namespace sim {

struct HiiStringPackage {
  std::string Language;
  uint16_t LanguageName = 0;
  std::map<uint16_t, std::u16string> Strings;  // by string ID
};

struct HiiPackageList {
  EFI_GUID Guid{};
  EFI_HANDLE DriverHandle = nullptr;
  std::vector<HiiStringPackage> StringPackages;
  unsigned OtherPackages = 0;  // packages of other types, kept unread
};

// Parsers of untrusted bytes: nullopt when the bytes are not a valid
// package (list) within Size bytes.
std::optional<HiiStringPackage> ParseHiiStringPackage(const uint8_t *Package, size_t Size);
std::optional<HiiPackageList> ParseHiiPackageList(const uint8_t *List, size_t Size);

class HiiDatabase : public Device {
 public:
  void Install(Machine &M) override;

  // The lists registered in the current boot, in registration order.
  const std::vector<std::unique_ptr<HiiPackageList>> &Lists() const { return Lists_; }
  // The handle of the first list registered under Guid, or null.
  EFI_HII_HANDLE FindList(const EFI_GUID &Guid) const;
  // Registers a list as another driver would (the status NewPackageList gives).
  EFI_STATUS Register(const Bytes &List, EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle);

  const EFI_HII_DATABASE_PROTOCOL *Database() const { return &Database_.Protocol; }
  const EFI_HII_STRING_PROTOCOL *Strings() const { return &String_.Protocol; }

  // The HII String protocol's calls, made the way a firmware client makes
  // them (for tests of the model itself).
  EFI_STATUS GetString(const char *Language, EFI_HII_HANDLE List, EFI_STRING_ID Id, CHAR16 *String, UINTN *Size);
  EFI_STATUS GetLanguages(EFI_HII_HANDLE List, CHAR8 *Languages, UINTN *Size);

 private:
  struct DatabaseInstance {
    EFI_HII_DATABASE_PROTOCOL Protocol;
    HiiDatabase *Owner;
  };
  struct StringInstance {
    EFI_HII_STRING_PROTOCOL Protocol;
    HiiDatabase *Owner;
  };
  HiiPackageList *Find(EFI_HII_HANDLE Handle) const;
  EFI_STATUS Add(const uint8_t *List, EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle);

  static EFI_STATUS EFIAPI NewPackageList(const EFI_HII_DATABASE_PROTOCOL *This,
                                          const EFI_HII_PACKAGE_LIST_HEADER *PackageList, EFI_HANDLE DriverHandle,
                                          EFI_HII_HANDLE *Handle);
  static EFI_STATUS EFIAPI RemovePackageList(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle);
  static EFI_STATUS EFIAPI GetStringService(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language,
                                            EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId, CHAR16 *String,
                                            UINTN *StringSize, VOID **StringFontInfo);
  static EFI_STATUS EFIAPI GetLanguagesService(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                               CHAR8 *Languages, UINTN *LanguagesSize);

  Machine *Machine_ = nullptr;
  DatabaseInstance Database_{};
  StringInstance String_{};
  std::vector<std::unique_ptr<HiiPackageList>> Lists_;
};

}  // namespace sim
