/** @file
  Description of an NVMe device from its NVMe driver's controller name: the
  text after the name's first dash, a dash, then the name's beginning.
**/
#include "discovery/BootDescription.h"
#include "discovery/DescriptionText.h"
#include "discovery/OpenProtocolWalk.h"
#include "platform/protocols/ComponentName.h"
#include "platform/protocols/DiskInfo.h"

// Longest part of the name after the dash, and of its beginning.
static constexpr UINTN NVME_MODEL_PART_LENGTH = 39;
static constexpr UINTN NVME_SERIAL_PART_LENGTH = 19;

EFI_STATUS GetNvmeDevicePath(EFI_HANDLE Handle, EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (Handle == nullptr || DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_DISK_INFO_PROTOCOL *DiskInfo = nullptr;
  EFI_STATUS Status = HandleProtocol(Handle, &DiskInfo);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!(DiskInfo->Interface == gEfiDiskInfoNvmeInterfaceGuid)) {
    return EFI_NOT_FOUND;
  }
  *DevicePath = DevicePathFromHandle(Handle);
  return *DevicePath == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// The driver that manages Controller: the agent of the first open entry of
// Controller's protocols made BY_DRIVER for Controller itself.
static EFI_HANDLE ManagingDriver(EFI_HANDLE Controller) {
  EFI_HANDLE Driver = nullptr;
  WalkOpenProtocolEntries(Controller, [&](const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Entry) {
    if ((Entry.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) == 0 || Entry.ControllerHandle != Controller) {
      return FALSE;
    }
    Driver = Entry.AgentHandle;
    return TRUE;
  });
  return Driver;
}

CHAR16 *GetNvmeControllerName(EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = nullptr;
  if (EFI_ERROR(GetNvmeDevicePath(Handle, &DevicePath))) {
    return nullptr;
  }
  EFI_HANDLE Controller = PciControllerOf(DevicePath);
  EFI_HANDLE Driver = Controller == nullptr ? nullptr : ManagingDriver(Controller);
  EFI_COMPONENT_NAME2_PROTOCOL *ComponentName = nullptr;
  if (Driver == nullptr || EFI_ERROR(HandleProtocol(Driver, &ComponentName))) {
    return nullptr;
  }
  CHAR16 *Name = nullptr;
  if (EFI_ERROR(ComponentName->GetControllerName(ComponentName, Controller, Handle,
                                                 ComponentName->SupportedLanguages, &Name))) {
    return nullptr;
  }
  return Name;
}

// Appends at most Length characters of Source (stopping at its end) to Out
// without the spaces they end with.
static VOID AppendNamePart(TEXT_BUFFER &Out, const CHAR16 *Source, UINTN Available, UINTN Length) {
  CHAR16 *Start = Out.Text;
  AppendText(Out, Source, Available < Length ? Available : Length);
  UINTN Taken = static_cast<UINTN>(Out.Text - Start);
  UINTN Kept = TrimTrailingSpaces(Start, Taken);
  Out.Text = Start + Kept;
  Out.Room += Taken - Kept;
}

CHAR16 *DescribeNvmeDevice(EFI_HANDLE Handle) {
  if (Handle == nullptr) {
    return nullptr;
  }
  const CHAR16 *Name = GetNvmeControllerName(Handle);
  if (Name == nullptr) {
    return nullptr;
  }
  UINTN NameLength = StrnLenS(Name, CONTROLLER_NAME_MAX_LENGTH);
  UINTN Dash = 0;
  while (Dash < NameLength && Name[Dash] != u'-') {
    Dash++;
  }
  if (Dash == NameLength) {
    return nullptr;
  }
  CHAR16 Text[NVME_MODEL_PART_LENGTH + 1 + NVME_SERIAL_PART_LENGTH + 1];
  TEXT_BUFFER Out = StartText(Text, sizeof(Text));
  AppendNamePart(Out, Name + Dash + 1, NameLength - Dash - 1, NVME_MODEL_PART_LENGTH);
  AppendText(Out, u"-");
  AppendNamePart(Out, Name, NameLength, NVME_SERIAL_PART_LENGTH);
  return CopyText(Text);
}
