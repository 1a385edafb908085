/** @file
  The legacy board on a machine, for the legacy tests and the sweeps: a
  legacy BIOS whose BBS table is filled entry by entry, with its strings in
  memory below 1 MiB; an AHCI controller at Pci(0x17,0) with fixed disks on
  ports 0 and 2 and a CD drive on port 1; an NVMe controller at Pci(0x1D,0)
  with namespaces 1 and 2; a network controller at Pci(0x19,0); the USB
  host controller at Pci(0x14,0). The legacy BIOS has option ROMs for the
  SATA, NVMe and network controllers, so the refresh connects them.

  Stored options are built and read back with the load option's literal
  layout, not with the driver's codec.
**/
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "sim/devices/CdMedia.h"
#include "sim/devices/LegacyBios.h"
#include "sim/devices/StorageController.h"

namespace legacy_test {

using sim::Bytes;

inline constexpr EFI_GUID kVendorGuid = {
    0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};

// A Boot#### variable as its bytes say.
struct StoredOption {
  UINT32 Attributes = 0;
  std::u16string Description;
  Bytes Path;
  Bytes OptionalData;
  UINT32 Flags = 0;  // the trailer's platform flags
};
StoredOption ParseOption(const Bytes &Image);
// A Boot#### image: the load option and the 8-byte trailer.
Bytes OptionImage(const StoredOption &Option);

// A 104-byte QV_LegacyBootOrder or QV_UefiBootOrder of the numbers, in
// this order, all enabled (or with the enabled bytes given); Count says how
// many are in use (all of them unless given).
Bytes PlatformList(const std::vector<UINT16> &Numbers, const std::vector<UINT8> &Order, int Count = -1,
                   const std::vector<UINT8> &Enabled = {});

// Device path bytes of the board's devices.
Bytes SataDiskPath(UINT16 Port);
Bytes NvmePath(UINT32 Namespace);
Bytes PciPath(UINT8 Device, UINT8 Function = 0);
// A BBS node for Description (single bytes) with its type and status.
Bytes BbsNode(UINT16 DeviceType, UINT16 Status, const std::string &Description);
// The BBS node followed by the nodes of DevicePath (its end included).
Bytes LegacyPath(const Bytes &Node, const Bytes &DevicePath);

// The board's devices on one machine, and BBS entries of them.
struct LegacyMachine {
  // Adds the board's devices to M.
  explicit LegacyMachine(sim::Machine &M);

  // Places Text below 1 MiB and points the entry's manufacturer or
  // description string at it.
  void SetMfg(sim::BbsEntry &Entry, const std::string &Text);
  void SetDesc(sim::BbsEntry &Entry, const std::string &Text);
  // BBS entries of the board's devices (priority unprioritised).
  sim::BbsEntry SataEntry(UINT16 Port, const std::string &Mfg, UINT16 DeviceType = 2);
  sim::BbsEntry NvmeEntry(UINT32 Namespace, const std::string &Mfg);
  sim::BbsEntry NetworkEntry(const std::string &Mfg);
  // An entry of nothing the board has (priority 0xFFFF): fills the table
  // up to an index.
  void PadTo(size_t Count);

  sim::Machine &Machine;
  sim::LegacyBios *Bios = nullptr;
  sim::StorageController *Sata = nullptr;
  std::shared_ptr<sim::Medium> Cd;
  std::shared_ptr<sim::Medium> Disk0;

 private:
  UINT32 NextString_ = 0x90000;
};

}  // namespace legacy_test
