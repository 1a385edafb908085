/** @file
  The controller name of a network boot device. A load-file handle is the
  child of a network interface handle, which is itself made by the network
  adapter's driver from the adapter's PCI controller; the adapter driver's
  component name knows the interface by (PCI controller, interface).
**/
#include "discovery/BootDescription.h"
#include "discovery/OpenProtocolWalk.h"
#include "platform/protocols/ComponentName.h"

struct NETWORK_ADAPTER {
  EFI_HANDLE LoadFile;
  EFI_HANDLE PciController;
  EFI_HANDLE Parent = nullptr;      // the interface the load-file device was made from
  EFI_HANDLE Controller = nullptr;  // the controller the adapter driver manages
  EFI_HANDLE Driver = nullptr;      // that driver
};

// Looks at the open entries of Handle's protocols; later matches replace
// earlier ones.
static VOID ExamineHandle(EFI_HANDLE Handle, NETWORK_ADAPTER &Adapter) {
  WalkOpenProtocolEntries(Handle, [&](const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Entry) {
    if ((Entry.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 && Entry.ControllerHandle == Adapter.LoadFile) {
      Adapter.Parent = Handle;
    }
    if ((Entry.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 && Adapter.PciController != nullptr &&
        Entry.ControllerHandle == Adapter.PciController) {
      Adapter.Controller = Handle;
      Adapter.Driver = Entry.AgentHandle;
    }
    return FALSE;
  });
}

// The driver's Component Name 2, else its older Component Name.
static EFI_COMPONENT_NAME2_PROTOCOL *ComponentNameOf(EFI_HANDLE Driver) {
  EFI_COMPONENT_NAME2_PROTOCOL *Name2 = nullptr;
  if (!EFI_ERROR(HandleProtocol(Driver, &Name2))) {
    return Name2;
  }
  EFI_COMPONENT_NAME_PROTOCOL *Name = nullptr;
  HandleProtocol(Driver, &Name);
  return Name;
}

CHAR16 *GetNetworkControllerName(EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = DevicePathFromHandle(Handle);
  if (DevicePath == nullptr) {
    return nullptr;
  }
  PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, Handles.Out()))) {
    return nullptr;
  }
  // The PCI controller does not change during the walk: found once.
  NETWORK_ADAPTER Adapter = {Handle, PciControllerOf(DevicePath)};
  for (UINTN Index = 0; Index < Count; Index++) {
    ExamineHandle(Handles[Index], Adapter);
  }
  if (Adapter.Driver == nullptr || Adapter.Controller == nullptr || Adapter.Parent == nullptr) {
    return nullptr;
  }
  EFI_COMPONENT_NAME2_PROTOCOL *ComponentName = ComponentNameOf(Adapter.Driver);
  CHAR16 *Name = nullptr;
  if (ComponentName == nullptr ||
      EFI_ERROR(ComponentName->GetControllerName(ComponentName, Adapter.Controller, Adapter.Parent,
                                                 ComponentName->SupportedLanguages, &Name))) {
    return nullptr;
  }
  return Name;
}
