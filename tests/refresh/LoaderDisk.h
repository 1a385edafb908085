/** @file
  A disk as an operating system installer leaves it: a master boot record
  with one EFI system partition, and the short-form path of a loader on
  that partition (the partition's hard-drive node and the file).
**/
#pragma once

#include <cstring>
#include <string>

#include "sim/devices/PartitionDriver.h"

namespace loader_disk {

constexpr UINT32 START = 64, BLOCKS = 128;

inline sim::Bytes DiskImage(UINT32 Signature) {
  sim::Bytes Image(256 * 512, 0);
  std::memcpy(Image.data() + 0x1B8, &Signature, 4);
  Image[0x1BE + 4] = 0x0C;
  std::memcpy(Image.data() + 0x1BE + 8, &START, 4);
  std::memcpy(Image.data() + 0x1BE + 12, &BLOCKS, 4);
  Image[510] = 0x55;
  Image[511] = 0xAA;
  return Image;
}

inline sim::Bytes ShortForm(UINT32 Signature, const std::u16string &File) {
  sim::PartitionEntry Entry;
  Entry.Number = 1;
  Entry.StartLba = START;
  Entry.Blocks = BLOCKS;
  Entry.Format = 1;
  Entry.SignatureType = 1;
  std::memcpy(Entry.Signature, &Signature, 4);
  return sim::path::Build({sim::HardDriveNode(Entry), sim::path::FileNode(File)});
}

}  // namespace loader_disk
