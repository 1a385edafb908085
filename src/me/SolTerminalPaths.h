/** @file
  The two constant device paths of the ME's serial-over-LAN device (PCI
  device 0x16 function 3 on the root bridge) as a VT100+ or a PC-ANSI
  terminal. They are handed out as they are and never freed.
**/
#pragma once

#include "platform/Uefi.h"

// The ME's serial-over-LAN UART: PCI device 0x16, function 3.
constexpr UINT8 SOL_PCI_DEVICE = 0x16;
constexpr UINT8 SOL_PCI_FUNCTION = 0x03;

EFI_DEVICE_PATH_PROTOCOL *SolTerminalPath(BOOLEAN Vt100Plus);
