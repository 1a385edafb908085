/** @file
  Serial-over-LAN terminal device paths:
  PciRoot(0)/Pci(0x16,0x3)/Uart(115200,8,N,1)/VenMsg(terminal GUID).
**/
#include "me/SolTerminalPaths.h"


#pragma pack(push, 1)
// Two constant device paths are built at compile time, alike except for the GUID in their terminal
// node. The nodes lie back to back, so stepping by each node's length field leads from the root
// bridge to the end node. A caller gets a pointer to the first node of the path it chose.
struct SOL_TERMINAL_DEVICE_PATH {
  ACPI_HID_DEVICE_PATH PciRoot;
  PCI_DEVICE_PATH Pci;
  UART_DEVICE_PATH Uart;
  VENDOR_DEVICE_PATH Terminal;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
// 12 + 6 + 19 + 20 + 4 bytes: no padding between nodes.
static_assert(sizeof(SOL_TERMINAL_DEVICE_PATH) == 61);

// EISA ID of PNP0A03, the PCI root bridge.
static constexpr UINT32 PNP0A03_HID = 0x0A0341D0;
static constexpr UINT8 UART_PARITY_NONE = 1;
static constexpr UINT8 UART_ONE_STOP_BIT = 1;

static constexpr EFI_GUID gVt100PlusTerminalGuid = {
    0x7BAEC70B, 0x57E0, 0x4C76, {0x8E, 0x87, 0x2F, 0x9E, 0x28, 0x08, 0x83, 0x43}};
static constexpr EFI_GUID gPcAnsiTerminalGuid = {
    0xE0C14753, 0xF9BE, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

static constexpr SOL_TERMINAL_DEVICE_PATH SolTerminal(const EFI_GUID &TerminalGuid) {
  // Lengths are stored low byte first; each node is shorter than 256 bytes, so the high byte is 0.
  // The PCI node takes the function before the device.
  return {
      .PciRoot = {{ACPI_DEVICE_PATH, ACPI_DP, {sizeof(ACPI_HID_DEVICE_PATH), 0}}, PNP0A03_HID, 0},
      .Pci = {{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof(PCI_DEVICE_PATH), 0}}, SOL_PCI_FUNCTION, SOL_PCI_DEVICE},
      .Uart = {{MESSAGING_DEVICE_PATH, MSG_UART_DP, {sizeof(UART_DEVICE_PATH), 0}},
               0,
               115200,
               8,
               UART_PARITY_NONE,
               UART_ONE_STOP_BIT},
      .Terminal = {{MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}}, TerminalGuid},
      .End = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}},
  };
}

static constinit const SOL_TERMINAL_DEVICE_PATH kVt100PlusPath = SolTerminal(gVt100PlusTerminalGuid);
static constinit const SOL_TERMINAL_DEVICE_PATH kPcAnsiPath = SolTerminal(gPcAnsiTerminalGuid);

EFI_DEVICE_PATH_PROTOCOL *SolTerminalPath(BOOLEAN Vt100Plus) {
  // Bound by reference, since the returned pointer must outlive this call.
  const SOL_TERMINAL_DEVICE_PATH &Path = Vt100Plus ? kVt100PlusPath : kPcAnsiPath;
  // Callers only read the path; the device path interfaces take it mutable.
  return const_cast<EFI_DEVICE_PATH_PROTOCOL *>(&Path.PciRoot.Header);
}
