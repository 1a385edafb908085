/** @file
  A drive's security protocol commands, as the Storage Security Command
  protocol on its Block I/O handle carries them. The drive answers TCG
  security protocol 1, ComID 0x0001 (Level 0 Discovery) with its discovery
  response; every call is recorded. A Medium with a SecurityDrive gets the
  protocol from its controller's driver.
**/
#pragma once

#include <vector>

#include "platform/protocols/StorageSecurityCommand.h"
#include "sim/Common.h"

namespace sim {

class Machine;

struct SecurityCommand {
  UINT32 MediaId;
  UINT64 Timeout;
  UINT8 Protocol;
  UINT16 ProtocolSpecificData;
  UINTN BufferSize;
  bool BufferZeroed;  // the payload buffer was all zero when it came
};

struct SecurityDrive {
  // The Level 0 Discovery response (copied up to the buffer's size).
  Bytes Discovery;
  // Another answer than success (the response is then not copied).
  EFI_STATUS Status = EFI_SUCCESS;
  std::vector<SecurityCommand> Received;
};

// A TCG Level 0 Discovery response: a 48-byte header, the TPer feature
// (code 0x0001) at 48 and the Locking feature (code 0x0002, version 1) at
// 64, whose byte 68 has bit 0 Locking Supported and bit 1 Locking Enabled.
Bytes TcgDiscoveryResponse(bool LockingSupported, bool LockingEnabled);

// Publishes Drive's protocol on Handle for this boot.
VOID InstallStorageSecurity(Machine &M, EFI_HANDLE Handle, SecurityDrive &Drive);

}  // namespace sim
