/** @file
  The boot manager's refresh hook: what the management engine asked for
  this boot decides whether the boot waits for a key, enters setup, or
  refreshes the boot options and carries out the remote boot.
**/
#include "core/ManageabilityProtocol.h"
#include "hooks/BootOptionRefreshHook.h"
#include "images/FirmwareImage.h"
#include "me/MeInterfaces.h"
#include "paths/DevicePathConnect.h"
#include "refresh/BootOptionRefresh.h"
#include "usbnet/UsbNetworkDriver.h"

// PciRoot(0x0)/Pci(0x16,0x2): the ME's storage redirection controller,
// whose redirected USB device the remote-media boot starts from.
#pragma pack(push, 1)
struct ME_REDIRECTION_CONTROLLER_PATH {
  ACPI_HID_DEVICE_PATH PciRoot;
  PCI_DEVICE_PATH Pci;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)

static constexpr ME_REDIRECTION_CONTROLLER_PATH ME_REDIRECTION_CONTROLLER = {
    {{ACPI_DEVICE_PATH, ACPI_DP, {sizeof(ACPI_HID_DEVICE_PATH), 0}}, 0x0A0341D0, 0},
    {{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof(PCI_DEVICE_PATH), 0}}, 0x2, 0x16},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}},
};

static EFI_STATUS WaitForKey() {
  UINTN Index = 0;
  EFI_EVENT KeyEvent = gST->ConIn->WaitForKey;
  return gBS->WaitForEvent(1, &KeyEvent, &Index);
}

// The setup application starts when the platform's setup-entry check
// confirms the entry.
static EFI_STATUS EnterSetup() {
  SETUP_ENTRY_CHECK_PROTOCOL *Check = nullptr;
  EFI_STATUS Status = LocateProtocol(&Check);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = Check->ConfirmFirmwareSetup();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return StartFirmwareImage(&gSetupLauncherFileGuid);
}

static VOID ConnectRedirectionController() {
  // The connection is handed a pool copy, as every path it walks.
  DevicePathPtr Path(DuplicateDevicePath(&ME_REDIRECTION_CONTROLLER.PciRoot.Header));
  EFI_HANDLE Controller = nullptr;
  if (!Path || EFI_ERROR(ConnectDevicePath(Path.Get(), &Controller)) || Controller == nullptr) {
    return;
  }
  gBS->ConnectController(Controller, nullptr, nullptr, TRUE);
}

EFI_STATUS EFIAPI BootOptionRefreshHook() {
  MANAGEABILITY_PROTOCOL *Manageability = nullptr;
  EFI_STATUS Status = LocateProtocol(&Manageability);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Manageability->QueryPause()) {
    return WaitForKey();
  }
  if (Manageability->QuerySetup()) {
    return EnterSetup();
  }
  if (Manageability->IsBootOptionsPresent()) {
    ConnectRedirectionController();
    RefreshBootOptions();
    return Manageability->BootRemoteMedia();
  }
  // Nothing asked for: the boot manager goes on with its own boot.
  return EFI_SUCCESS;
}
