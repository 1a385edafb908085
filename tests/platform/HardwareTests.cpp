/** @file
  The host hardware backend: ports, configuration space and low memory
  reach the machine's device models; ranges past 1 MiB or past the
  configuration window are refused; with no backend the bus floats.
**/
#include "PlatformFixture.h"

namespace {

using HardwareTest = PlatformTest;

TEST_F(HardwareTest, AccessesReachTheDeviceModels) {
  IoWrite8(0x72, 0x6B);
  IoWrite8(0x73, 0x01);
  EXPECT_EQ(Sim.Cmos().Read(0x6B), 0x01);
  IoWrite8(0x72, 0x6B);
  EXPECT_EQ(IoRead8(0x73), 0x01);

  Sim.Pci().AddDevice(0, 0x1F, 0, 0x8086, 0x7A06);
  EXPECT_EQ(PciExpressRead16(PciExpressAddress(0, 0x1F, 0, 2)), 0x7A06);
  EXPECT_EQ(PciExpressRead32(PciExpressAddress(0, 0x1F, 0, 0)), 0x7A068086u);
  EXPECT_EQ(PciExpressRead16(PCI_EXPRESS_SIZE - 1), 0xFFFF);

  const UINT8 Record[] = {'$', 'Q', 'V', '$'};
  EXPECT_TRUE(WriteLowMemory(0xF8000, Record, sizeof(Record)));
  EXPECT_EQ(BytesOf(Sim.Hardware().LowMemory() + 0xF8000, 4), BytesOf(Record, 4));
  UINT8 Read[4] = {};
  EXPECT_TRUE(ReadLowMemory(0xF8000, Read, sizeof(Read)));
  EXPECT_EQ(BytesOf(Read, 4), BytesOf(Record, 4));
}

TEST_F(HardwareTest, LowMemoryEndsAtOneMegabyte) {
  UINT8 Buffer[2] = {0x55, 0x55};
  EXPECT_TRUE(ReadLowMemory(LOW_MEMORY_LIMIT - 2, Buffer, 2));
  EXPECT_FALSE(ReadLowMemory(LOW_MEMORY_LIMIT - 1, Buffer, 2));
  EXPECT_FALSE(WriteLowMemory(LOW_MEMORY_LIMIT, Buffer, 1));
  EXPECT_FALSE(ReadLowMemory(0xFFFFFFFF, Buffer, 2));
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
