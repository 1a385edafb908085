/** @file
  The Legacy BIOS protocol of the compatibility support module.
**/
#include "sim/devices/LegacyBios.h"

#include <cstring>

namespace sim {

namespace {

// The BBS entry as the legacy BIOS lays it out: 69 bytes, packed.
constexpr size_t BBS_ENTRY_SIZE = 69;
// Packed offsets: each field starts where the one before ends, except for two gaps, bytes 24 to 27
// and 32 to 60, that have no name here. Ibv2 at 65 takes 4 bytes and so ends the entry at 69.
constexpr size_t BBS_PRIORITY = 0;
constexpr size_t BBS_BUS = 2;
constexpr size_t BBS_DEVICE = 6;
constexpr size_t BBS_FUNCTION = 10;
constexpr size_t BBS_CLASS = 14;
constexpr size_t BBS_SUBCLASS = 15;
constexpr size_t BBS_MFG_OFFSET = 16;
constexpr size_t BBS_MFG_SEGMENT = 18;
constexpr size_t BBS_DEVICE_TYPE = 20;
constexpr size_t BBS_STATUS_FLAGS = 22;
constexpr size_t BBS_DESC_OFFSET = 28;
constexpr size_t BBS_DESC_SEGMENT = 30;
constexpr size_t BBS_IBV1 = 61;
constexpr size_t BBS_IBV2 = 65;

// One channel of the HDD info: status, PCI location, I/O bases, IRQ and
// the two IDENTIFY blocks, 1045 bytes packed.
constexpr size_t HDD_ENTRY_SIZE = 1045;

// The type of Value sets how many bytes are written, so a field must be declared with its exact
// width. memcpy is used because packed offsets such as 61 are not aligned. The caller keeps Offset
// + sizeof(T) within Image.
template <typename T>
void Put(Bytes &Image, size_t Offset, T Value) {
  std::memcpy(Image.data() + Offset, &Value, sizeof(T));
}

UINT16 Get16(const Bytes &Image, size_t Offset) {
  UINT16 Value;
  std::memcpy(&Value, Image.data() + Offset, sizeof(Value));
  return Value;
}

}  // namespace

Bytes BbsEntry::Image() const {
  // Zero-filled first, so that the bytes no field covers read as 0.
  Bytes Image(BBS_ENTRY_SIZE, 0);
  Put(Image, BBS_PRIORITY, BootPriority);
  Put(Image, BBS_BUS, Bus);
  Put(Image, BBS_DEVICE, Device);
  Put(Image, BBS_FUNCTION, Function);
  Put(Image, BBS_CLASS, Class);
  Put(Image, BBS_SUBCLASS, SubClass);
  Put(Image, BBS_MFG_OFFSET, MfgOffset);
  Put(Image, BBS_MFG_SEGMENT, MfgSegment);
  Put(Image, BBS_DEVICE_TYPE, DeviceType);
  Put(Image, BBS_STATUS_FLAGS, StatusFlags);
  Put(Image, BBS_DESC_OFFSET, DescOffset);
  Put(Image, BBS_DESC_SEGMENT, DescSegment);
  Put(Image, BBS_IBV1, Ibv1);
  Put(Image, BBS_IBV2, Ibv2);
  return Image;
}

LegacyBios::LegacyBios() {
  Instance_.Owner = this;
  Instance_.Protocol.CheckPciRom = CheckPciRom;
  Instance_.Protocol.InstallPciRom = InstallPciRom;
  Instance_.Protocol.LegacyBoot = LegacyBoot;
  Instance_.Protocol.GetBbsInfo = GetBbsInfo;
}

// Install lays the entries out in order, so the index is also the entry's place in the next boot's
// table. The current table does not change.
UINT16 LegacyBios::AddEntry(const BbsEntry &Entry) {
  Entries.push_back(Entry);
  return static_cast<UINT16>(Entries.size() - 1);
}

// Builds both tables from the public vectors, then publishes the protocol. That order matters:
// code notified of the new protocol may call GetBbsInfo at once.
void LegacyBios::Install(Machine &M) {
  Machine_ = &M;
  Table_.clear();
  for (const BbsEntry &Entry : Entries) {
    Bytes Image = Entry.Image();
    Table_.insert(Table_.end(), Image.begin(), Image.end());
  }
  // A table that claims more entries than the test gave holds ignored ones.
  BbsEntry Ignored;
  Ignored.BootPriority = 0xFFFF;
  // With 2 entries and ReportedCount 4, the table grows from 138 to 276 bytes. A count below the
  // number of entries adds nothing and removes nothing; GetBbsInfo merely reports the smaller
  // number.
  while (ReportedCount && Table_.size() < *ReportedCount * BBS_ENTRY_SIZE) {
    Bytes Image = Ignored.Image();
    Table_.insert(Table_.end(), Image.begin(), Image.end());
  }
  // Without channels the table stays empty, and GetBbsInfo then hands out a null pointer with a
  // count of 0.
  HddTable_.assign(HDD_ENTRY_SIZE * Hdds.size(), 0);
  for (size_t Index = 0; Index < Hdds.size(); Index++) {
    Bytes Channel(HDD_ENTRY_SIZE, 0);
    Put(Channel, 0, Hdds[Index].Status);
    Put(Channel, 2, Hdds[Index].Bus);
    Put(Channel, 6, Hdds[Index].Device);
    Put(Channel, 10, Hdds[Index].Function);
    std::memcpy(HddTable_.data() + Index * HDD_ENTRY_SIZE, Channel.data(), HDD_ENTRY_SIZE);
  }
  M.InstallProtocol(nullptr, gEfiLegacyBiosProtocolGuid, &Instance_.Protocol);
}

// Reads the table rather than Entries, so it shows what a caller has written since boot. Padding
// entries and entries hidden by a smaller ReportedCount are included.
std::vector<UINT16> LegacyBios::Priorities() const {
  std::vector<UINT16> Out;
  for (size_t Offset = 0; Offset + BBS_ENTRY_SIZE <= Table_.size(); Offset += BBS_ENTRY_SIZE) {
    Out.push_back(Get16(Table_, Offset + BBS_PRIORITY));
  }
  return Out;
}

LegacyBios &LegacyBios::Of(EFI_LEGACY_BIOS_PROTOCOL *This) {
  if (This == nullptr) {
    throw SimulationError("Legacy BIOS member called without its interface");
  }
  return *reinterpret_cast<INSTANCE *>(This)->Owner;
}

// The last PCI node of the handle's path names the function.
std::optional<std::pair<UINT8, UINT8>> LegacyBios::PciLocationOf(EFI_HANDLE Handle) const {
  // The result is the (device, function) key of the answer maps. It carries no bus, so functions
  // with equal numbers behind different bridges share one answer. A handle without a device path
  // yields nullopt.
  VOID *Interface = nullptr;
  if (EFI_ERROR(Machine_->Handles().HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Interface))) {
    return std::nullopt;
  }
  Bytes Path = path::Copy(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Interface));
  std::optional<std::pair<UINT8, UINT8>> Location;
  for (size_t Offset = 0; Offset + 4 <= Path.size();) {
    // A node starts with its type, its subtype and a 16-bit length, low byte first, that counts
    // this 4-byte header too.
    size_t Length = Path[Offset + 2] | (Path[Offset + 3] << 8);
    // Type 0x7F ends the path. A length below 4 is malformed, and a length of 0 would keep the
    // loop on the same node for ever.
    if (Path[Offset] == 0x7F || Length < 4) {
      break;
    }
    // Later matches overwrite earlier ones: PciRoot(0)/Pci(0x1C,0)/Pci(0,1) gives (0, 1), the
    // device behind the bridge and not the bridge.
    if (Path[Offset] == 0x01 && Path[Offset + 1] == 0x01 && Length == 6) {
      // Pci node: function at byte 4, device at byte 5.
      Location = std::make_pair(Path[Offset + 5], Path[Offset + 4]);
    }
    Offset += Length;
  }
  return Location;
}

