/** @file
  The host hardware backend at its edges: low-memory writes reach the
  machine, ranges past 1 MiB or past the configuration window are refused,
  and with no backend attached the bus floats. (Port and configuration
  reads through the device models are covered with the simulator's own
  tests.)
**/
#include "support/PlatformFixture.h"
#include "sim/devices/PciDevice.h"

namespace {

using HardwareTest = PlatformTest;

TEST_F(HardwareTest, AccessesStayInsideTheirWindows) {
  const UINT8 Record[] = {'$', 'Q', 'V', '$'};
  EXPECT_TRUE(WriteLowMemory(0xF8000, Record, sizeof(Record)));
  EXPECT_EQ(BytesOf(Sim.Hardware().LowMemory() + 0xF8000, 4), BytesOf(Record, 4));

  UINT8 Buffer[2] = {0x55, 0x55};
  EXPECT_TRUE(ReadLowMemory(LOW_MEMORY_LIMIT - 2, Buffer, 2));
  EXPECT_FALSE(ReadLowMemory(LOW_MEMORY_LIMIT - 1, Buffer, 2));
  EXPECT_FALSE(WriteLowMemory(LOW_MEMORY_LIMIT, Buffer, 1));
  EXPECT_FALSE(ReadLowMemory(0xFFFFFFFF, Buffer, 2));

  // Accesses past the end of the configuration window, which must not wrap
  // round to the host bridge at bus 0.
  Sim.Add<sim::PciDevice>(sim::PciFunction{.Name = "host bridge", .DeviceId = 0x4660});
  EXPECT_EQ(PciExpressRead16(PCI_EXPRESS_SIZE - 1), 0xFFFF);
  EXPECT_EQ(PciExpressRead32(PCI_EXPRESS_SIZE), 0xFFFFFFFFu);
  PciExpressWrite32(PCI_EXPRESS_SIZE - 2, 0);
  EXPECT_TRUE(Sim.Pci().Writes().empty());
}

TEST_F(HardwareTest, WithoutABackendReadsFloatAndWritesVanish) {
  AttachHostHardware(nullptr);
  EXPECT_EQ(IoRead8(0x73), 0xFF);
  EXPECT_EQ(PciExpressRead32(0), 0xFFFFFFFFu);
  UINT8 Buffer[2] = {};
  EXPECT_TRUE(ReadLowMemory(0x400, Buffer, 2));
  EXPECT_EQ(BytesOf(Buffer, 2), (std::vector<UINT8>{0xFF, 0xFF}));
  IoWrite8(0x72, 0x10);
  AttachHostHardware(Sim.Hardware().Backend());
  EXPECT_TRUE(Sim.Hardware().PortLog().empty());
}

}  // namespace
