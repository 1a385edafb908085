/** @file
  The removable-media default boot file: finding the volume under a device
  path whose "\EFI\BOOT\BOOTX64.EFI" is an x64 (or EFI byte code) UEFI
  application, and the PE header checks that decide it.
**/
#pragma once

#include "platform/Uefi.h"

inline constexpr const CHAR16 *DEFAULT_BOOT_FILE_NAME = u"\\EFI\\BOOT\\BOOTX64.EFI";

// Installed by other firmware drivers on file-system volumes that the
// default-file search passes over, unless the volume sits on USB.
inline constexpr EFI_GUID gSkipDefaultBootVolumeGuid = {
    0xE03FCEC9, 0xF871, 0x4CAE, {0xBB, 0xC3, 0x34, 0x6E, 0xE3, 0x20, 0x79, 0xF0}};

// What ReadDefaultFileHeaders reads: the DOS header, and the PE signature,
// file header and optional header (PE32+ with its data directories).
constexpr UINTN DOS_HEADER_SIZE = 64;
constexpr UINTN PE_HEADER_SIZE = 264;

// Offsets in the DOS header and in the PE header (from the PE signature).
constexpr UINTN DOS_SIGNATURE_OFFSET = 0x00;
constexpr UINTN DOS_PE_OFFSET_OFFSET = 0x3C;
constexpr UINTN PE_SIGNATURE_OFFSET = 0;
constexpr UINTN PE_MACHINE_OFFSET = 4;
constexpr UINTN PE_OPTIONAL_MAGIC_OFFSET = 24;
constexpr UINTN PE_SUBSYSTEM_OFFSET = 92;

constexpr UINT16 DOS_SIGNATURE = 0x5A4D;  // "MZ"
constexpr UINT32 PE_SIGNATURE = 0x00004550;  // "PE\0\0"
constexpr UINT16 PE32_MAGIC = 0x010B;
constexpr UINT16 PE32_PLUS_MAGIC = 0x020B;
constexpr UINT16 MACHINE_X64 = 0x8664;
constexpr UINT16 MACHINE_EBC = 0x0EBC;
constexpr UINT16 SUBSYSTEM_EFI_APPLICATION = 10;

// The first file-system volume under Path (its device path begins with
// Path's) whose default file qualifies; null when there is none. A
// removable medium is first made to report its current contents.
EFI_HANDLE FindDefaultBootFileHandle(const EFI_DEVICE_PATH_PROTOCOL *Path);

// Reads the default file's DOS header into DosHeader (64 bytes) and its PE
// header into PeHeader (264 bytes). SUCCESS when the DOS signature, the PE
// offset (inside the file), the PE signature and the optional header magic
// are right; the caller checks machine and subsystem. Else EFI_LOAD_ERROR,
// or the error of the file operation that failed.
EFI_STATUS ReadDefaultFileHeaders(EFI_HANDLE FileSystem, UINT8 *DosHeader, UINT8 *PeHeader);

// TRUE when the machine and subsystem of a PE header read by
// ReadDefaultFileHeaders make it a UEFI application this machine runs.
BOOLEAN IsBootableApplicationHeader(const UINT8 *PeHeader);
