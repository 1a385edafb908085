/** @file
  This board's device paths as the boot manager needs them: the consoles
  (USB and PS/2 keyboards, the panel, the serial terminal, the I2C touch
  panel), the controllers to connect early, and the SATA and LAN
  controllers. All are constants of the driver, valid for its whole life.
**/
#pragma once

#include "core/PlatformBootHooks.h"

// Paths copied into the record; each is exactly its record field's size.
const EFI_DEVICE_PATH_PROTOCOL *UsbKeyboardPath();     // UsbClass(0xFFFF,0xFFFF,3,1,1)
const EFI_DEVICE_PATH_PROTOCOL *Ps2KeyboardPath();     // PciRoot(0)/Pci(0x1F,0)/Acpi(PNP0303,0)
const EFI_DEVICE_PATH_PROTOCOL *PanelOutputPath();     // PciRoot(0)/Pci(2,0)/AcpiAdr(0x80013400)
const EFI_DEVICE_PATH_PROTOCOL *SerialTerminalPath();  // .../Acpi(PNP0501,0)/Uart(115200,8,N,1)/VenPcAnsi()

// Paths the record points at.
const EFI_DEVICE_PATH_PROTOCOL *SataControllerPath();  // PciRoot(0)/Pci(0x17,0)
const EFI_DEVICE_PATH_PROTOCOL *LanControllerPath();   // PciRoot(0)/Pci(0x1F,6)

// Console inputs of the console table that the console-input hook edits.
const EFI_DEVICE_PATH_PROTOCOL *Ps2KeyboardSecondPath();  // PciRoot(0)/Pci(0x1F,0)/Acpi(PNP0303,1)
const EFI_DEVICE_PATH_PROTOCOL *TouchPanelPath();         // the ATML2952 panel behind I2C INT33C2

// Tables ended by an entry with a null path.
const PLATFORM_DEVICE_ENTRY *ConsoleDeviceTable();
const PLATFORM_DEVICE_ENTRY *EarlyConnectTable();
