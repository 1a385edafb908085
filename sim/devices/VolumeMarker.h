/** @file
  The marker protocol E03FCEC9-F871-4CAE-BBC3-346EE32079F0 that other
  firmware drivers put on file-system volumes the default boot file search
  should pass over (unless the volume sits on USB). Only its presence means
  anything.
**/
#pragma once

#include "platform/UefiBaseTypes.h"

namespace sim {

class Machine;

constexpr EFI_GUID VOLUME_MARKER_GUID = {0xE03FCEC9, 0xF871, 0x4CAE, {0xBB, 0xC3, 0x34, 0x6E, 0xE3, 0x20, 0x79, 0xF0}};

VOID InstallVolumeMarker(Machine &M, EFI_HANDLE Volume);

}  // namespace sim