// Must run before the calling member writes its outputs, since it reads *Flags as the caller set
// it. Device stays empty when the handle has no device path.
RomCall LegacyBios::Describe(EFI_HANDLE Handle, VOID **RomImage, UINTN *RomSize, UINTN *Flags) const {
  RomCall Call;
  VOID *Interface = nullptr;
  if (!EFI_ERROR(Machine_->Handles().HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Interface))) {
    Call.Device = path::Text(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Interface));
  }
  Call.RomImageAsked = RomImage != nullptr;
  Call.RomSizeAsked = RomSize != nullptr;
  Call.FlagsGiven = Flags != nullptr;
  Call.FlagsIn = Flags != nullptr ? *Flags : 0;
  return Call;
}

EFI_STATUS EFIAPI LegacyBios::CheckPciRom(EFI_LEGACY_BIOS_PROTOCOL *This, EFI_HANDLE PciHandle, VOID **RomImage,
                                          UINTN *RomSize, UINTN *Flags) {
  LegacyBios &Self = Of(This);
  RomCall Call = Self.Describe(PciHandle, RomImage, RomSize, Flags);
  Machine::Current().Record("LegacyBios.CheckPciRom", Call.Device);
  // Recorded before the answer is looked up, so calls that end in EFI_UNSUPPORTED are kept too.
  Self.CheckPciRomCalls.push_back(Call);
  auto Location = Self.PciLocationOf(PciHandle);
  // A handle without a PCI location is turned into end(), so it shares the "no answer" branch
  // below.
  auto Found = Location ? Self.CheckPciRomAnswers.find(*Location) : Self.CheckPciRomAnswers.end();
  if (Found == Self.CheckPciRomAnswers.end()) {
    return EFI_UNSUPPORTED;
  }
  // Flags are written even when the answer's Status is an error. RomImage and RomSize are only
  // noted in the call record, not filled.
  if (Flags != nullptr) {
    *Flags = Found->second.Flags;
  }
  return Found->second.Status;
}

