/** @file
  Pool allocation in boot-services data, and `PoolPtr`, the owner of one
  pool block: it frees the block when it goes out of scope unless
  `Release()` has handed the block on.
**/
#pragma once

#include "UefiBaseTypes.h"

// Each returns null when the firmware has no memory left.
VOID *AllocatePool(UINTN Size);
VOID *AllocateZeroPool(UINTN Size);
VOID *AllocateCopyPool(UINTN Size, const VOID *Buffer);
// A new block of NewSize bytes holding the first min(OldSize, NewSize) bytes
// of OldBuffer (which may be null); OldBuffer is freed on success and kept on
// failure.
VOID *ReallocatePool(UINTN OldSize, UINTN NewSize, VOID *OldBuffer);
// Counts a refusal for lack of memory; the pool allocations count their own.
VOID NoteOutOfResources();
// TRUE when memory was refused since Mark, a reading of gOutOfResourcesCount.
BOOLEAN OutOfResourcesSince(UINTN Mark);
// Frees a block; null is ignored.
VOID FreePool(VOID *Buffer);

template <typename T>
class PoolPtr {
 public:
  constexpr PoolPtr() = default;
  explicit PoolPtr(T *Block) : Block_(Block) {}
  PoolPtr(const PoolPtr &) = delete;
  PoolPtr &operator=(const PoolPtr &) = delete;
  PoolPtr(PoolPtr &&Other) : Block_(Other.Release()) {}
  PoolPtr &operator=(PoolPtr &&Other) {
    Reset(Other.Release());
    return *this;
  }
  ~PoolPtr() { FreePool(const_cast<VOID *>(static_cast<const VOID *>(Block_))); }

  T *Get() const { return Block_; }
  T *operator->() const { return Block_; }
  T &operator*() const { return *Block_; }
  T &operator[](UINTN Index) const { return Block_[Index]; }
  explicit operator bool() const { return Block_ != nullptr; }

  // Gives the block to the caller, who now owns it.
  T *Release() {
    T *Block = Block_;
    Block_ = nullptr;
    return Block;
  }
  // Frees the block held and takes Block.
  VOID Reset(T *Block = nullptr) {
    if (Block != Block_) {
      FreePool(const_cast<VOID *>(static_cast<const VOID *>(Block_)));
    }
    Block_ = Block;
  }
  // For out-parameters: frees the block held and returns the slot.
  T **Out() {
    Reset();
    return &Block_;
  }

 private:
  T *Block_ = nullptr;
};
