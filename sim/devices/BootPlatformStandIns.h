/** @file
  Stand-ins for the platform drivers that booting an option and the
  remote-media boot call: the message dialog, the user-interaction bracket,
  the boot setting, network-boot preparation, boot-return notification,
  the USB filter registration (which then offers devices to the filter it
  was given), the Legacy BIOS protocol's presence and the memory-type
  statistics of the boot (configuration table, GUID HOB). Each records its
  calls in the trace and in its own fields.
**/
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bootsteps/BootPeerProtocols.h"
#include "bootsteps/MemoryTypeInformation.h"
#include "me/UsbRedirectionFilter.h"
#include "sim/devices/MeDrivers.h"

namespace sim {

struct DialogCall {
  std::u16string Title;
  std::vector<std::u16string> Lines;  // the LineCount lines passed
  bool LineArrayNullTerminated = false;
  std::vector<EFI_INPUT_KEY> Keys;
  BOOLEAN Flag1 = 0;
  UINT64 Value = 0;
  BOOLEAN Flag2 = 0;
};

class MessageDialogStandIn : public Device, public LatestInstalled<MessageDialogStandIn> {
 public:
  MessageDialogStandIn();
  void Install(Machine &M) override;
  std::vector<DialogCall> Calls;

 private:
  static EFI_STATUS EFIAPI Show(const CHAR16 *Title, CHAR16 **Lines, UINTN LineCount, EFI_INPUT_KEY *Keys,
                                UINTN KeyCount, BOOLEAN Flag1, UINT64 Value, UINT64 *Output, BOOLEAN Flag2);
  MESSAGE_DIALOG_PROTOCOL Protocol_{};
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
  USER_INTERACTION_PROTOCOL Protocol_{};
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
  BOOT_SETTING_PROTOCOL Protocol_{};
};

class NetworkBootPrepareStandIn : public Device, public LatestInstalled<NetworkBootPrepareStandIn> {
 public:
  NetworkBootPrepareStandIn();
  void Install(Machine &M) override;
  unsigned Calls = 0;

 private:
  static EFI_STATUS EFIAPI Prepare();
  NETWORK_BOOT_PREPARE_PROTOCOL Protocol_{};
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
  struct TABLE {
    BOOT_RETURN_NOTIFY_PROTOCOL Protocol;
    BootReturnNotifyStandIn *Owner;
  };
  static EFI_STATUS EFIAPI Notify(BOOT_RETURN_NOTIFY_PROTOCOL *This, UINTN A1, UINTN A2, UINTN A3, UINTN A4,
                                  UINTN A5);
  TABLE Table_{};
};

// The USB stack's filter registration; Offer plays the USB stack asking
// the registered filter about one device.
class UsbFilterRegistrationStandIn : public Device, public LatestInstalled<UsbFilterRegistrationStandIn> {
 public:
  UsbFilterRegistrationStandIn();
  void Install(Machine &M) override;
  std::vector<USB_DEVICE_FILTER> Registered;
  // The filter's answer for a device with this interface class (none: no
  // interface descriptor) on Port; Contexts null when asked.
  bool Offer(std::optional<UINT8> InterfaceClass, UINTN Port, bool NullContext = false);

 private:
  static EFI_STATUS EFIAPI RegisterFilter(USB_DEVICE_FILTER Filter);
  USB_FILTER_REGISTRATION_PROTOCOL Protocol_{};
};

// The Legacy BIOS protocol, present but never called.
class LegacyBiosPresence : public Device {
 public:
  void Install(Machine &M) override;

 private:
  UINT8 Placeholder_[8] = {};
};

// This boot's memory-type use, published as the configuration table.
class MemoryTypeUse : public Device {
 public:
  explicit MemoryTypeUse(std::vector<MEMORY_TYPE_INFORMATION> Entries) : Entries_(std::move(Entries)) {}
  void Install(Machine &M) override;

 private:
  std::vector<MEMORY_TYPE_INFORMATION> Entries_;
};

// Bytes of a memory-type array: each (type, pages), then the end entry
// unless WithEnd is false.
Bytes MemoryTypeBytes(const std::vector<MEMORY_TYPE_INFORMATION> &Entries, bool WithEnd = true);

}  // namespace sim
