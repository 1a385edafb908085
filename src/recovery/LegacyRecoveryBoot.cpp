/** @file
  Booting the MBR recovery disk through its BBS boot options.
**/
#include "recovery/LegacyRecoveryBoot.h"

#include "bootexec/BootOption.h"
#include "bootmodel/BootOrder.h"
#include "legacy/BbsDevicePaths.h"
#include "legacy/LegacyOption.h"
#include "platform/PathNodes.h"
#include "platform/protocols/PciIo.h"

constexpr UINT8 BBS_CLASS_MASS_STORAGE = 0x01;
constexpr UINT8 BBS_SUBCLASS_NVME = 0x08;

namespace {

struct BBS_VIEW {
  const BBS_TABLE *Table;
  UINT16 Count;
};

}  // namespace

static BOOLEAN EntryAtDiskController(const BBS_TABLE &Entry, const EFI_DEVICE_PATH_PROTOCOL *DiskPath) {
  return DevicePathAtPciLocation(DiskPath, Entry.Bus, Entry.Device, Entry.Function);
}

// A SATA disk is known by its port behind the controller, an NVMe disk by
// its controller alone.
struct DISK_KEY {
  const EFI_DEVICE_PATH_PROTOCOL *Path;
  const SATA_DEVICE_PATH *Sata;  // null for an NVMe disk
};

static BOOLEAN IsEntryOfDisk(const BBS_TABLE &Entry, const DISK_KEY &Disk) {
  if (Disk.Sata == nullptr) {
    return Entry.Class == BBS_CLASS_MASS_STORAGE && Entry.SubClass == BBS_SUBCLASS_NVME &&
           EntryAtDiskController(Entry, Disk.Path);
  }
  return (Entry.IBV1 & BBS_IBV1_SATA_PORT) != 0 && EntryAtDiskController(Entry, Disk.Path) &&
         (Entry.IBV1 & ~BBS_IBV1_SATA_PORT) == ReadUnaligned16(&Disk.Sata->HBAPortNumber) &&
         Entry.IBV2 == ReadUnaligned16(&Disk.Sata->PortMultiplierPortNumber);
}

static BOOLEAN FindDiskEntry(const BBS_VIEW &Bbs, const DISK_KEY &Disk, UINT16 *Index) {
  for (UINT16 Candidate = 0; Candidate < Bbs.Count; Candidate++) {
    if (IsEntryOfDisk(Bbs.Table[Candidate], Disk)) {
      *Index = Candidate;
      return TRUE;
    }
  }
  return FALSE;
}

// The first of the vendor's disk entries that the table holds.
static BOOLEAN FindVendorDiskEntry(const BBS_VIEW &Bbs, UINT16 *Index) {
  if (Bbs.Count <= BBS_FIRST_VENDOR_DISK_INDEX) {
    return FALSE;
  }
  *Index = BBS_FIRST_VENDOR_DISK_INDEX;
  return TRUE;
}

// The BBS index of the disk at DiskPath, by the first kind of node it has.
static BOOLEAN ChooseBbsIndex(const BBS_VIEW &Bbs, const EFI_DEVICE_PATH_PROTOCOL *DiskPath, UINT16 *Index) {
  DISK_KEY Disk = {DiskPath, nullptr};
  if (FindSataNode(DiskPath, &Disk.Sata) || FindNvmeNode(DiskPath, nullptr)) {
    return FindDiskEntry(Bbs, Disk, Index);
  }
  if (FindPathNode(DiskPath, HARDWARE_DEVICE_PATH, HW_VENDOR_DP) != nullptr) {
    return FindVendorDiskEntry(Bbs, Index);
  }
  return FALSE;
}

// A legacy option of the BBS entry Index: a BBS node first, and optional
// data that starts with the index.
static BOOLEAN IsOptionOfBbsIndex(const BOOT_ENTRY &Entry, UINT16 Index) {
  UINT16 Found = 0;
  return GetLegacyBbsIndex(&Entry, &Found) && Found == Index;
}

static VOID BootOptionsOfBbsIndex(UINT16 Index) {
  UINTN Count = 0;
  BOOT_ENTRY *Options = LoadBootOptions(&Count);
  for (UINTN Position = 0; Position < Count; Position++) {
    if (IsOptionOfBbsIndex(Options[Position], Index)) {
      BootOption(&Options[Position]);
    }
  }
  FreeBootEntryArray(Options, Count);
}

VOID LegacyBootRecoveryDisk(EFI_HANDLE Disk) {
  if (Disk == nullptr) {
    return;
  }
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = nullptr;
  if (EFI_ERROR(LocateProtocol(&LegacyBios))) {
    return;
  }
  UINT16 HddCount = 0;
  HDD_INFO *HddInfo = nullptr;
  BBS_VIEW Bbs = {nullptr, 0};
  BBS_TABLE *Table = nullptr;
  if (EFI_ERROR(LegacyBios->GetBbsInfo(LegacyBios, &HddCount, &HddInfo, &Bbs.Count, &Table))) {
    return;
  }
  Bbs.Table = Table;
  const EFI_DEVICE_PATH_PROTOCOL *DiskPath = DevicePathFromHandle(Disk);
  if (DiskPath == nullptr || GetDevicePathSize(DiskPath) == 0 || HddInfo == nullptr || Bbs.Table == nullptr) {
    return;
  }
  UINT16 Index = 0;
  if (ChooseBbsIndex(Bbs, DiskPath, &Index)) {
    BootOptionsOfBbsIndex(Index);
  }
}
