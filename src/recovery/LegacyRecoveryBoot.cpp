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

static BOOLEAN FindSataEntry(const BBS_VIEW &Bbs, const EFI_DEVICE_PATH_PROTOCOL *DiskPath,
                             const SATA_DEVICE_PATH *Sata, UINT16 *Index) {
  for (UINT16 Candidate = 0; Candidate < Bbs.Count; Candidate++) {
    const BBS_TABLE &Entry = Bbs.Table[Candidate];
    if ((Entry.IBV1 & BBS_IBV1_SATA_PORT) != 0 && EntryAtDiskController(Entry, DiskPath) &&
        (Entry.IBV1 & ~BBS_IBV1_SATA_PORT) == ReadUnaligned16(&Sata->HBAPortNumber) &&
        Entry.IBV2 == ReadUnaligned16(&Sata->PortMultiplierPortNumber)) {
      *Index = Candidate;
      return TRUE;
    }
  }
  return FALSE;
}

static BOOLEAN FindNvmeEntry(const BBS_VIEW &Bbs, const EFI_DEVICE_PATH_PROTOCOL *DiskPath, UINT16 *Index) {
  for (UINT16 Candidate = 0; Candidate < Bbs.Count; Candidate++) {
    const BBS_TABLE &Entry = Bbs.Table[Candidate];
    if (Entry.Class == BBS_CLASS_MASS_STORAGE && Entry.SubClass == BBS_SUBCLASS_NVME &&
        EntryAtDiskController(Entry, DiskPath)) {
      *Index = Candidate;
      return TRUE;
    }
  }
  return FALSE;
}

static BOOLEAN FindVendorDiskEntry(const BBS_VIEW &Bbs, UINT16 *Index) {
  for (UINT16 Candidate = BBS_FIRST_VENDOR_DISK_INDEX; Candidate <= BBS_LAST_VENDOR_DISK_INDEX; Candidate++) {
    if (Candidate < Bbs.Count) {
      *Index = Candidate;
      return TRUE;
    }
  }
  return FALSE;
}

// The BBS index of the disk at DiskPath, by the first kind of node it has.
static BOOLEAN ChooseBbsIndex(const BBS_VIEW &Bbs, const EFI_DEVICE_PATH_PROTOCOL *DiskPath, UINT16 *Index) {
  const SATA_DEVICE_PATH *Sata = nullptr;
  if (FindSataNode(DiskPath, &Sata)) {
    return FindSataEntry(Bbs, DiskPath, Sata, Index);
  }
  if (FindNvmeNode(DiskPath, nullptr)) {
    return FindNvmeEntry(Bbs, DiskPath, Index);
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
  if (Options != nullptr) {
    FreeBootEntryArray(Options, Count);
  }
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