EFI_STATUS EFIAPI LegacyBios::InstallPciRom(EFI_LEGACY_BIOS_PROTOCOL *This, EFI_HANDLE PciHandle, VOID **RomImage,
                                            UINTN *Flags, UINT8 *DiskStart, UINT8 *DiskEnd,
                                            VOID **RomShadowAddress, UINT32 *ShadowedRomSize) {
  LegacyBios &Self = Of(This);
  // This member has no RomSize parameter, hence the nullptr.
  RomCall Call = Self.Describe(PciHandle, RomImage, nullptr, Flags);
  Call.DiskRangeAsked = DiskStart != nullptr || DiskEnd != nullptr;
  Call.ShadowAsked = RomShadowAddress != nullptr || ShadowedRomSize != nullptr;
  Machine::Current().Record("LegacyBios.InstallPciRom", Call.Device);
  // An image outside the pool gives no block: its bytes are not recorded and its ownership is not
  // tracked.
  const PoolBlock *Block = RomImage != nullptr ? Machine::Current().Pool().Find(*RomImage) : nullptr;
  if (Block != nullptr) {
    const auto *Start = static_cast<const uint8_t *>(Block->Address);
    // Copies the whole pool block, because the caller passes no image size.
    Call.Image.assign(Start, Start + Block->Size);
  }
  Self.InstallPciRomCalls.push_back(Call);
  auto Location = Self.PciLocationOf(PciHandle);
  auto Found = Location ? Self.InstallPciRomAnswers.find(*Location) : Self.InstallPciRomAnswers.end();
  if (Found == Self.InstallPciRomAnswers.end()) {
    return EFI_UNSUPPORTED;
  }
  // Ownership moves only when the answer is a success; after a failure the block is still the
  // caller's to free.
  if (Block != nullptr && !EFI_ERROR(Found->second.Status)) {
    Machine::Current().Pool().HandOver(*RomImage, "option ROM installed by the legacy BIOS");
  }
  // From here on, each output the caller asked for is written whatever the answer's Status.
  if (Flags != nullptr) {
    *Flags = Found->second.Flags;
  }
  if (DiskStart != nullptr) {
    *DiskStart = 0x80;
  }
  if (DiskEnd != nullptr) {
    *DiskEnd = 0x80;
  }
  if (RomShadowAddress != nullptr) {
    *RomShadowAddress = nullptr;
  }
  if (ShadowedRomSize != nullptr) {
    *ShadowedRomSize = 0;
  }
  return Found->second.Status;
}

