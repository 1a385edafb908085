/** @file
  Test fixture: a board whose bootable devices are added one by one (USB
  sticks, SATA disks and drives, NVMe namespaces, file systems, network
  adapters), booted with the driver started, and helpers that call the
  description handlers and the enumeration the way the boot option refresh
  does, freeing what they return.
**/
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/DriverState.h"
#include "discovery/BootDescription.h"
#include "discovery/BootDeviceEnumeration.h"
#include "sim/MachineTest.h"
#include "sim/devices/BootDeviceStandIns.h"
#include "entry/ManageabilityEntry.h"

namespace board {

using sim::Bytes;

inline Bytes PciPath(uint8_t Device, uint8_t Function, std::initializer_list<Bytes> Below = {}) {
  std::vector<Bytes> Nodes = {sim::path::PciRoot(), sim::path::PciNode(Device, Function)};
  Nodes.insert(Nodes.end(), Below);
  return sim::path::Build(Nodes);
}

// A USB mass-storage device on port Port of the XHCI controller: USB I/O
// and removable Block I/O on one handle.
inline sim::BootDeviceSpec UsbStick(uint8_t Port, sim::UsbIdentity Identity) {
  return {.Name = "usb stick",
          .Path = PciPath(0x14, 0, {sim::UsbNode(Port, 0)}),
          .RemovableMedia = true,
          .Usb = std::move(Identity)};
}

inline sim::UsbIdentity UsbStrings(std::u16string Manufacturer, std::u16string Product, std::u16string Serial) {
  sim::UsbIdentity Identity;
  Identity.Strings = {{1, Manufacturer}, {2, Product}, {3, Serial}};
  return Identity;
}

// A disk on port Port of the AHCI controller, with its IDENTIFY data.
inline sim::BootDeviceSpec SataDisk(uint16_t Port, std::string Model, bool Removable = false) {
  return {.Name = "sata " + Model,
          .Path = PciPath(0x17, 0, {sim::SataNode(Port)}),
          .RemovableMedia = Removable,
          .DiskInfo = sim::DiskInfoData{gEfiDiskInfoAhciInterfaceGuid, sim::AtaIdentifyData(Model)}};
}

}  // namespace board

class BootDeviceBoard : public sim::MachineTest {
 protected:
  sim::BootDevice &AddDevice(sim::BootDeviceSpec Spec) { return Sim.Add<sim::BootDevice>(std::move(Spec)); }

  // Boots the machine and starts the driver.
  void Start() {
    Sim.Boot();
    sim::RunResult Result = Sim.RunEntryPoint(ManageabilityEntryPoint);
    ASSERT_TRUE(Result.Returned);
  }

  // What a handler returns, freed; nullopt for null.
  static std::optional<std::u16string> Take(CHAR16 *Text) {
    if (Text == nullptr) {
      return std::nullopt;
    }
    std::u16string Copy = sim::WideString(Text);
    FreePool(Text);
    return Copy;
  }
  static std::optional<std::u16string> Describe(BOOT_DESCRIPTION_HANDLER Handler, EFI_HANDLE Handle) {
    return Take(Handler(Handle));
  }

  struct Listed {
    std::u16string Description;
    std::string Path;
    UINT32 PlatformFlags;
    bool operator==(const Listed &) const = default;
  };
  friend std::ostream &operator<<(std::ostream &Out, const Listed &Entry) {
    return Out << "{\"" << sim::Utf8(Entry.Description) << "\", " << Entry.Path << ", 0x" << std::hex
               << Entry.PlatformFlags << std::dec << "}";
  }

  // The enumeration as the refresh sees it, checking the fields every entry
  // shares, then freeing it.
  std::vector<Listed> Enumerate() {
    UINTN Count = 0;
    BOOT_ENTRY *Entries = EnumerateBootDevices(&Count);
    std::vector<Listed> Result;
    EXPECT_EQ(Entries == nullptr, Count == 0);
    for (UINTN Index = 0; Index < Count; Index++) {
      const BOOT_ENTRY &Entry = Entries[Index];
      EXPECT_EQ(Entry.Number, BOOT_ENTRY_NUMBER_NONE);
      EXPECT_EQ(Entry.Kind, BOOT_ENTRY_KIND_BOOT);
      EXPECT_EQ(Entry.Attributes, LOAD_OPTION_ACTIVE);
      EXPECT_EQ(Entry.OptionalData, nullptr);
      EXPECT_EQ(Entry.OptionalDataLength, 0u);
      EXPECT_EQ(Entry.Signature, BOOT_ENTRY_SIGNATURE);
      Result.push_back({sim::WideString(Entry.Description), sim::path::Text(Entry.DevicePath), Entry.PlatformFlags});
    }
    if (Entries != nullptr) {
      FreeBootEntryArray(Entries, Count);
    }
    return Result;
  }

  std::string PathText(EFI_HANDLE Handle) {
    return sim::path::Text(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Sim.Handles().Interface(Handle, gEfiDevicePathProtocolGuid)));
  }
};
