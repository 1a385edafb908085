/** @file
  The byte-prefix test of device paths: each path sits in a block of exactly
  its size, so a comparison that reads past the path fails under
  AddressSanitizer as well as on the result.
**/
#include <gtest/gtest.h>

#include <vector>

#include "platform/PathComparison.h"
#include "platform/Uefi.h"

namespace {

#define PCI_NODE_1F2 0x01, 0x01, 0x06, 0x00, 0x02, 0x1F
#define PCI_NODE_170 0x01, 0x01, 0x06, 0x00, 0x00, 0x17
#define SATA_NODE_0 0x03, 0x12, 0x0A, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00
#define END_ENTIRE 0x7F, 0xFF, 0x04, 0x00

struct PREFIX_ROW {
  const char *Name;
  std::vector<UINT8> Path;
  std::vector<UINT8> Prefix;
  UINTN Length;
  BOOLEAN Expected;
};

TEST(PathHasPrefix, ComparesOnlyWithinThePathsOwnBytes) {
  const PREFIX_ROW Rows[] = {
      {"the controller begins the disk", {PCI_NODE_170, SATA_NODE_0, END_ENTIRE}, {PCI_NODE_170, END_ENTIRE}, 6, TRUE},
      {"another controller", {PCI_NODE_170, SATA_NODE_0, END_ENTIRE}, {PCI_NODE_1F2, END_ENTIRE}, 6, FALSE},
      {"a whole path with its end node", {PCI_NODE_170, END_ENTIRE}, {PCI_NODE_170, END_ENTIRE}, 10, TRUE},
      {"a whole path against a longer one", {PCI_NODE_170, SATA_NODE_0, END_ENTIRE}, {PCI_NODE_170, END_ENTIRE}, 10,
       FALSE},
      {"a prefix longer than the path", {PCI_NODE_170, END_ENTIRE}, {PCI_NODE_170, SATA_NODE_0, END_ENTIRE}, 16,
       FALSE},
      {"a malformed path has no bytes", {0x01, 0x01, 0x03, 0x00, END_ENTIRE}, {0x01, 0x01, 0x03, 0x00}, 4, FALSE},
      {"no bytes asked for", {PCI_NODE_170, END_ENTIRE}, {0x00}, 0, TRUE},
  };
  for (const PREFIX_ROW &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    std::vector<UINT8> Path(Row.Path);
    EXPECT_EQ(PathHasPrefix(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), Row.Prefix.data(), Row.Length),
              Row.Expected);
  }
  const UINT8 Prefix[] = {PCI_NODE_170};
  EXPECT_FALSE(PathHasPrefix(nullptr, Prefix, 0));
}

}  // namespace
