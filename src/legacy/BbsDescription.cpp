/** @file
  Naming a BBS table entry from its device type and its legacy strings.
**/
#include "legacy/BbsDescription.h"

#include "platform/Hardware.h"

namespace {

// Each legacy string gives at most 59 characters of a 60-byte read.
constexpr UINTN LEGACY_TEXT_CHARS = LEGACY_STRING_MAX - 1;

// The names are kept in the table itself: the longest, "Harddisk", fills
// its nine bytes with the null. Every named device type fits in a byte.
struct DEVICE_TYPE_NAME {
  UINT8 DeviceType;
  CHAR8 Name[9];
};

constexpr DEVICE_TYPE_NAME DEVICE_TYPE_NAMES[] = {
    {BBS_FLOPPY, "Floppy"}, {BBS_HARDDISK, "Harddisk"},        {BBS_CDROM, "CDROM"}, {BBS_PCMCIA, "PCMCIAe"},
    {BBS_USB, "USB"},       {BBS_EMBED_NETWORK, "Network"}, {BBS_BEV_DEVICE, "BEVe"},
};

}  // namespace

static const CHAR8 *DeviceTypeName(UINT16 DeviceType) {
  for (const DEVICE_TYPE_NAME &Known : DEVICE_TYPE_NAMES) {
    if (Known.DeviceType == DeviceType) {
      return Known.Name;
    }
  }
  return "Unknown";
}

static UINT32 RealModeAddress(UINT16 Segment, UINT16 Offset) { return static_cast<UINT32>(Segment) * 16 + Offset; }

// Appends the legacy string at Address, at most 59 characters. The read
// stops at 1 MiB: a string that would run past it gives only the bytes
// below.
static VOID AppendLegacyText(TEXT_BUFFER &Out, UINT32 Address) {
  CHAR8 Bytes[LEGACY_STRING_MAX] = {};
  UINTN Length = LEGACY_STRING_MAX;
  if (!IsLowMemoryRange(Address, Length)) {
    Length = Address < LOW_MEMORY_LIMIT ? LOW_MEMORY_LIMIT - Address : 0;
  }
  ReadLowMemory(Address, Bytes, Length);
  AppendAsciiText(Out, Bytes, LEGACY_TEXT_CHARS);
}

VOID BuildBbsDescription(const BBS_TABLE *Entry, UINTN BufferSize, CHAR16 *Buffer) {
  if (Buffer == nullptr || BufferSize < sizeof(CHAR16)) {
    return;
  }
  TEXT_BUFFER Out = StartText(Buffer, BufferSize);
  if (Entry == nullptr) {
    return;
  }
  UINT32 Manufacturer = RealModeAddress(Entry->MfgStringSegment, Entry->MfgStringOffset);
  UINT32 Description = RealModeAddress(Entry->DescStringSegment, Entry->DescStringOffset);
  if (Manufacturer == 0 && Description == 0) {
    AppendAsciiText(Out, DeviceTypeName(Entry->DeviceType));
    return;
  }
  if (Manufacturer != 0) {
    AppendLegacyText(Out, Manufacturer);
  }
  if (Description != 0 && Description != Manufacturer) {
    AppendAsciiText(Out, ": ");
    AppendLegacyText(Out, Description);
  }
}
