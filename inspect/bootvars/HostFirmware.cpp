/** @file
  Pool and variable services over the source's variables (see
  HostFirmware.h). The services follow the UEFI rules the driver relies on:
  EFI_BUFFER_TOO_SMALL with the size needed, EFI_NOT_FOUND at the end of
  the name walk.
**/
#include "HostFirmware.h"

#include <cstdlib>
#include <cstring>

namespace bootvars {

namespace {

// Lets code that calls through gBS and gRT run on a vector of stored variables. The constructor
// publishes the vector and installs both tables; the destructor restores the saved ones. The
// service functions get no context argument, so they reach the vector through gVariables, which
// must be set before a variable is read. Only the vector's address is kept, so it must outlive the
// instance and stay unchanged during a name walk.
const std::vector<STORED_VARIABLE> *gVariables = nullptr;
size_t gOutstanding = 0;

// A zero size becomes 1 because malloc(0) may return null, which would look like exhausted memory.
EFI_STATUS EFIAPI HostAllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = std::malloc(Size == 0 ? 1 : Size);
  if (*Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  gOutstanding++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostFreePool(VOID *Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::free(Buffer);
  gOutstanding--;
  return EFI_SUCCESS;
}

size_t NameUnits(const CHAR16 *Name) {
  size_t Length = 0;
  while (Name[Length] != 0) {
    Length++;
  }
  return Length;
}

// Both name and GUID must match. Index, when given, receives the position from which the name walk
// continues.
const STORED_VARIABLE *Find(const CHAR16 *Name, const EFI_GUID *Guid, size_t *Index = nullptr) {
  std::u16string_view Wanted(Name, NameUnits(Name));
  for (size_t Position = 0; Position < gVariables->size(); Position++) {
    const STORED_VARIABLE &Variable = (*gVariables)[Position];
    if (Variable.Name == Wanted && CompareGuid(&Variable.Guid, Guid)) {
      if (Index != nullptr) *Index = Position;
      return &Variable;
    }
  }
  return nullptr;
}

EFI_STATUS EFIAPI HostGetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, VOID *Data) {
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const STORED_VARIABLE *Variable = Find(Name, Guid);
  if (Variable == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Tested before Data, so a caller can pass size 0 and a null buffer to learn the size. For 10
  // bytes of data it gets 10 back and calls again.
  if (*DataSize < Variable->Data.size()) {
    *DataSize = Variable->Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr && !Variable->Data.empty()) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Variable->Data.empty()) {
    std::memcpy(Data, Variable->Data.data(), Variable->Data.size());
  }
  *DataSize = Variable->Data.size();
  if (Attributes != nullptr) {
    *Attributes = Variable->Attributes;
  }
  return EFI_SUCCESS;
}

// No walk state is kept: the name and GUID passed in mark the position, and an empty name starts
// at the first variable. A pair that is not found is an invalid parameter, which keeps it distinct
// from the end of the walk.
EFI_STATUS EFIAPI HostGetNextVariableName(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid) {
  if (NameSize == nullptr || Name == nullptr || Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  size_t Next = 0;
  if (Name[0] != 0) {
    size_t Current = 0;
    if (Find(Name, Guid, &Current) == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Next = Current + 1;
  }
  if (Next >= gVariables->size()) {
    return EFI_NOT_FOUND;
  }
  const STORED_VARIABLE &Variable = (*gVariables)[Next];
  // Counted in bytes with the terminator: "Boot0000" needs (8 + 1) * 2 = 18. When the buffer is
  // too small, Name and Guid stay untouched, so the call can be repeated.
  UINTN Needed = (Variable.Name.size() + 1) * sizeof(CHAR16);
  if (*NameSize < Needed) {
    *NameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Name, Variable.Name.data(), Variable.Name.size() * sizeof(CHAR16));
  Name[Variable.Name.size()] = 0;
  *NameSize = Needed;
  *Guid = Variable.Guid;
  return EFI_SUCCESS;
}

EFI_BOOT_SERVICES gHostBootServices = [] {
  EFI_BOOT_SERVICES Table{};
  Table.AllocatePool = &HostAllocatePool;
  Table.FreePool = &HostFreePool;
  return Table;
}();

EFI_RUNTIME_SERVICES gHostRuntimeServices = [] {
  EFI_RUNTIME_SERVICES Table{};
  Table.GetVariable = &HostGetVariable;
  Table.GetNextVariableName = &HostGetNextVariableName;
  return Table;
}();

}  // namespace

HOST_FIRMWARE::HOST_FIRMWARE(const std::vector<STORED_VARIABLE> &Variables)
    : SavedBootServices_(gBS), SavedRuntimeServices_(gRT) {
  gVariables = &Variables;
  gBS = &gHostBootServices;
  gRT = &gHostRuntimeServices;
}

HOST_FIRMWARE::~HOST_FIRMWARE() {
  gBS = SavedBootServices_;
  gRT = SavedRuntimeServices_;
  gVariables = nullptr;
}

// The count is shared by the whole process and is not reset when an instance is made or destroyed.
size_t HOST_FIRMWARE::OutstandingBlocks() { return gOutstanding; }

}  // namespace bootvars
