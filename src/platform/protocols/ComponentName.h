/** @file
  The Component Name protocols (the older one and version 2): a driver's
  names for itself and for the controllers it manages. Both have the same
  members; they differ in the form of their language codes (ISO 639-2
  three-letter codes for the older one, RFC 4646 for version 2).
  Returned names belong to the driver and are not freed.
**/
#pragma once

#include "../ProtocolLookup.h"

struct EFI_COMPONENT_NAME2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME2_GET_DRIVER_NAME)(EFI_COMPONENT_NAME2_PROTOCOL *This,
                                                               const CHAR8 *Language, CHAR16 **DriverName);
// ChildHandle null asks for the controller's own name, a child handle for
// the name of that child.
typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME)(EFI_COMPONENT_NAME2_PROTOCOL *This,
                                                                   EFI_HANDLE ControllerHandle,
                                                                   EFI_HANDLE ChildHandle, const CHAR8 *Language,
                                                                   CHAR16 **ControllerName);

struct EFI_COMPONENT_NAME2_PROTOCOL {
  EFI_COMPONENT_NAME2_GET_DRIVER_NAME GetDriverName;
  EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME GetControllerName;
  // The languages the driver has names in, concatenated.
  const CHAR8 *SupportedLanguages;
};

// The older protocol: the same table.
struct EFI_COMPONENT_NAME_PROTOCOL : EFI_COMPONENT_NAME2_PROTOCOL {};
static_assert(sizeof(EFI_COMPONENT_NAME_PROTOCOL) == 3 * sizeof(VOID *));

inline constexpr EFI_GUID gEfiComponentName2ProtocolGuid = {
    0x6A7A5CFF, 0xE8D9, 0x4F70, {0xBA, 0xDA, 0x75, 0xAB, 0x30, 0x25, 0xCE, 0x14}};
inline constexpr EFI_GUID gEfiComponentNameProtocolGuid = {
    0x107A772C, 0xD5E1, 0x11D4, {0x9A, 0x46, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

BIND_PROTOCOL_GUID(EFI_COMPONENT_NAME2_PROTOCOL, gEfiComponentName2ProtocolGuid);
BIND_PROTOCOL_GUID(EFI_COMPONENT_NAME_PROTOCOL, gEfiComponentNameProtocolGuid);
