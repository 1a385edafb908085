/** @file
  Pool accounting: tagged blocks, hand-over marks, leaks and failure
  injection.
**/
#include "sim/Pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace sim {

namespace {
// Keeps a ledger of live pool blocks keyed by start address, from which leaks, statistics and
// injected failures are worked out. Allocate enters a block stamped with the current boot and
// trace position, so both must be set beforehand. Hand-over marks then decide whether it counts as
// a leak, until Free or DiscardBoot removes it.
constexpr size_t MAX_BLOCK_SIZE = 256 * 1024 * 1024;
}  // namespace

PoolAccounting::~PoolAccounting() {
  for (auto &[Address, Block] : Blocks_) {
    std::free(const_cast<void *>(Address));
  }
}

void *PoolAccounting::Allocate(size_t Size, PoolOwner Owner, std::string Label) {
  if (Owner == PoolOwner::Driver) {
    Attempts_++;
    // The count rises before the comparison, so numbers start at 1 and a FailNumber_ of 0 never
    // matches. A number passed while paused is not tried again later.
    if (Attempts_ == FailNumber_ && !FailuresPaused_) {
      Stats_.FailedInjected++;
      return nullptr;
    }
  }
  // A size no DXE pool could satisfy (an underflowed length, say) fails
  // like a full pool instead of reaching the host allocator.
  if (Size > MAX_BLOCK_SIZE) {
    return nullptr;
  }
  // malloc per block, so that AddressSanitizer sees every overrun and every
  // use after FreePool.
  void *Address = std::malloc(Size == 0 ? 1 : Size);
  if (Address == nullptr) {
    return nullptr;
  }
  std::memset(Address, 0xAF, Size);
  PoolBlock Block;
  Block.Address = Address;
  Block.Size = Size;
  Block.Owner = Owner;
  Block.Label = std::move(Label);
  Block.Number = Owner == PoolOwner::Driver ? Attempts_ : 0;
  Block.Boot = Boot_;
  Block.TracePosition = TracePosition_;
  Blocks_.emplace(Address, std::move(Block));
  Stats_.Allocations++;
  Stats_.LiveBytes += Size;
  Stats_.PeakBytes = std::max(Stats_.PeakBytes, Stats_.LiveBytes);
  return Address;
}

bool PoolAccounting::Free(void *Address) {
  auto Found = Blocks_.find(Address);
  if (Found == Blocks_.end()) {
    return false;
  }
  Stats_.Frees++;
  Stats_.LiveBytes -= Found->second.Size;
  // The copy has to be taken before the erase and the free, which destroy the label and the bytes.
  // Only a watch on the block's exact start address matches.
  if (Watched_.erase(Address) != 0) {
    auto *Bytes = static_cast<const uint8_t *>(Address);
    FreedWatched_.push_back({Found->second.Label, std::vector<uint8_t>(Bytes, Bytes + Found->second.Size)});
  }
  Blocks_.erase(Found);
  std::free(Address);
  return true;
}

const PoolBlock *PoolAccounting::Find(const void *Address) const {
  auto Found = Blocks_.find(Address);
  return Found == Blocks_.end() ? nullptr : &Found->second;
}

PoolBlock *PoolAccounting::Containing(const void *Address) {
  // The candidate is the last block starting at or below Address. For a block at 0x1000 of size
  // 0x20, 0x101F is inside and 0x1020 is not; an empty block still covers its first byte.
  auto After = Blocks_.upper_bound(Address);
  if (After == Blocks_.begin()) {
    return nullptr;
  }
  PoolBlock &Block = std::prev(After)->second;
  auto *Start = static_cast<const uint8_t *>(Block.Address);
  auto *Byte = static_cast<const uint8_t *>(Address);
  return Byte < Start + std::max<size_t>(Block.Size, 1) ? &Block : nullptr;
}

void PoolAccounting::HandOver(const void *Address, const std::string &Reason) {
  if (PoolBlock *Block = Containing(Address)) {
    Block->HandedOver.insert(Reason);
  }
}

void PoolAccounting::TakeBack(const void *Address, const std::string &Reason) {
  PoolBlock *Block = Containing(Address);
  if (Block == nullptr) {
    return;
  }
  auto Mark = Block->HandedOver.find(Reason);
  if (Mark != Block->HandedOver.end()) {
    // Erasing by iterator drops a single mark; erasing by Reason would drop every equal one.
    Block->HandedOver.erase(Mark);
  }
}

std::vector<PoolBlock> PoolAccounting::Leaks() const {
  std::vector<PoolBlock> Out;
  for (const auto &[Address, Block] : Blocks_) {
    if (Block.Owner == PoolOwner::Driver && Block.HandedOver.empty() && Block.Boot == Boot_) {
      Out.push_back(Block);
    }
  }
  return Out;
}

void PoolAccounting::DiscardBoot(unsigned Boot) {
  // Watches go too, since malloc may give a discarded address to an unrelated block later.
  Watched_.clear();
  for (auto It = Blocks_.begin(); It != Blocks_.end();) {
    // The given boot is included: DiscardBoot(2) frees blocks of boots 1 and 2 and keeps those of
    // 3.
    if (It->second.Boot <= Boot) {
      Stats_.LiveBytes -= It->second.Size;
      std::free(const_cast<void *>(It->first));
      It = Blocks_.erase(It);
    } else {
      ++It;
    }
  }
}

}  // namespace sim
