/** @file
  The compatibility support module's Legacy BIOS protocol: a BBS table and
  HDD info that a test builds entry by entry, the option-ROM members
  answering per PCI device, and LegacyBoot recording what it was handed.
  Strings the BBS entries point at are placed in the machine's memory below
  1 MiB with PlaceLegacyString.

  The table is the legacy BIOS's own memory: it is laid out afresh from the
  entries at every boot (with literal offsets of the 69-byte BBS entry, not
  from any header of the driver), and what a caller writes into it during
  the boot stays there until the next boot.
**/
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/protocols/LegacyBios.h"
#include "sim/Machine.h"

namespace sim {

// One BBS entry as the legacy BIOS fills it.
struct BbsEntry {
  UINT16 BootPriority = 0xFFFE;
  UINT32 Bus = 0;
  UINT32 Device = 0;
  UINT32 Function = 0;
  UINT8 Class = 0;
  UINT8 SubClass = 0;
  UINT16 MfgOffset = 0;
  UINT16 MfgSegment = 0;
  UINT16 DeviceType = 0;
  UINT16 StatusFlags = 0;
  UINT16 DescOffset = 0;
  UINT16 DescSegment = 0;
  UINT32 Ibv1 = 0;
  UINT32 Ibv2 = 0;

  // The 69 bytes of the entry.
  Bytes Image() const;
};

// One IDE/SATA channel of the HDD info: its PCI location (the rest zero).
struct HddChannel {
  UINT32 Bus = 0;
  UINT32 Device = 0;
  UINT32 Function = 0;
  UINT16 Status = 0;
};

struct RomCall {
  std::string Device;  // the handle's device path as text
  bool RomImageAsked = false;
  bool RomSizeAsked = false;
  bool FlagsGiven = false;
  UINTN FlagsIn = 0;  // *Flags as handed in, when given
  // InstallPciRom: which of its optional outputs the caller asked for.
  bool DiskRangeAsked = false;  // DiskStart or DiskEnd
  bool ShadowAsked = false;     // RomShadowAddress or ShadowedRomSize
  // InstallPciRom: the image handed in (*RomImage), as far as the pool
  // block holding it reaches; empty when none was.
  Bytes Image;
};

struct LegacyBootCall {
  std::vector<UINT16> Priorities;  // every entry's BootPriority at the call
  Bytes Path;                      // the BBS device path, end node included
  UINT32 LoadOptionsSize = 0;
  Bytes LoadOptions;
};

// The answer of an option-ROM member for one PCI function.
struct RomAnswer {
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Flags = 0;
};

class LegacyBios : public Device {
 public:
  LegacyBios();
  void Install(Machine &M) override;

  // The entries of the next boot's table; Add returns the new entry's index.
  std::vector<BbsEntry> Entries;
  std::vector<HddChannel> Hdds;
  UINT16 AddEntry(const BbsEntry &Entry);
  // BBS count reported instead of the number of entries: fewer hides the
  // last entries, more adds entries the legacy BIOS ignores (0xFFFF).
  std::optional<UINT16> ReportedCount;
  EFI_STATUS GetBbsInfoStatus = EFI_SUCCESS;
  EFI_STATUS LegacyBootStatus = EFI_DEVICE_ERROR;

  // CheckPciRom and InstallPciRom answer per PCI function, found by the
  // last Pci(Device,Function) node of the handle's path; a function with no
  // answer has no legacy ROM (EFI_UNSUPPORTED). An image that InstallPciRom
  // installs from the caller's pool is the legacy BIOS's from then on.
  std::map<std::pair<UINT8, UINT8>, RomAnswer> CheckPciRomAnswers;
  std::map<std::pair<UINT8, UINT8>, RomAnswer> InstallPciRomAnswers;
  std::vector<RomCall> CheckPciRomCalls;
  std::vector<RomCall> InstallPciRomCalls;
  std::vector<LegacyBootCall> LegacyBootCalls;
  unsigned GetBbsInfoCalls = 0;

  // This boot's table and its priorities as they are now.
  Bytes &Table() { return Table_; }
  std::vector<UINT16> Priorities() const;
  EFI_LEGACY_BIOS_PROTOCOL *Protocol() { return &Instance_.Protocol; }

 private:
  struct INSTANCE {
    EFI_LEGACY_BIOS_PROTOCOL Protocol;  // first: This leads back here
    LegacyBios *Owner;
  };
  static LegacyBios &Of(EFI_LEGACY_BIOS_PROTOCOL *This);
  static EFI_STATUS EFIAPI CheckPciRom(EFI_LEGACY_BIOS_PROTOCOL *This, EFI_HANDLE PciHandle, VOID **RomImage,
                                       UINTN *RomSize, UINTN *Flags);
  static EFI_STATUS EFIAPI InstallPciRom(EFI_LEGACY_BIOS_PROTOCOL *This, EFI_HANDLE PciHandle, VOID **RomImage,
                                         UINTN *Flags, UINT8 *DiskStart, UINT8 *DiskEnd, VOID **RomShadowAddress,
                                         UINT32 *ShadowedRomSize);
  static EFI_STATUS EFIAPI LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL *This, BBS_BBS_DEVICE_PATH *BootOption,
                                      UINT32 LoadOptionsSize, VOID *LoadOptions);
  static EFI_STATUS EFIAPI GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL *This, UINT16 *HddCount, HDD_INFO **HddInfo,
                                      UINT16 *BbsCount, BBS_TABLE **BbsTable);
  RomCall Describe(EFI_HANDLE Handle, VOID **RomImage, UINTN *RomSize, UINTN *Flags) const;
  std::optional<std::pair<UINT8, UINT8>> PciLocationOf(EFI_HANDLE Handle) const;

  INSTANCE Instance_{};
  Bytes Table_;
  Bytes HddTable_;
  Machine *Machine_ = nullptr;
};

// Writes Text (and a terminating 0 unless Terminate is false) into the
// machine's memory below 1 MiB at Segment:Offset; returns the physical
// address. Text that would reach past 1 MiB is a simulator error.
UINT32 PlaceLegacyString(Machine &M, UINT16 Segment, UINT16 Offset, std::string_view Text, bool Terminate = true);

}  // namespace sim
