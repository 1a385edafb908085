/** @file
  The description handlers in the order they are tried: the most specific
  source of a name first, the generic name from the device path last.
**/
#include "discovery/BootDescription.h"

static constexpr BOOT_DESCRIPTION_HANDLER kDescriptionHandlers[] = {
    DescribeUsbDevice,
    DescribeDiskInfoDevice,
    DescribeNvmeDevice,
    DescribeByDescriptionProtocol,
    DescribeByDevicePathType,
};

CHAR16 *DescribeBootDevice(EFI_HANDLE Handle) {
  for (BOOT_DESCRIPTION_HANDLER Handler : kDescriptionHandlers) {
    if (CHAR16 *Description = Handler(Handle)) {
      return Description;
    }
  }
  return nullptr;
}
