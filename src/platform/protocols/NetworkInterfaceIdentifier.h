/** @file
  The Network Interface Identifier protocol (version 3.1): what a network
  adapter's UNDI driver publishes on the adapter's interface handle to say
  which kind of network interface it is and where its entry point lies.
**/
#pragma once

#include "../ProtocolLookup.h"

enum EFI_NETWORK_INTERFACE_TYPE : UINT8 { EfiNetworkInterfaceUndi = 1 };

struct EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL {
  UINT64 Revision;
  UINT64 Id;         // address of the UNDI entry structure
  UINT64 ImageAddr;  // address of the UNDI image, 0 when not relocatable
  UINT32 ImageSize;
  CHAR8 StringId[4];  // "UNDI"
  UINT8 Type;         // EFI_NETWORK_INTERFACE_TYPE
  UINT8 MajorVer;
  UINT8 MinorVer;
  BOOLEAN Ipv6Supported;
  UINT16 IfNum;  // interface number of the adapter
};
static_assert(offsetof(EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL, StringId) == 28);
static_assert(sizeof(EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL) == 40);

constexpr UINT64 EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL_REVISION = 0x00010000;

// 1ACED566-76ED-4218-BC81-767F1F977A89
inline constexpr EFI_GUID gEfiNetworkInterfaceIdentifierProtocolGuid31 = {
    0x1ACED566, 0x76ED, 0x4218, {0xBC, 0x81, 0x76, 0x7F, 0x1F, 0x97, 0x7A, 0x89}};

BIND_PROTOCOL_GUID(EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL, gEfiNetworkInterfaceIdentifierProtocolGuid31);
