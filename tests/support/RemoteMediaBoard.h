/** @file
  A board on which the remote console's redirected-storage boot runs end
  to end: the management engine's drivers (boot request, ASF service, host
  interface with the watchdog allowed, configuration table and HOB), the
  ME's storage redirection controller at Pci(0x16,2), the LPC bridge of a
  class-1 PCH, the USB stack's filter registration, the boot manager with
  its hook record and its full-boot-path marker, Secure Boot on, and an
  xHCI controller at Pci(0x14,0) whose redirection port 15 carries the
  redirected medium ("Intel" "USBr CD/DVD", serial "0001") with the
  removable-media default loader on its volume.
**/
#pragma once

#include "sim/Machine.h"
#include "sim/devices/BootManagerHooks.h"
#include "sim/devices/BootPlatformStandIns.h"
#include "sim/devices/MeDrivers.h"
#include "sim/devices/PciDevice.h"

namespace remote_board {

// The redirection port of a class-1 PCH.
inline constexpr UINT8 kRedirectionPort = 15;

struct RemoteMediaBoard {
  sim::BootManagerHooks *Hooks = nullptr;
  sim::MeBootRequestStandIn *MeRequest = nullptr;
  sim::AsfServiceStandIn *Asf = nullptr;
  sim::MeHostInterfaceStandIn *Heci = nullptr;
  sim::UsbFilterRegistrationStandIn *UsbStack = nullptr;
  sim::PciDevice *Redirection = nullptr;

  // The remote console's request for the redirected medium, or none.
  void RequestRemoteMedia(bool Requested) const;
};

// Builds the board on M; Loader is the medium's \EFI\BOOT\BOOTX64.EFI (the
// caller registers the image it wants started for those bytes).
RemoteMediaBoard AddRemoteMediaBoard(sim::Machine &M, const sim::Bytes &Loader);

}  // namespace remote_board
