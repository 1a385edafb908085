/** @file
  The Storage Security Command protocol of a simulated drive.
**/
#include "sim/devices/StorageSecurity.h"

#include <algorithm>
#include <cstring>

#include "sim/Machine.h"

namespace sim {

namespace {

// C88B0B6D-0DFC-49A7-9CB4-49074B4C3A78
constexpr EFI_GUID STORAGE_SECURITY_GUID = {
    0xC88B0B6D, 0x0DFC, 0x49A7, {0x9C, 0xB4, 0x49, 0x07, 0x4B, 0x4C, 0x3A, 0x78}};

struct TABLE {
  EFI_STORAGE_SECURITY_COMMAND_PROTOCOL Protocol;  // first
  SecurityDrive *Drive;
};

void PutBe16(Bytes &Data, size_t Offset, UINT16 Value) {
  Data[Offset] = static_cast<UINT8>(Value >> 8);
  Data[Offset + 1] = static_cast<UINT8>(Value);
}

void PutBe32(Bytes &Data, size_t Offset, UINT32 Value) {
  PutBe16(Data, Offset, static_cast<UINT16>(Value >> 16));
  PutBe16(Data, Offset + 2, static_cast<UINT16>(Value));
}

EFI_STATUS EFIAPI ReceiveData(EFI_STORAGE_SECURITY_COMMAND_PROTOCOL *This, UINT32 MediaId, UINT64 Timeout,
                              UINT8 SecurityProtocolId, UINT16 SpecificData, UINTN BufferSize, VOID *Buffer,
                              UINTN *TransferSize) {
  Machine &M = Machine::Current();
  SecurityDrive &Drive = *reinterpret_cast<TABLE *>(This)->Drive;
  M.Record("StorageSecurity.ReceiveData",
           std::to_string(SecurityProtocolId) + " " + std::to_string(SpecificData) + " " + std::to_string(BufferSize));
  bool Zeroed = Buffer != nullptr && std::all_of(static_cast<UINT8 *>(Buffer), static_cast<UINT8 *>(Buffer) + BufferSize,
                                                 [](UINT8 Byte) { return Byte == 0; });
  Drive.Received.push_back({MediaId, Timeout, SecurityProtocolId, SpecificData, BufferSize, Zeroed});
  if (Buffer == nullptr || TransferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Drive.Status != EFI_SUCCESS) {
    return Drive.Status;
  }
  // Only Level 0 Discovery is answered: protocol 1, ComID 0x0001 as the
  // command block carries it (its bytes swapped).
  if (SecurityProtocolId != 1 || SpecificData != 0x0100) {
    return EFI_UNSUPPORTED;
  }
  size_t Size = std::min(BufferSize, Drive.Discovery.size());
  std::memcpy(Buffer, Drive.Discovery.data(), Size);
  *TransferSize = Size;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SendData(EFI_STORAGE_SECURITY_COMMAND_PROTOCOL *, UINT32, UINT64, UINT8, UINT16, UINTN, VOID *) {
  Machine::Current().Record("StorageSecurity.SendData");
  return EFI_UNSUPPORTED;
}

}  // namespace

Bytes TcgDiscoveryResponse(bool LockingSupported, bool LockingEnabled) {
  Bytes Response(48 + 16 + 16, 0);
  // Header: length of the parameter data (big-endian, excluding its own
  // four bytes), then version 0x00000001.
  PutBe32(Response, 0, static_cast<UINT32>(Response.size() - 4));
  PutBe32(Response, 4, 1);
  // TPer feature: code, version in the upper nibble, length, flags.
  PutBe16(Response, 48, 0x0001);
  Response[50] = 0x10;
  Response[51] = 12;
  Response[52] = 0x01;  // sync supported
  // Locking feature.
  PutBe16(Response, 64, 0x0002);
  Response[66] = 0x10;
  Response[67] = 12;
  Response[68] = static_cast<UINT8>((LockingSupported ? 0x01 : 0) | (LockingEnabled ? 0x02 : 0));
  return Response;
}

VOID InstallStorageSecurity(Machine &M, EFI_HANDLE Handle, SecurityDrive &Drive) {
  auto &Table = M.Keep<TABLE>();
  Table.Protocol = {&ReceiveData, &SendData};
  Table.Drive = &Drive;
  M.InstallProtocol(Handle, STORAGE_SECURITY_GUID, &Table.Protocol);
}

}  // namespace sim
