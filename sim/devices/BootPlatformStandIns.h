/** @file
  Stand-ins for the platform drivers that booting an option and the
  remote-media boot call: the message dialog, the user-interaction bracket,
  the boot setting, network-boot preparation, boot-return notification,
  the USB filter registration (which then offers devices to the filter it
  was given) and the memory-type
  statistics of the boot (configuration table, GUID HOB). Each records its
  calls in the trace and in its own fields. The tables are laid out here in
  their drivers' slot order; none of their members gets an interface
  pointer but the boot-return notification's.
**/
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "sim/devices/LatestInstalled.h"

namespace sim {

constexpr EFI_GUID kMessageDialogProtocolGuid = {
    0x496D558C, 0xB5B4, 0x44E5, {0x83, 0xDE, 0x47, 0xCA, 0xC8, 0xF0, 0xCD, 0x2D}};
constexpr EFI_GUID kUserInteractionProtocolGuid = {
    0x73C12846, 0x1516, 0x4EF7, {0xB0, 0x03, 0xE0, 0x69, 0x33, 0x24, 0x90, 0x2E}};
constexpr EFI_GUID kBootSettingProtocolGuid = {
    0x1759F9A6, 0x8B86, 0x42FB, {0xBC, 0xBF, 0xEA, 0x98, 0x71, 0xBF, 0xAE, 0x49}};
constexpr EFI_GUID kNetworkBootPrepareProtocolGuid = {
    0xD712FB9D, 0x82CC, 0x446A, {0x82, 0xA7, 0x0D, 0x88, 0x78, 0x4F, 0x5D, 0x42}};
constexpr EFI_GUID kBootReturnNotifyProtocolGuid = {
    0xCDEA2BD3, 0xFC25, 0x4C1C, {0xB9, 0x7C, 0xB3, 0x11, 0x86, 0x06, 0x49, 0x90}};
constexpr EFI_GUID kUsbFilterRegistrationProtocolGuid = {
    0x5B4CB5FD, 0x42F4, 0x27A0, {0xCC, 0xEB, 0xD9, 0xA2, 0x8E, 0x6B, 0x91, 0xFC}};
// The memory-type statistics: the variable's vendor GUID, the configuration
// table and the GUID HOB.
constexpr EFI_GUID kMemoryTypeInformationGuid = {
    0x4C19049F, 0x4137, 0x4DD3, {0x9C, 0x10, 0x8B, 0x97, 0xA8, 0x3F, 0xFD, 0xFA}};

struct DialogCall {
  std::u16string Title;
  std::vector<std::u16string> Lines;  // the LineCount lines passed
  bool LineArrayNullTerminated = false;
  std::vector<EFI_INPUT_KEY> Keys;
  BOOLEAN Flag1 = 0;
  UINT64 Value = 0;
  BOOLEAN Flag2 = 0;
  // Keys read while waiting that were not among the accepted ones.
  std::vector<EFI_INPUT_KEY> KeysIgnored;
};

class MessageDialogStandIn : public Device, public LatestInstalled<MessageDialogStandIn> {
 public:
  MessageDialogStandIn();
  void Install(Machine &M) override;
  std::vector<DialogCall> Calls;
  // Waits on the console for one of the accepted keys before returning, as
  // the real dialog does; a wait that no key can end is a simulator error.
  bool WaitForAcceptedKey = false;

 private:
  // Slot 0: Show.
  using ShowFunction = EFI_STATUS(EFIAPI *)(const CHAR16 *Title, CHAR16 **Lines, UINTN LineCount,
                                            EFI_INPUT_KEY *Keys, UINTN KeyCount, BOOLEAN Flag1, UINT64 Value,
                                            UINT64 *Output, BOOLEAN Flag2);
  static EFI_STATUS EFIAPI Show(const CHAR16 *Title, CHAR16 **Lines, UINTN LineCount, EFI_INPUT_KEY *Keys,
                                UINTN KeyCount, BOOLEAN Flag1, UINT64 Value, UINT64 *Output, BOOLEAN Flag2);
  static std::vector<EFI_INPUT_KEY> WaitForOneOf(const std::vector<EFI_INPUT_KEY> &Accepted);
  ShowFunction Table_ = nullptr;
};

class UserInteractionStandIn : public Device, public LatestInstalled<UserInteractionStandIn> {
 public:
  UserInteractionStandIn();
  void Install(Machine &M) override;
  // "Begin" and "End", in call order, each with the caller GUID it got.
  std::vector<std::pair<std::string, EFI_GUID>> Calls;

