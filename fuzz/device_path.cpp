// Fuzz target: arbitrary bytes as a device path handed in from outside (a
// variable, a disk, another driver's record), checked with the bounded
// walk, and, when they hold a well-formed path, copied, split into its
// instances and appended to itself. The bytes sit in a heap block of their
// exact size, and a well-formed path is copied again into a block of just
// its own size, so AddressSanitizer reports any read past either: the
// bounded walk must stay within the input, the unbounded operations within
// the path. Every result is compared with an independent reading of the
// nodes, and every pool block is freed after each input.
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Uefi.h"

namespace {

using sim::Bytes;

constexpr size_t HEADER = 4;

void Check(bool Holds, const char *What) { FuzzCheck("device_path", Holds, What); }

// The nodes of a path read independently of the library: each node's
// offset and length, up to and including the first end-of-entire-path
// node. Size is 0 when a node's header or body runs past the bytes, a
// node is shorter than its header, or the end node is not 4 bytes long.
struct NodeList {
  struct Node {
    size_t Offset, Length;
    uint8_t Type, SubType;
  };
  std::vector<Node> Nodes;  // the end node last
  size_t Size = 0;
};

NodeList ReadNodes(const uint8_t *Bytes, size_t Available) {
  NodeList List;
  size_t Offset = 0;
  while (Available - Offset >= HEADER) {
    const uint8_t *Header = Bytes + Offset;
    size_t Length = Header[2] | (Header[3] << 8);
    if (Length < HEADER || Length > Available - Offset) {
      return {};
    }
    List.Nodes.push_back({Offset, Length, Header[0], Header[1]});
    Offset += Length;
    if (Header[0] == END_DEVICE_PATH_TYPE && Header[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      List.Size = Length == HEADER ? Offset : 0;
      return List;
    }
  }
  return {};
}

const Bytes END_NODE = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};

// The instances the path's end-type nodes separate (an end-of-instance
// node, or any other end sub-type but the last node), each the bytes of its
// nodes followed by an end-of-entire-path node.
std::vector<Bytes> ExpectedInstances(const uint8_t *Path, const NodeList &List) {
  std::vector<Bytes> Instances(1);
  for (size_t Index = 0; Index + 1 < List.Nodes.size(); Index++) {
    const NodeList::Node &Node = List.Nodes[Index];
    if (Node.Type == END_DEVICE_PATH_TYPE) {
      Instances.emplace_back();
      continue;
    }
    Instances.back().insert(Instances.back().end(), Path + Node.Offset, Path + Node.Offset + Node.Length);
  }
  for (Bytes &Instance : Instances) {
    Instance.insert(Instance.end(), END_NODE.begin(), END_NODE.end());
  }
  return Instances;
}

// A pool result that must hold exactly Expected, in a block of its size.
void CheckResult(sim::Machine &Machine, const EFI_DEVICE_PATH_PROTOCOL *Result, const Bytes &Expected,
                 const char *What) {
  Check(Result != nullptr, What);
  const sim::PoolBlock *Block = Machine.Pool().Find(Result);
  Check(Block != nullptr && Block->Size == Expected.size(), What);
  Check(std::memcmp(Result, Expected.data(), Expected.size()) == 0, What);
  Check(GetDevicePathSize(Result) == Expected.size(), What);
}

// The bounded walk over the input: the independent size within the input,
// and a bound below it refuses the path.
void CheckBoundedWalk(const uint8_t *Input, size_t Size, const NodeList &List) {
  const auto *Path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Input);
  Check(GetDevicePathSizeBounded(Path, Size) == List.Size, "the bounded size disagrees with the nodes");
  Check(IsDevicePathValid(Path, Size) == (List.Size != 0), "validity disagrees with the nodes");
  Check(GetDevicePathSizeBounded(nullptr, Size) == 0 && !IsDevicePathValid(nullptr, Size), "a null path is valid");
  Check(GetDevicePathSizeBounded(Path, 0) == 0, "a bound of 0 accepts a path");
  if (List.Size != 0) {
    Check(GetDevicePathSizeBounded(Path, List.Size) == List.Size, "the path's own size is too small a bound");
    Check(GetDevicePathSizeBounded(Path, List.Size - 1) == 0, "a bound below the path's size accepts it");
  }
}

