/** @file
  Pool accounting. Every block the firmware's AllocatePool hands out is
  tagged with its owner, a label, the boot it belongs to and where in the
  call trace it was made. A block is a leak when the test ends while it is
  still allocated, is owned by the driver, and was not handed to another
  driver for good (installed as a protocol interface or a configuration
  table, or marked by a stand-in that keeps it). Failure injection makes
  the N-th allocation of the machine fail.
**/
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/UefiBaseTypes.h"

namespace sim {

enum class PoolOwner {
  Driver,     // allocated by (or for) the code under test, which must free it
  Simulator,  // allocated by a simulator stand-in, freed with the boot
};

struct PoolBlock {
  void *Address = nullptr;
  size_t Size = 0;
  PoolOwner Owner = PoolOwner::Driver;
  std::string Label;        // "AllocatePool", "LocateHandleBuffer", ...
  uint64_t Number = 0;      // allocation number within the machine, from 1
  unsigned Boot = 0;        // boot that made it
  size_t TracePosition = 0; // trace entries recorded before it
  std::multiset<std::string> HandedOver;  // why it is not the driver's any more (one entry per hand-over)
};

struct PoolStatistics {
  uint64_t Allocations = 0;    // successful ones
  uint64_t Frees = 0;
  uint64_t FailedInjected = 0;
  size_t LiveBytes = 0;
  size_t PeakBytes = 0;
};

class PoolAccounting {
 public:
  PoolAccounting() = default;
  PoolAccounting(const PoolAccounting &) = delete;
  ~PoolAccounting();

  // A new block filled with 0xAF (firmware pool is not zeroed), or null when
  // this allocation was chosen to fail. Only Driver blocks count towards
  // the allocation numbers that failure injection uses.
  void *Allocate(size_t Size, PoolOwner Owner, std::string Label);
  // False (and nothing freed) for an address that is not a live block.
  bool Free(void *Address);
  const PoolBlock *Find(const void *Address) const;
  // The block that contains Address, if any.
  PoolBlock *Containing(const void *Address);

  // Marks the block holding Address as given away for Reason ("protocol",
  // "configuration table", a stand-in's name); TakeBack removes one such
  // mark (a block installed twice stays handed over until both go).
  void HandOver(const void *Address, const std::string &Reason);
  void TakeBack(const void *Address, const std::string &Reason);

  // Driver blocks still allocated and not handed over.
  std::vector<PoolBlock> Leaks() const;
  // Releases every block of boots before CurrentBoot: a reset discards them.
  void DiscardBoot(unsigned Boot);
  void SetBoot(unsigned Boot) { Boot_ = Boot; }
  void SetTracePosition(size_t Position) { TracePosition_ = Position; }

  // Makes the Number-th driver allocation of this machine (counting from 1)
  // fail; 0 turns injection off.
  void FailAllocation(uint64_t Number) { FailNumber_ = Number; }
  // While paused the chosen allocation succeeds (it still counts).
  void PauseFailures(bool Paused) { FailuresPaused_ = Paused; }
  // Driver allocations attempted so far, the failed one included.
  uint64_t Attempts() const { return Attempts_; }
  const PoolStatistics &Statistics() const { return Stats_; }
  size_t LiveBlocks() const { return Blocks_.size(); }

  // Keeps a copy of the block's bytes as they are when it is freed (a
  // secret that must be wiped first, say), under its label.
  void WatchFree(const void *Address) { Watched_.insert(Address); }
  struct FreedBlock {
    std::string Label;
    std::vector<uint8_t> Bytes;
  };
  const std::vector<FreedBlock> &FreedWatched() const { return FreedWatched_; }

 private:
  std::map<const void *, PoolBlock> Blocks_;
  std::set<const void *> Watched_;
  std::vector<FreedBlock> FreedWatched_;
  PoolStatistics Stats_;
  uint64_t Attempts_ = 0;
  uint64_t FailNumber_ = 0;
  bool FailuresPaused_ = false;
  unsigned Boot_ = 0;
  size_t TracePosition_ = 0;
};

}  // namespace sim
