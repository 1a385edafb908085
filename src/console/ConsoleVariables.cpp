/** @file
  Reading and editing the console variables' device-path lists.
**/
#include "console/ConsoleVariables.h"

#include "platform/PathInstances.h"

// The names are kept in the table itself: the longest, "ConOutDev", fills
// its ten characters with the null. In index order.
static constexpr CHAR16 kConsoleVariableNames[CONSOLE_VARIABLE_COUNT][10] = {
    u"ConIn", u"ConOut", u"ErrOut", u"ConInDev", u"ConOutDev", u"ErrOutDev",
};

// The *Dev lists (the last three) name the devices found this boot, so
// they are never kept across a reset.
static UINT32 ConsoleVariableAttributes(UINTN Index) {
  constexpr UINT32 BS_RT = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  return Index < CONSOLE_CON_IN_DEV ? EFI_VARIABLE_NON_VOLATILE | BS_RT : BS_RT;
}

const CHAR16 *ConsoleVariableName(UINTN Index) {
  return Index < CONSOLE_VARIABLE_COUNT ? kConsoleVariableNames[Index] : nullptr;
}

EFI_STATUS ReadDevicePathListVariable(const CHAR16 *Name, const EFI_GUID *Guid, EFI_DEVICE_PATH_PROTOCOL **List,
                                      UINTN *Size) {
  *List = nullptr;
  *Size = 0;
  VOID *Data = nullptr;
  UINTN DataSize = 0;
  EFI_STATUS Status = ReadVariableToPool(Name, Guid, &Data, &DataSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  DevicePathPtr Path(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Data));
  // The walk is bounded by the variable's size, and the list must fill it:
  // anything else was not written as a device-path list.
  if (DataSize == 0 || GetDevicePathSizeBounded(Path.Get(), DataSize) != DataSize) {
    return EFI_VOLUME_CORRUPTED;
  }
  *List = Path.Release();
  *Size = DataSize;
  return EFI_SUCCESS;
}

// Replaces List by the list without the instances equal to Path over the
// shorter length; List is kept when that list cannot be built.
static EFI_STATUS DropInstances(DevicePathPtr &List, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (!List) {
    return EFI_SUCCESS;
  }
  EFI_DEVICE_PATH_PROTOCOL *Rest = nullptr;
  EFI_STATUS Status = RemovePathInstances(List.Get(), Path, &Rest);
  if (!EFI_ERROR(Status)) {
    List.Reset(Rest);
  }
  return Status;
}

EFI_STATUS UpdateConsoleVariable(UINTN Index, const EFI_DEVICE_PATH_PROTOCOL *Add,
                                 const EFI_DEVICE_PATH_PROTOCOL *Remove) {
  if (Index >= CONSOLE_VARIABLE_COUNT) {
    return EFI_INVALID_PARAMETER;
  }
  if (Add == Remove) {
    return EFI_UNSUPPORTED;
  }
  const CHAR16 *Name = kConsoleVariableNames[Index];
  DevicePathPtr List;
  UINTN Size = 0;
  EFI_STATUS Status = ReadDevicePathListVariable(Name, &gEfiGlobalVariableGuid, List.Out(), &Size);
  // An absent or malformed list is an empty one; a list that could not be
  // read at all (out of pool, say) is not rewritten on a guess.
  if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND && Status != EFI_VOLUME_CORRUPTED) {
    return Status;
  }

  // A list that cannot be edited whole is not written: a partial list would
  // drop the user's other consoles.
  Status = Remove == nullptr ? EFI_SUCCESS : DropInstances(List, Remove);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Add != nullptr && !PathHasInstance(List.Get(), Add)) {
    // A longer or shorter path to the same device gives way to Add, which
    // goes last.
    Status = DropInstances(List, Add);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    DevicePathPtr Appended(List ? AppendDevicePathInstance(List.Get(), Add) : DuplicateDevicePath(Add));
    if (!Appended) {
      return EFI_OUT_OF_RESOURCES;
    }
    List.Reset(Appended.Release());
  }
  return gRT->SetVariable(Name, &gEfiGlobalVariableGuid, ConsoleVariableAttributes(Index),
                          GetDevicePathSize(List.Get()), List.Get());
}
