/** @file
  NTFS boot sectors and volume-name records for disk images.
**/
#include "sim/devices/NtfsVolume.h"

#include <cstring>

namespace sim {

namespace {

template <typename T>
void Put(Bytes &Data, size_t Offset, T Value) {
  std::memcpy(Data.data() + Offset, &Value, sizeof(T));
}

}  // namespace

Bytes NtfsBootSector(const NtfsGeometry &Geometry) {
  Bytes Sector(512, 0);
  Sector[0] = 0xEB;
  Sector[1] = 0x52;
  Sector[2] = 0x90;
  std::memcpy(Sector.data() + 3, "NTFS    ", 8);
  Put<UINT16>(Sector, 0x0B, Geometry.BytesPerSector);
  Sector[0x0D] = Geometry.SectorsPerCluster;
  Sector[0x15] = 0xF8;                    // media descriptor: fixed disk
  Put<UINT64>(Sector, 0x28, 0x100000);    // total sectors
  Put<UINT64>(Sector, 0x30, Geometry.MftCluster);
  Put<UINT64>(Sector, 0x38, 2);           // $MFTMirr cluster
  Put<UINT16>(Sector, 0x40, Geometry.ClustersPerRecord);
  Sector[0x44] = 0x01;                    // clusters per index block
  Sector[510] = 0x55;
  Sector[511] = 0xAA;
  return Sector;
}

Bytes NtfsVolumeNameRecord(const std::u16string &Label, size_t Shift) {
  Bytes Record(1024, 0);
  std::memcpy(Record.data(), "FILE", 4);
  Put<UINT16>(Record, 0x04, 0x30);   // update sequence offset
  Put<UINT16>(Record, 0x06, 3);      // update sequence entries
  Put<UINT16>(Record, 0x14, 0x38);   // first attribute
  Put<UINT16>(Record, 0x16, 0x01);   // in use
  Put<UINT32>(Record, 0x18, 0x200);  // bytes in use
  Put<UINT32>(Record, 0x1C, 1024);   // bytes allocated
  // A resident $VOLUME_NAME attribute (type 0x60) at 0x38: value length at
  // +0x10, value offset at +0x14; the value is the name without a null.
  size_t Attribute = 0x38;
  size_t NameBytes = Label.size() * 2;
  Put<UINT32>(Record, Attribute, 0x60);
  Put<UINT32>(Record, Attribute + 4, static_cast<UINT32>(0x18 + NameBytes + Shift + 8));
  Put<UINT32>(Record, Attribute + 0x10, static_cast<UINT32>(NameBytes));
  Put<UINT16>(Record, Attribute + 0x14, static_cast<UINT16>(0x18 + Shift));
  size_t Value = Attribute + 0x18 + Shift;
  for (size_t Index = 0; Index < Label.size(); Index++) {
    Put<UINT16>(Record, Value + Index * 2, static_cast<UINT16>(Label[Index]));
  }
  // The end marker follows on an 8-byte boundary after at least two zero
  // bytes, as the padding after a name usually leaves.
  size_t End = (Value + NameBytes + 2 + 7) & ~size_t{7};
  Put<UINT32>(Record, End, 0xFFFFFFFF);
  return Record;
}

UINT64 NtfsVolumeRecordLba(const NtfsGeometry &Geometry, UINT64 StartLba) {
  UINT64 SectorsPerRecord = Geometry.ClustersPerRecord >= 0x80
                                ? (UINT64{1} << (256 - Geometry.ClustersPerRecord)) / Geometry.BytesPerSector
                                : UINT64{Geometry.ClustersPerRecord} * Geometry.SectorsPerCluster;
  return StartLba + Geometry.MftCluster * Geometry.SectorsPerCluster + 3 * SectorsPerRecord;
}

void PutNtfsVolume(Bytes &Image, UINT64 StartLba, const std::u16string &Label, const NtfsGeometry &Geometry,
                   size_t Shift) {
  Bytes Boot = NtfsBootSector(Geometry);
  std::memcpy(Image.data() + StartLba * 512, Boot.data(), Boot.size());
  Bytes Record = NtfsVolumeNameRecord(Label, Shift);
  std::memcpy(Image.data() + NtfsVolumeRecordLba(Geometry, StartLba) * 512, Record.data(), Record.size());
}

}  // namespace sim
