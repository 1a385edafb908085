/** @file
  The board's constant device paths and the console and early-connect
  tables built from them.
**/
#include "hooks/BoardDevicePaths.h"


// EISA IDs: the PCI root bridge, the PS/2 keyboard, the 16550 UART and the
// HID-over-I2C class.
static constexpr UINT32 PNP0A03_HID = 0x0A0341D0;
// The low half, 0x41D0, is "PNP" packed into 16 bits and the high half is the product number, so
// PNP0303 becomes 0x030341D0.
static constexpr UINT32 PNP0303_HID = 0x030341D0;
static constexpr UINT32 PNP0501_HID = 0x050141D0;
// Goes into the touch panel's numeric CID, while the panel's own hardware ID is given as text.
static constexpr UINT32 PNP0C50_HID = 0x0C5041D0;

// The UART node counts parity and stop bits from 1, because 0 in either field means the device's
// default rather than "none" or "one".
static constexpr UINT8 UART_PARITY_NONE = 1;
static constexpr UINT8 UART_ONE_STOP_BIT = 1;
// The panel's ACPI _ADR: a display output of the integrated graphics.
static constexpr UINT32 PANEL_ACPI_ADR = 0x80013400;

// Closes the serial path as a vendor messaging node, which is how a UEFI path names the terminal
// type spoken over the UART.
static constexpr EFI_GUID gPcAnsiTerminalGuid = {
    0xE0C14753, 0xF9BE, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

#pragma pack(push, 1)
// Packing matters from here on: a device path is read as bytes, each node starting where the
// previous one's length ends, so padding would break the walk.
struct ACPI_ADR_NODE {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Adr;
};

// An expanded ACPI node with its three strings (HID, UID, CID), each
// null-terminated, back to back.
template <UINTN StringBytes>
struct ACPI_EXTENDED_NODE {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
  UINT32 CID;
  // Part of the node, so the header's length must cover it; StringBytes counts all three
  // terminators.
  CHAR8 Strings[StringBytes];
};

struct USB_KEYBOARD_PATH {
  USB_CLASS_DEVICE_PATH UsbClass;
  EFI_DEVICE_PATH_PROTOCOL End;
};

struct PCI_CONTROLLER_PATH {
  ACPI_HID_DEVICE_PATH PciRoot;
  PCI_DEVICE_PATH Pci;
  EFI_DEVICE_PATH_PROTOCOL End;
};

struct PCI_ACPI_DEVICE_PATH {
  ACPI_HID_DEVICE_PATH PciRoot;
  PCI_DEVICE_PATH Pci;
  ACPI_HID_DEVICE_PATH Device;
  EFI_DEVICE_PATH_PROTOCOL End;
};

struct PANEL_PATH {
  ACPI_HID_DEVICE_PATH PciRoot;
  PCI_DEVICE_PATH Pci;
  ACPI_ADR_NODE Output;
  EFI_DEVICE_PATH_PROTOCOL End;
};

struct SERIAL_TERMINAL_PATH {
  ACPI_HID_DEVICE_PATH PciRoot;
  PCI_DEVICE_PATH Pci;
  ACPI_HID_DEVICE_PATH Uart16550;
  UART_DEVICE_PATH Uart;
  VENDOR_DEVICE_PATH Terminal;
  EFI_DEVICE_PATH_PROTOCOL End;
};

struct PCI_BRIDGE_CONTROLLER_PATH {
  ACPI_HID_DEVICE_PATH PciRoot;
  PCI_DEVICE_PATH Bridge;
  PCI_DEVICE_PATH Pci;
  EFI_DEVICE_PATH_PROTOCOL End;
};

// "INT33C2\0" "\0" "INT33C2\0", then "ATML2952\0" "\0" "\0".
struct TOUCH_PANEL_PATH {
  // 17 bytes are 7 + 1 for the HID, 1 for the empty UID and 7 + 1 for the CID.
  ACPI_EXTENDED_NODE<17> I2cController;
  // 11 bytes are 8 + 1 for the HID and one terminator each for the empty UID and CID.
  ACPI_EXTENDED_NODE<11> TouchPanel;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
// A node added to one of these paths without changing its size constant stops the build here.
static_assert(sizeof(USB_KEYBOARD_PATH) == USB_KEYBOARD_PATH_SIZE);
static_assert(sizeof(PCI_ACPI_DEVICE_PATH) == PS2_KEYBOARD_PATH_SIZE);
static_assert(sizeof(PANEL_PATH) == PANEL_OUTPUT_PATH_SIZE);
static_assert(sizeof(SERIAL_TERMINAL_PATH) == SERIAL_TERMINAL_PATH_SIZE);
// The fixed part is 16 bytes, a 4-byte header and three 4-byte IDs: 16 + 17 = 33 and 16 + 11 = 27.
static_assert(sizeof(ACPI_EXTENDED_NODE<17>) == 33 && sizeof(ACPI_EXTENDED_NODE<11>) == 27);

// Takes the length from the node's type and stores it low byte first, so a 33-byte node gets {33,
// 0}. T must be the whole packed node, header and trailing data included, or a walk would land
// inside it.
template <typename T>
static constexpr EFI_DEVICE_PATH_PROTOCOL NodeHeader(UINT8 Type, UINT8 SubType) {
  return {Type, SubType, {static_cast<UINT8>(sizeof(T)), static_cast<UINT8>(sizeof(T) >> 8)}};
}

static constexpr EFI_DEVICE_PATH_PROTOCOL kEnd = NodeHeader<EFI_DEVICE_PATH_PROTOCOL>(
    END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE);

// The UID tells apart devices of the same HID, as with the two PS/2 keyboards.
static constexpr ACPI_HID_DEVICE_PATH AcpiNode(UINT32 Hid, UINT32 Uid) {
  return {NodeHeader<ACPI_HID_DEVICE_PATH>(ACPI_DEVICE_PATH, ACPI_DP), Hid, Uid};
}

// The arguments follow the usual Pci(device,function) notation, but the node stores the function
// first: PciNode(0x1F, 0x6) holds 6, then 0x1F.
static constexpr PCI_DEVICE_PATH PciNode(UINT8 Device, UINT8 Function) {
  return {NodeHeader<PCI_DEVICE_PATH>(HARDWARE_DEVICE_PATH, HW_PCI_DP), Function, Device};
}

static constexpr PCI_CONTROLLER_PATH PciController(UINT8 Device, UINT8 Function) {
  return {AcpiNode(PNP0A03_HID, 0), PciNode(Device, Function), kEnd};
}

// An ACPI device under the LPC bridge, Pci(0x1F,0x0).
static constexpr PCI_ACPI_DEVICE_PATH LpcDevice(UINT32 Hid, UINT32 Uid) {
  return {AcpiNode(PNP0A03_HID, 0), PciNode(0x1F, 0x0), AcpiNode(Hid, Uid), kEnd};
}

// Any USB keyboard that speaks the boot protocol (class 3, sub-class 1,
// protocol 1); 0xFFFF matches every vendor and product.
static constinit const USB_KEYBOARD_PATH kUsbKeyboard = {
    {NodeHeader<USB_CLASS_DEVICE_PATH>(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP), 0xFFFF, 0xFFFF, 3, 1, 1}, kEnd};

static constinit const PCI_ACPI_DEVICE_PATH kPs2Keyboard = LpcDevice(PNP0303_HID, 0);
static constinit const PCI_ACPI_DEVICE_PATH kPs2KeyboardSecond = LpcDevice(PNP0303_HID, 1);

// Goes one node further than kGraphics: the same PCI function, then the display output on it.
static constinit const PANEL_PATH kPanel = {
    AcpiNode(PNP0A03_HID, 0),
    PciNode(0x2, 0x0),
    {NodeHeader<ACPI_ADR_NODE>(ACPI_DEVICE_PATH, ACPI_ADR_DP), PANEL_ACPI_ADR},
    kEnd};

// After the header, the UART node holds a reserved 0, then 115200 baud, 8 data bits, parity and
// stop bits. These initializers are positional, so their order must match the structure.
static constinit const SERIAL_TERMINAL_PATH kSerialTerminal = {
    AcpiNode(PNP0A03_HID, 0),
    PciNode(0x1F, 0x0),
    AcpiNode(PNP0501_HID, 0),
    {NodeHeader<UART_DEVICE_PATH>(MESSAGING_DEVICE_PATH, MSG_UART_DP), 0, 115200, 8, UART_PARITY_NONE,
     UART_ONE_STOP_BIT},
    {NodeHeader<VENDOR_DEVICE_PATH>(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP), gPcAnsiTerminalGuid},
    kEnd};

static constinit const PCI_CONTROLLER_PATH kGraphics = PciController(0x2, 0x0);
static constinit const PCI_CONTROLLER_PATH kSataController = PciController(0x17, 0x0);
static constinit const PCI_CONTROLLER_PATH kLanController = PciController(0x1F, 0x6);

// The device behind the PCI Express root port 0x1D.
static constinit const PCI_BRIDGE_CONTROLLER_PATH kRootPortDevice = {
    AcpiNode(PNP0A03_HID, 0), PciNode(0x1D, 0x0), PciNode(0x0, 0x0), kEnd};

// The touch panel behind the I2C host controller INT33C2.
static constinit const TOUCH_PANEL_PATH kTouchPanel = {
    {NodeHeader<ACPI_EXTENDED_NODE<17>>(ACPI_DEVICE_PATH, ACPI_EXTENDED_DP), 0, 1, 0,
     {'I', 'N', 'T', '3', '3', 'C', '2', 0, 0, 'I', 'N', 'T', '3', '3', 'C', '2', 0}},
    {NodeHeader<ACPI_EXTENDED_NODE<11>>(ACPI_DEVICE_PATH, ACPI_EXTENDED_DP), 0, 0, PNP0C50_HID,
     {'A', 'T', 'M', 'L', '2', '9', '5', '2', 0, 0, 0}},
    kEnd};

// Each entry points at the first node of a constant above, not at a copy. The null path ends the
// table, so new entries go before it.
static constinit const PLATFORM_DEVICE_ENTRY kConsoleDevices[] = {
    {&kGraphics.PciRoot.Header, PLATFORM_DEVICE_CONSOLE_OUTPUT},
    {&kPs2Keyboard.PciRoot.Header, PLATFORM_DEVICE_CONSOLE_INPUT},
    {&kPs2KeyboardSecond.PciRoot.Header, PLATFORM_DEVICE_CONSOLE_INPUT},
    {&kTouchPanel.I2cController.Header, PLATFORM_DEVICE_CONSOLE_INPUT},
    {nullptr, 0},
};

// These entries carry neither the console input nor the console output flag.
static constinit const PLATFORM_DEVICE_ENTRY kEarlyConnect[] = {
    {&kSataController.PciRoot.Header, 0},
    {&kRootPortDevice.PciRoot.Header, 0},
    {nullptr, 0},
};

// Each path getter returns the address of its constant's first header, from which a reader steps
// node by node to the end node. The caller gets no copy, so it must neither free nor change the
// path.
const EFI_DEVICE_PATH_PROTOCOL *UsbKeyboardPath() { return &kUsbKeyboard.UsbClass.Header; }
const EFI_DEVICE_PATH_PROTOCOL *Ps2KeyboardPath() { return &kPs2Keyboard.PciRoot.Header; }
const EFI_DEVICE_PATH_PROTOCOL *PanelOutputPath() { return &kPanel.PciRoot.Header; }
const EFI_DEVICE_PATH_PROTOCOL *SerialTerminalPath() { return &kSerialTerminal.PciRoot.Header; }
// The same address that the console table's entry holds, as with TouchPanelPath, so an entry can
// be matched by pointer as well as by content.
const EFI_DEVICE_PATH_PROTOCOL *Ps2KeyboardSecondPath() { return &kPs2KeyboardSecond.PciRoot.Header; }
const EFI_DEVICE_PATH_PROTOCOL *TouchPanelPath() { return &kTouchPanel.I2cController.Header; }
const EFI_DEVICE_PATH_PROTOCOL *SataControllerPath() { return &kSataController.PciRoot.Header; }
const EFI_DEVICE_PATH_PROTOCOL *LanControllerPath() { return &kLanController.PciRoot.Header; }
const PLATFORM_DEVICE_ENTRY *ConsoleDeviceTable() { return kConsoleDevices; }
const PLATFORM_DEVICE_ENTRY *EarlyConnectTable() { return kEarlyConnect; }
