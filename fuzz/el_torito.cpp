// Fuzz target: arbitrary bytes as a CD from block 17 on (the boot record
// volume descriptor, the catalog and what follows), on a disc of 2048-byte
// blocks in the SATA CD drive of a BBS entry. Whether it boots must be what
// the El Torito records say, worked out here on their own terms; a catalog
// number past the disc's end must only answer FALSE, and nothing may be
// read outside the disc or leak.
#include <cstring>

#include "FuzzSupport.h"
#include "legacy/ElTorito.h"
#include "sim/devices/BlockDevice.h"
#include "sim/devices/CdMedia.h"
#include "sim/devices/StorageController.h"

namespace {

constexpr const char *kTarget = "el_torito";
constexpr size_t kFirstBlock = 17;

struct Setup {
  sim::Machine Machine;
  std::shared_ptr<sim::Medium> Disc = sim::CdMedium(sim::Bytes(40 * sim::CD_BLOCK_SIZE, 0));
};

Setup &Booted() {
  static Setup *S = [] {
    auto *Made = new Setup();
    Made->Machine.Boot();
    InitializeFirmwareServices(Made->Machine.DriverImageHandle(), Made->Machine.SystemTable());
    sim::Bytes Path =
        sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0), sim::SataNode(1)});
    sim::BlockDevice::Install(Made->Machine, Made->Machine.AddDevicePathHandle(Path, "cd"), Made->Disc);
    return Made;
  }();
  return *S;
}

bool Expected(const sim::Bytes &Disc) {
  const uint8_t *Record = Disc.data() + kFirstBlock * sim::CD_BLOCK_SIZE;
  if (std::memcmp(Record + 1, "CD001", 5) != 0 || std::memcmp(Record + 7, "EL TORITO SPECIFICATION", 23) != 0) {
    return false;
  }
  uint32_t Catalog = 0;
  std::memcpy(&Catalog, Record + 71, 4);
  if (Catalog >= Disc.size() / sim::CD_BLOCK_SIZE) {
    return false;
  }
  const uint8_t *Block = Disc.data() + size_t{Catalog} * sim::CD_BLOCK_SIZE;
  return Block[0] == 0x01 && Block[30] == 0x55 && Block[31] == 0xAA && Block[32] == 0x88;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) {
    return 0;
  }
  Setup &S = Booted();
  // The first byte gives the disc's size: 18 to 40 blocks.
  size_t Blocks = kFirstBlock + 1 + Data[0] % 23;
  sim::Bytes Disc(Blocks * sim::CD_BLOCK_SIZE, 0);
  size_t Room = Disc.size() - kFirstBlock * sim::CD_BLOCK_SIZE;
  std::memcpy(Disc.data() + kFirstBlock * sim::CD_BLOCK_SIZE, Data + 1, Size - 1 < Room ? Size - 1 : Room);
  S.Disc->Exchange(Disc);

  BBS_TABLE Entry = {};
  Entry.Device = 0x17;
  Entry.DeviceType = 3;
  Entry.IBV1 = 0x11;
  // The first look notices the new disc; the second answers for it.
  IsElToritoBootable(&Entry, FALSE);
  BOOLEAN Bootable = IsElToritoBootable(&Entry, FALSE);
  FuzzCheck(kTarget, (Bootable != FALSE) == Expected(Disc), "the answer differs from the disc's records");
  FuzzCheckNoLeaks(kTarget, S.Machine);
  return 0;
}
