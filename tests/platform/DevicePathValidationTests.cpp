/** @file
  Device path validation on paths as they arrive from outside: each row is
  a byte image placed in a block of exactly its size, so a walk that reads
  one byte too far fails under AddressSanitizer as well as on the result.
**/
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/Uefi.h"

namespace {

struct VALIDATION_ROW {
  const char *Name;
  std::vector<UINT8> Bytes;
  UINTN MaxSize;         // the bound handed to the bounded walk
  UINTN ExpectedSize;                  // 0: malformed
  std::optional<UINTN> UnboundedSize;  // when the unbounded walk stops inside the bytes
  BOOLEAN MultiInstance;
};

// Pci(0x1F,0x2): type 1, subtype 1, length 6, function, device.
#define PCI_NODE 0x01, 0x01, 0x06, 0x00, 0x02, 0x1F
#define END_ENTIRE 0x7F, 0xFF, 0x04, 0x00
#define END_INSTANCE 0x7F, 0x01, 0x04, 0x00

const std::vector<VALIDATION_ROW> &Rows() {
  static const std::vector<VALIDATION_ROW> Table = {
      {"valid path", {PCI_NODE, END_ENTIRE}, 10, 10, 10, FALSE},
      {"valid path, larger bound", {PCI_NODE, END_ENTIRE}, 64, 10, 10, FALSE},
      {"end node alone", {END_ENTIRE}, 4, 4, 4, FALSE},
      {"zero-length node", {0x01, 0x01, 0x00, 0x00, END_ENTIRE}, 8, 0, 0, FALSE},
      {"node shorter than its header", {0x01, 0x01, 0x03, 0x00, END_ENTIRE}, 8, 0, 0, FALSE},
      {"node past the size", {0x01, 0x01, 0x20, 0x00, 0x00, 0x00, END_ENTIRE}, 10, 0, std::nullopt, FALSE},
      // The bytes past the bound would make a valid path: the bound decides.
      {"node past the bound, a valid path after it",
       {0x01, 0x01, 0x0A, 0x00, 0x02, 0x1F, 0x00, 0x00, 0x00, 0x00, END_ENTIRE}, 8, 0, 14, FALSE},
      {"end node past the size", {PCI_NODE, END_ENTIRE}, 9, 0, 10, FALSE},
      {"header cut by the bound", {PCI_NODE, 0x7F, 0xFF}, 8, 0, std::nullopt, FALSE},
      {"missing end node", {PCI_NODE, PCI_NODE}, 12, 0, std::nullopt, FALSE},
      {"end node of the wrong length", {PCI_NODE, 0x7F, 0xFF, 0x08, 0x00, 0, 0, 0, 0}, 14, 0, 0, FALSE},
      {"bound of zero", {END_ENTIRE}, 0, 0, 4, FALSE},
      {"multi-instance path", {PCI_NODE, END_INSTANCE, PCI_NODE, END_ENTIRE}, 20, 20, 20, TRUE},
      {"instance end only", {PCI_NODE, END_INSTANCE}, 10, 0, std::nullopt, FALSE},
  };
  return Table;
}

TEST(DevicePathValidation, RefusesMalformedPaths) {
  for (const VALIDATION_ROW &Row : Rows()) {
    SCOPED_TRACE(Row.Name);
    // Exactly the row's bytes on the heap: any read past them is caught.
    std::vector<UINT8> Exact(Row.Bytes);
    const auto *Path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Exact.data());
    EXPECT_EQ(GetDevicePathSizeBounded(Path, Row.MaxSize), Row.ExpectedSize);
    EXPECT_EQ(IsDevicePathValid(Path, Row.MaxSize), Row.ExpectedSize != 0 ? TRUE : FALSE);
    if (Row.UnboundedSize.has_value()) {
      EXPECT_EQ(GetDevicePathSize(Path), *Row.UnboundedSize);
      EXPECT_EQ(IsDevicePathMultiInstance(Path), Row.MultiInstance);
    }
  }
}

TEST(DevicePathValidation, NullPathHasNoSize) {
  EXPECT_EQ(GetDevicePathSize(nullptr), 0u);
  EXPECT_EQ(GetDevicePathSizeBounded(nullptr, 64), 0u);
  EXPECT_FALSE(IsDevicePathValid(nullptr, 64));
  EXPECT_FALSE(IsDevicePathMultiInstance(nullptr));
}

TEST(DevicePathValidation, NodeAccessorsReadUnalignedLengths) {
  // The node starts at an odd address, as nodes inside variables do.
  UINT8 Bytes[] = {0xAA, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 0x34, 0x12};
  auto *Node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes + 1);
  EXPECT_EQ(DevicePathType(Node), MEDIA_DEVICE_PATH);
  EXPECT_EQ(DevicePathSubType(Node), MEDIA_FILEPATH_DP);
  EXPECT_EQ(DevicePathNodeLength(Node), 0x1234u);
  EXPECT_EQ(reinterpret_cast<UINT8 *>(NextDevicePathNode(Node)), Bytes + 1 + 0x1234);
  SetDevicePathEndNode(Node);
  EXPECT_TRUE(IsDevicePathEnd(Node));
  EXPECT_TRUE(IsDevicePathEndType(Node));
  EXPECT_FALSE(IsDevicePathEndInstance(Node));
  EXPECT_EQ(Bytes[3], 0x04);
  EXPECT_EQ(Bytes[4], 0x00);
}

}  // namespace
