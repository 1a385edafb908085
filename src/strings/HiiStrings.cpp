/** @file
  Registering the driver's string package lists and looking strings up
  through the firmware's HII String protocol.
**/
#include "strings/HiiStrings.h"

#include "core/DriverState.h"
#include "strings/BestLanguage.h"
#include "strings/StringPackageList.h"

namespace {

constexpr UINTN END_PACKAGE_SIZE = sizeof(EFI_HII_PACKAGE_HEADER);
constexpr UINTN MAX_SIZE = ~static_cast<UINTN>(0);

constexpr CHAR8 ENGLISH[] = "en-US";

// The size of the assembled list, or 0 when it would be empty or too large
// for the header's 32-bit length.
UINTN AssembledListSize(const VOID *const *PackageLists) {
  UINTN Packages = 0;
  for (UINTN Index = 0; PackageLists[Index] != nullptr; Index++) {
    Packages += StringPackagesSize(static_cast<const UINT8 *>(PackageLists[Index]));
    if (Packages > 0xFFFFFFFFu) {
      return 0;
    }
  }
  if (Packages == 0) {
    return 0;
  }
  const UINTN Size = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + Packages + END_PACKAGE_SIZE;
  return Size > 0xFFFFFFFFu ? 0 : Size;
}

// Asks a size with an empty buffer, then fills a zeroed buffer of that size
// rounded up to whole characters, plus one zero character, so that the
// result is terminated within its block whatever the protocol wrote (an odd
// size included). Fetch(Buffer, &Size) is the protocol call.
template <typename T, typename F>
T *FetchSized(F Fetch) {
  UINTN Size = 0;
  if (Fetch(static_cast<T *>(nullptr), &Size) != EFI_BUFFER_TOO_SMALL || Size > MAX_SIZE - 2 * sizeof(T)) {
    return nullptr;
  }
  const UINTN Characters = (Size + sizeof(T) - 1) / sizeof(T) + 1;
  PoolPtr<T> Buffer(static_cast<T *>(AllocateZeroPool(Characters * sizeof(T))));
  if (!Buffer || EFI_ERROR(Fetch(Buffer.Get(), &Size))) {
    return nullptr;
  }
  return Buffer.Release();
}

}  // namespace

EFI_HII_HANDLE AddStringPackages(const EFI_GUID *Guid, EFI_HANDLE DeviceHandle, const VOID *const *PackageLists) {
  const UINTN Size = AssembledListSize(PackageLists);
  if (Size == 0 || gDriverState.HiiDatabase == nullptr) {
    return nullptr;
  }
  PoolPtr<UINT8> List(static_cast<UINT8 *>(AllocatePool(Size)));
  if (!List) {
    return nullptr;
  }
  auto *Header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.Get());
  CopyGuid(&Header->PackageListGuid, Guid);
  Header->PackageLength = static_cast<UINT32>(Size);
  UINT8 *Next = List.Get() + sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  for (UINTN Index = 0; PackageLists[Index] != nullptr; Index++) {
    Next = WriteStringPackages(static_cast<const UINT8 *>(PackageLists[Index]), Next);
  }
  WriteUnaligned32(Next, static_cast<UINT32>(END_PACKAGE_SIZE) | (static_cast<UINT32>(EFI_HII_PACKAGE_END) << 24));

  EFI_HII_HANDLE Handle = nullptr;
  if (EFI_ERROR(gDriverState.HiiDatabase->NewPackageList(gDriverState.HiiDatabase, Header, DeviceHandle, &Handle))) {
    return nullptr;
  }
  return Handle;
}

CHAR8 *GetSupportedLanguages(EFI_HII_HANDLE Handle) {
  if (gDriverState.HiiString == nullptr) {
    return nullptr;
  }
  return FetchSized<CHAR8>([Handle](CHAR8 *Buffer, UINTN *Size) {
    return gDriverState.HiiString->GetLanguages(gDriverState.HiiString, Handle, Buffer, Size);
  });
}

CHAR16 *GetStringInLanguage(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR8 *Language) {
  PoolPtr<CHAR8> Supported(GetSupportedLanguages(Handle));
  if (!Supported) {
    return nullptr;
  }
  // An absent PlatformLang counts as the empty tag; a present one need not
  // be terminated, so its size bounds it.
  PoolPtr<CHAR8> PlatformLang;
  UINTN PlatformLangSize = 0;
  ReadVariableToPool(u"PlatformLang", &gEfiGlobalVariableGuid, reinterpret_cast<VOID **>(PlatformLang.Out()),
                     &PlatformLangSize);
  const LANGUAGE_CANDIDATE Candidates[] = {
      {Language, MAX_SIZE},
      {PlatformLang.Get(), PlatformLangSize},
      {Supported.Get(), MAX_SIZE},
  };
  PoolPtr<CHAR8> Best(ChooseBestLanguage(Supported.Get(), Candidates, sizeof(Candidates) / sizeof(Candidates[0])));
  if (!Best) {
    return nullptr;
  }
  return FetchSized<CHAR16>([&](CHAR16 *Buffer, UINTN *Size) {
    return gDriverState.HiiString->GetString(gDriverState.HiiString, Best.Get(), Handle, StringId, Buffer, Size, nullptr);
  });
}

CHAR16 *GetLocalizedString(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId) {
  CHAR16 *String = GetStringInLanguage(Handle, StringId, nullptr);
  if (String == nullptr) {
    String = GetStringInLanguage(Handle, StringId, ENGLISH);
  }
  return String;
}
