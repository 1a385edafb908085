/** @file
  Building the HOB list.
**/
#include "sim/Hob.h"

#include <cstring>

namespace sim {

namespace {

// Serialises the boot mode and the added GUID HOBs into one run of bytes: hand-off table, padded
// GUID entries, end marker. Build grows a byte buffer and then copies it into 8-byte words. The
// end-of-list address is filled in last, because it must point into the final storage and not into
// the buffer.
constexpr UINT32 HANDOFF_TABLE_VERSION = 0x0009;

// Rounds up to a multiple of 8: 29 gives 36 with the low three bits cleared, 32, while 24 stays
// 24.
size_t AlignTo8(size_t Size) { return (Size + 7) & ~size_t{7}; }

void Append(Bytes &Out, const void *Data, size_t Size) {
  auto *Start = static_cast<const uint8_t *>(Data);
  Out.insert(Out.end(), Start, Start + Size);
}

}  // namespace

std::vector<uint64_t> HobList::Build() const {
  Bytes Out;
  EFI_HOB_HANDOFF_INFO_TABLE Handoff{};
  Handoff.Header = {EFI_HOB_TYPE_HANDOFF, sizeof Handoff, 0};
  Handoff.Version = HANDOFF_TABLE_VERSION;
  Handoff.BootMode = BootMode_;
  Append(Out, &Handoff, sizeof Handoff);
  for (const GuidHob &Hob : GuidHobs_) {
    size_t Length = AlignTo8(sizeof(EFI_HOB_GUID_TYPE) + Hob.Data.size());
    if (Length > 0xFFFF) {
      throw SimulationError("GUID HOB data too large for a 16-bit HOB length");
    }
    EFI_HOB_GUID_TYPE Header{};
    Header.Header = {EFI_HOB_TYPE_GUID_EXTENSION, static_cast<UINT16>(Length), 0};
    Header.Name = Hob.Guid;
    size_t Start = Out.size();
    Append(Out, &Header, sizeof Header);
    Append(Out, Hob.Data.data(), Hob.Data.size());
    // Zero-fills the padding, so the next header starts exactly Length bytes after this one.
    Out.resize(Start + Length, 0);
  }
  size_t EndOffset = Out.size();
  EFI_HOB_GENERIC_HEADER End = {EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof End, 0};
  Append(Out, &End, sizeof End);

  std::vector<uint64_t> Storage(Out.size() / 8);
  std::memcpy(Storage.data(), Out.data(), Out.size());
  auto *Table = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Storage.data());
  Table->EfiEndOfHobList = reinterpret_cast<uintptr_t>(reinterpret_cast<uint8_t *>(Storage.data()) + EndOffset);
  return Storage;
}

}  // namespace sim
