/** @file
  The driver's texts in the HII database: registering carried string
  package lists under a package-list GUID, and fetching one string in the
  language the platform is set to, with English as the fallback.
**/
#pragma once

#include "platform/Uefi.h"

// Expands the carried string lists (PackageLists: null-terminated, each
// built by BuildStringPackageList, see StringPackageList.h) into one HII
// package list under Guid (header, the packages, the end package) and
// registers it with DeviceHandle (may be null). The assembled list is freed
// after the call. Returns the new HII handle, or null when there was nothing
// to register, no memory, no HII database, or the database refused it.
EFI_HII_HANDLE AddStringPackages(const EFI_GUID *Guid, EFI_HANDLE DeviceHandle, const VOID *const *PackageLists);

// String StringId of the list in the platform's language, else in "en-US".
// A new pool copy (the caller frees it), or null.
CHAR16 *GetLocalizedString(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId);

// String StringId in the best language of the list for Language (optional),
// then the platform language ("PlatformLang"), then the list's first
// language. A new pool copy (the caller frees it), or null when no language
// fits or the HII String protocol has no such string.
CHAR16 *GetStringInLanguage(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR8 *Language);

// The list's languages as the HII String protocol reports them (ASCII,
// ';'-separated, null-terminated): a new pool copy, or null.
CHAR8 *GetSupportedLanguages(EFI_HII_HANDLE Handle);