EFI_STATUS EFIAPI LegacyBios::LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL *This, BBS_BBS_DEVICE_PATH *BootOption,
                                         UINT32 LoadOptionsSize, VOID *LoadOptions) {
  LegacyBios &Self = Of(This);
  LegacyBootCall Call;
  // Copied at the time of the call, because the caller may change the priorities in the table
  // again once LegacyBoot returns.
  Call.Priorities = Self.Priorities();
  if (BootOption != nullptr) {
    // The size comes from walking the nodes, as the caller passes none; a path that cannot be
    // measured stops the simulation instead of returning a status.
    auto Size = path::Size(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(BootOption));
    if (!Size) {
      throw SimulationError("LegacyBoot given a malformed device path");
    }
    const auto *Raw = reinterpret_cast<const UINT8 *>(BootOption);
    Call.Path.assign(Raw, Raw + *Size);
  }
  // Kept apart from the bytes: with a null LoadOptions the size may be nonzero while
  // Call.LoadOptions is empty.
  Call.LoadOptionsSize = LoadOptionsSize;
  if (LoadOptions != nullptr) {
    const auto *Raw = static_cast<const UINT8 *>(LoadOptions);
    Call.LoadOptions.assign(Raw, Raw + LoadOptionsSize);
  }
  Machine::Current().Record("LegacyBios.LegacyBoot", "size=" + std::to_string(LoadOptionsSize));
  Self.LegacyBootCalls.push_back(std::move(Call));
  // Nothing is booted, so control returns to the caller even if the test sets a success status.
  return Self.LegacyBootStatus;
}

// Hands out pointers to the tables themselves, not copies: priorities written through them show up
// in Priorities() and in the next LegacyBoot record. The pointers last until Install rebuilds the
// tables.
EFI_STATUS EFIAPI LegacyBios::GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL *This, UINT16 *HddCount, HDD_INFO **HddInfo,
                                         UINT16 *BbsCount, BBS_TABLE **BbsTable) {
  LegacyBios &Self = Of(This);
  Machine::Current().Record("LegacyBios.GetBbsInfo");
  Self.GetBbsInfoCalls++;
  // The error set by the test comes before the argument check and leaves the outputs untouched;
  // the call is counted either way.
  if (EFI_ERROR(Self.GetBbsInfoStatus)) {
    return Self.GetBbsInfoStatus;
  }
  if (HddCount == nullptr || HddInfo == nullptr || BbsCount == nullptr || BbsTable == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *HddCount = static_cast<UINT16>(Self.Hdds.size());
  *HddInfo = Self.HddTable_.empty() ? nullptr : reinterpret_cast<HDD_INFO *>(Self.HddTable_.data());
  *BbsCount = Self.ReportedCount.value_or(static_cast<UINT16>(Self.Table_.size() / BBS_ENTRY_SIZE));
  *BbsTable = Self.Table_.empty() ? nullptr : reinterpret_cast<BBS_TABLE *>(Self.Table_.data());
  return EFI_SUCCESS;
}

UINT32 PlaceLegacyString(Machine &M, UINT16 Segment, UINT16 Offset, std::string_view Text, bool Terminate) {
  // Real-mode addressing: 0x9000:0x0010 gives 0x90010. The 32-bit sum does not wrap, so
  // 0xFFFF:0xFFFF becomes 0x10FFEF and is refused below.
  UINT32 Address = static_cast<UINT32>(Segment) * 16 + Offset;
  size_t Length = Text.size() + (Terminate ? 1 : 0);
  // Address is compared first, so the subtraction cannot go below zero. Text whose last byte,
  // terminator included, just reaches the limit still fits.
  if (Address > LOW_MEMORY_LIMIT || Length > LOW_MEMORY_LIMIT - Address) {
    throw SimulationError("legacy string placed beyond 1 MiB");
  }
  std::memcpy(M.Hardware().LowMemory() + Address, Text.data(), Text.size());
  // Without the terminator, the byte after the text keeps its old value.
  if (Terminate) {
    M.Hardware().LowMemory()[Address + Text.size()] = 0;
  }
  return Address;
}

}  // namespace sim
