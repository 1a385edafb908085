/** @file
  Connecting the USB host controllers: every PCI function of the USB host
  controller class.
**/
#include "paths/UsbHostControllers.h"


// The steps for one PCI handle; the status of the last one performed.
static EFI_STATUS ConnectIfUsbHost(EFI_HANDLE Handle, EFI_DEVICE_PATH_PROTOCOL *RemainingPath, BOOLEAN Recursive,
                                   BOOLEAN *Connected) {
  EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
  EFI_STATUS Status = HandleProtocol(Handle, &PciIo);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT8 ClassCode[3] = {};
  Status = PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, PCI_CLASS_CODE_OFFSET, sizeof(ClassCode), ClassCode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The bytes arrive lowest offset first: ClassCode[0] is the programming interface, [1] the
  // subclass, [2] the base class. So 03 then 0C in the last two match whatever the interface is.
  // Another class returns the successful read status, with *Connected untouched.
  if (ClassCode[2] != PCI_CLASS_SERIAL_BUS || ClassCode[1] != PCI_SUBCLASS_USB) {
    return Status;
  }
  // *Connected is only raised here, not cleared, so one success outlasts later failures.
  Status = gBS->ConnectController(Handle, nullptr, RemainingPath, Recursive);
  if (!EFI_ERROR(Status)) {
    *Connected = TRUE;
  }
  return Status;
}

EFI_STATUS ConnectUsbHostControllersWith(EFI_DEVICE_PATH_PROTOCOL *RemainingPath, BOOLEAN Recursive,
                                         BOOLEAN *Connected) {
  *Connected = FALSE;
  UINTN Count = 0;
  PoolPtr<EFI_HANDLE> Handles;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count, Handles.Out());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    // Each handle overwrites Status, so a failure does not stop the loop; only Connected shows
    // whether an earlier handle succeeded.
    Status = ConnectIfUsbHost(Handles[Index], RemainingPath, Recursive, Connected);
  }
  return Status;
}

EFI_STATUS ConnectUsbHostControllers() {
  BOOLEAN Connected = FALSE;
  return ConnectUsbHostControllersWith(nullptr, TRUE, &Connected);
}
