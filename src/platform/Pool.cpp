/** @file
  Pool allocation through the boot services, always in boot-services data:
  nothing the driver allocates outlives boot services.
**/
#include "Pool.h"

#include "Globals.h"
#include "MemoryLib.h"

VOID *AllocatePool(UINTN Size) {
  VOID *Buffer = nullptr;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Buffer))) {
    NoteOutOfResources();
    return nullptr;
  }
  return Buffer;
}

VOID *AllocateZeroPool(UINTN Size) {
  VOID *Buffer = AllocatePool(Size);
  if (Buffer != nullptr) {
    ZeroMem(Buffer, Size);
  }
  return Buffer;
}

VOID *AllocateCopyPool(UINTN Size, const VOID *Buffer) {
  if (Buffer == nullptr && Size != 0) {
    return nullptr;
  }
  VOID *Copy = AllocatePool(Size);
  if (Copy != nullptr) {
    CopyMem(Copy, Buffer, Size);
  }
  return Copy;
}

VOID *ReallocatePool(UINTN OldSize, UINTN NewSize, VOID *OldBuffer) {
  // Zeroed, so that the grown part never holds stale pool contents.
  VOID *NewBuffer = AllocateZeroPool(NewSize);
  if (NewBuffer == nullptr) {
    return nullptr;
  }
  if (OldBuffer != nullptr) {
    CopyMem(NewBuffer, OldBuffer, OldSize < NewSize ? OldSize : NewSize);
    FreePool(OldBuffer);
  }
  return NewBuffer;
}

VOID NoteOutOfResources() { gOutOfResourcesCount++; }

BOOLEAN OutOfResourcesSince(UINTN Mark) { return gOutOfResourcesCount != Mark; }

VOID FreePool(VOID *Buffer) {
  if (Buffer != nullptr) {
    gBS->FreePool(Buffer);
  }
}
