/** @file
  Checks on the driver's image once its entry point has returned: the
  firmware loaded it as a boot-service driver and kept it resident.
**/
#include "CheckGroups.h"
#include "Report.h"

VOID RunDriverImageChecks(BOOT_MANAGER_CONTEXT &Context) {
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  // A driver whose entry point returns success stays loaded: its Loaded
  // Image protocol is still on its image handle.
  if (!CheckStatus("image.resident", HandleProtocol(Context.DriverHandle, &Image))) {
    return;
  }
  // Subsystem 11 makes the firmware load the image into boot-services code.
  CheckValue("image.code-type", Image->ImageCodeType, EfiBootServicesCode);
  CheckValue("image.data-type", Image->ImageDataType, EfiBootServicesData);
  CheckValue("image.parent", reinterpret_cast<UINTN>(Image->ParentHandle), reinterpret_cast<UINTN>(Context.ImageHandle));
}