 private:
  static EFI_STATUS EFIAPI Begin(const EFI_GUID *Caller);
  static EFI_STATUS EFIAPI End(const EFI_GUID *Caller);
  struct TABLE {
    EFI_STATUS(EFIAPI *Begin)(const EFI_GUID *Caller);  // 0
    EFI_STATUS(EFIAPI *End)(const EFI_GUID *Caller);    // 1
  };
  TABLE Table_{};
};

class BootSettingStandIn : public Device, public LatestInstalled<BootSettingStandIn> {
 public:
  BootSettingStandIn();
  void Install(Machine &M) override;
  UINT32 Value = 0;
  std::vector<UINT32> Written;

 private:
  static EFI_STATUS EFIAPI GetSetting(UINT32 *Value);
  static EFI_STATUS EFIAPI SetSetting(UINT32 *Value);
  struct TABLE {
    EFI_STATUS(EFIAPI *GetSetting)(UINT32 *Value);  // 0
    EFI_STATUS(EFIAPI *SetSetting)(UINT32 *Value);  // 1
  };
  TABLE Table_{};
};

class NetworkBootPrepareStandIn : public Device, public LatestInstalled<NetworkBootPrepareStandIn> {
 public:
  NetworkBootPrepareStandIn();
  void Install(Machine &M) override;
  unsigned Calls = 0;

 private:
  static EFI_STATUS EFIAPI Prepare();
  EFI_STATUS(EFIAPI *Table_)() = nullptr;  // slot 0
};

class BootReturnNotifyStandIn : public Device {
 public:
  BootReturnNotifyStandIn();
  void Install(Machine &M) override;
  struct Call {
    bool ThisWasInterface;
    std::vector<UINTN> Arguments;
  };
  std::vector<Call> Calls;

 private:
  // Slot 0: Notify (This, five arguments).
  struct TABLE {
    EFI_STATUS(EFIAPI *Notify)(VOID *This, UINTN A1, UINTN A2, UINTN A3, UINTN A4, UINTN A5);
    BootReturnNotifyStandIn *Owner;
  };
  static EFI_STATUS EFIAPI Notify(VOID *This, UINTN A1, UINTN A2, UINTN A3, UINTN A4, UINTN A5);
  TABLE Table_{};
};

// A filter the USB stack asks about each device: (context, interface
// descriptor or null, context, root port number); TRUE lets it be used.
using UsbDeviceFilter = BOOLEAN(EFIAPI *)(VOID *Context, const VOID *InterfaceDescriptor, VOID *Context2,
                                          UINTN PortNumber);

// The USB stack's filter registration (RegisterFilter in slot 2 of three);
// Offer plays the USB stack asking the registered filter about one device.
class UsbFilterRegistrationStandIn : public Device, public LatestInstalled<UsbFilterRegistrationStandIn> {
 public:
  UsbFilterRegistrationStandIn();
  void Install(Machine &M) override;
  std::vector<UsbDeviceFilter> Registered;
  // The filter's answer for a device with this interface class (none: no
  // interface descriptor) on Port; both contexts null when NullContext, or
  // each one as asked.
  bool Offer(std::optional<UINT8> InterfaceClass, UINTN Port, bool NullContext = false) {
    return Offer(InterfaceClass, Port, NullContext, NullContext);
  }
  bool Offer(std::optional<UINT8> InterfaceClass, UINTN Port, bool NullContext, bool NullContext2);

 private:
  static EFI_STATUS EFIAPI RegisterFilter(UsbDeviceFilter Filter);
  struct TABLE {
    VOID *Slots0To1[2];
    EFI_STATUS(EFIAPI *RegisterFilter)(UsbDeviceFilter Filter);  // 2
  };
  static_assert(offsetof(TABLE, RegisterFilter) == 16);
  TABLE Table_{};
};

// One entry of the memory-type statistics: (u32 memory type, u32 pages).
struct MemoryTypePages {
  UINT32 Type;
  UINT32 Pages;
};

// This boot's memory-type use, published as the configuration table.
class MemoryTypeUse : public Device {
 public:
  explicit MemoryTypeUse(std::vector<MemoryTypePages> Entries) : Entries_(std::move(Entries)) {}
  void Install(Machine &M) override;

 private:
  std::vector<MemoryTypePages> Entries_;
};

// Bytes of a memory-type array: each (type, pages), then the entry of type
// 15 that ends it unless WithEnd is false.
Bytes MemoryTypeBytes(const std::vector<MemoryTypePages> &Entries, bool WithEnd = true);

}  // namespace sim
