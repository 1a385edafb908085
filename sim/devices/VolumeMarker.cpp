/** @file
  The volume marker protocol.
**/
#include "sim/devices/VolumeMarker.h"

#include "sim/Machine.h"

namespace sim {

namespace {
// The protocol has no members; a byte gives it an address of its own.
struct Marker {
  UINT8 Unused = 0;
};
}  // namespace

VOID InstallVolumeMarker(Machine &M, EFI_HANDLE Volume) {
  M.InstallProtocol(Volume, VOLUME_MARKER_GUID, &M.Keep<Marker>());
}

}  // namespace sim