void CheckInstances(sim::Machine &Machine, EFI_DEVICE_PATH_PROTOCOL *Path, const NodeList &List) {
  const std::vector<Bytes> Expected = ExpectedInstances(reinterpret_cast<const uint8_t *>(Path), List);
  EFI_DEVICE_PATH_PROTOCOL *Cursor = Path;
  for (const Bytes &Instance : Expected) {
    Check(Cursor != nullptr, "the instance walk stopped early");
    UINTN InstanceSize = 0;
    DevicePathPtr Copy(GetNextDevicePathInstance(&Cursor, &InstanceSize));
    Check(InstanceSize == Instance.size(), "an instance's size is wrong");
    CheckResult(Machine, Copy.Get(), Instance, "an instance differs from the path's nodes");
  }
  Check(Cursor == nullptr, "the instance walk goes on past the path's end");
  bool Multi = false;
  for (size_t Index = 0; Index + 1 < List.Nodes.size(); Index++) {
    Multi |= List.Nodes[Index].Type == END_DEVICE_PATH_TYPE &&
             List.Nodes[Index].SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE;
  }
  Check(IsDevicePathMultiInstance(Path) == Multi, "multi-instance disagrees with the nodes");
}

void CheckAppends(sim::Machine &Machine, const EFI_DEVICE_PATH_PROTOCOL *Path, const Bytes &Own) {
  const Bytes Body(Own.begin(), Own.end() - HEADER);
  Bytes Twice = Body;
  Twice.insert(Twice.end(), Own.begin(), Own.end());
  CheckResult(Machine, DevicePathPtr(AppendDevicePath(Path, Path)).Get(), Twice, "a path appended to itself");
  CheckResult(Machine, DevicePathPtr(AppendDevicePath(Path, nullptr)).Get(), Own, "a path appended to nothing");
  CheckResult(Machine, DevicePathPtr(AppendDevicePath(nullptr, Path)).Get(), Own, "nothing appended to a path");

  Bytes TwoInstances = Own;
  TwoInstances[Own.size() - HEADER + 1] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
  TwoInstances.insert(TwoInstances.end(), Own.begin(), Own.end());
  CheckResult(Machine, DevicePathPtr(AppendDevicePathInstance(Path, Path)).Get(), TwoInstances,
              "a path appended to itself as an instance");
  CheckResult(Machine, DevicePathPtr(AppendDevicePathInstance(nullptr, Path)).Get(), Own,
              "a path as the first instance");

  // The first node once more before the end, unless it is the end node.
  const size_t FirstLength = Own[2] | (Own[3] << 8);
  if (Own[0] != END_DEVICE_PATH_TYPE) {
    Bytes WithNode = Body;
    WithNode.insert(WithNode.end(), Own.begin(), Own.begin() + FirstLength);
    WithNode.insert(WithNode.end(), END_NODE.begin(), END_NODE.end());
    CheckResult(Machine, DevicePathPtr(AppendDevicePathNode(Path, Path)).Get(), WithNode,
                "a path with its first node appended");
  }
}

void CheckWellFormedPath(sim::Machine &Machine, const uint8_t *Input, const NodeList &List) {
  const Bytes Own(Input, Input + List.Size);
  // Just the path's bytes: the unbounded operations must stay within them.
  std::unique_ptr<uint8_t[]> Exact(new uint8_t[List.Size]);
  std::memcpy(Exact.get(), Input, List.Size);
  auto *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Exact.get());

  Check(GetDevicePathSize(Path) == List.Size, "the unbounded size differs from the bounded one");
  CheckResult(Machine, DevicePathPtr(DuplicateDevicePath(Path)).Get(), Own, "a duplicate differs from its path");
  CheckInstances(Machine, Path, List);
  CheckAppends(Machine, Path, Own);
  Check(std::memcmp(Exact.get(), Own.data(), Own.size()) == 0, "an operation changed its input path");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  sim::Machine &Machine = MachineBootedOnce();
  // The input in a block of its exact size: a read past it is reported.
  std::unique_ptr<uint8_t[]> Input(new uint8_t[Size]);
  std::memcpy(Input.get(), Data, Size);

  const NodeList List = ReadNodes(Input.get(), Size);
  CheckBoundedWalk(Input.get(), Size, List);
  if (List.Size != 0) {
    CheckWellFormedPath(Machine, Input.get(), List);
  }

  FuzzCheckNoLeaks("device_path", Machine);
  Machine.Trace().Clear();
  return 0;
}
