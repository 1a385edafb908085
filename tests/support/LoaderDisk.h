/** @file
  A disk as an operating system installer leaves it: a master boot record
  with one EFI system partition, and the short-form path of a loader on
  that partition (the partition's hard-drive node and the file).
**/
#pragma once

#include <string>

#include "sim/devices/PartitionDriver.h"

namespace loader_disk {

constexpr UINT32 START = 64, BLOCKS = 128;

inline sim::Bytes DiskImage(UINT32 Signature) { return sim::MbrImage(Signature, {{START, BLOCKS, 0x0C}}); }

inline sim::Bytes ShortForm(UINT32 Signature, const std::u16string &File) {
  return sim::path::Build({sim::MbrHdNode(Signature, 1, START, BLOCKS), sim::path::FileNode(File)});
}

}  // namespace loader_disk
