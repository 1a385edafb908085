/** @file
  Naming a BBS table entry from its device type and its legacy strings.
**/
#include "legacy/BbsDescription.h"

#include "platform/Hardware.h"

namespace {

// Each legacy string gives at most 59 characters: a 60-byte read, printed
// into a buffer of 60 characters with its null.
constexpr UINTN LEGACY_TEXT_CHARS = LEGACY_STRING_MAX - 1;
constexpr const CHAR16 *NAME_SEPARATOR = u": ";
constexpr UINTN NAME_SEPARATOR_CHARS = 2;

struct DEVICE_TYPE_NAME {
  UINT16 DeviceType;
  const CHAR16 *Name;
};

constexpr DEVICE_TYPE_NAME DEVICE_TYPE_NAMES[] = {
    {BBS_FLOPPY, u"Floppy"}, {BBS_HARDDISK, u"Harddisk"},        {BBS_CDROM, u"CDROM"}, {BBS_PCMCIA, u"PCMCIAe"},
    {BBS_USB, u"USB"},       {BBS_EMBED_NETWORK, u"Network"}, {BBS_BEV_DEVICE, u"BEVe"},
};

}  // namespace

static const CHAR16 *DeviceTypeName(UINT16 DeviceType) {
  for (const DEVICE_TYPE_NAME &Known : DEVICE_TYPE_NAMES) {
    if (Known.DeviceType == DeviceType) {
      return Known.Name;
    }
  }
  return u"Unknown";
}

static UINT32 RealModeAddress(UINT16 Segment, UINT16 Offset) { return static_cast<UINT32>(Segment) * 16 + Offset; }

// The legacy string at Address as wide text of at most 59 characters. The
// read stops at 1 MiB: a string that would run past it gives only the
// bytes below.
static VOID ReadLegacyText(UINT32 Address, CHAR16 (&Text)[LEGACY_TEXT_CHARS + 1]) {
  UINT8 Bytes[LEGACY_STRING_MAX] = {};
  UINTN Length = LEGACY_STRING_MAX;
  if (!IsLowMemoryRange(Address, Length)) {
    Length = Address < LOW_MEMORY_LIMIT ? LOW_MEMORY_LIMIT - Address : 0;
  }
  ReadLowMemory(Address, Bytes, Length);
  UINTN Index = 0;
  for (; Index < LEGACY_TEXT_CHARS && Bytes[Index] != 0; Index++) {
    Text[Index] = static_cast<CHAR16>(Bytes[Index]);
  }
  Text[Index] = 0;
}

VOID BuildBbsDescription(const BBS_TABLE *Entry, UINTN BufferSize, CHAR16 *Buffer) {
  if (Buffer == nullptr || BufferSize < sizeof(CHAR16)) {
    return;
  }
  Buffer[0] = 0;
  if (Entry == nullptr) {
    return;
  }
  TEXT_BUFFER Out = StartText(Buffer, BufferSize);
  AppendText(Out, DeviceTypeName(Entry->DeviceType));
  UINT32 Manufacturer = RealModeAddress(Entry->MfgStringSegment, Entry->MfgStringOffset);
  UINT32 Description = RealModeAddress(Entry->DescStringSegment, Entry->DescStringOffset);
  if (Manufacturer == 0 && Description == 0) {
    return;
  }
  // The manufacturer's text with room for the separator, then the
  // description's.
  CHAR16 Text[LEGACY_TEXT_CHARS + NAME_SEPARATOR_CHARS + LEGACY_TEXT_CHARS + 1] = {};
  CHAR16 Part[LEGACY_TEXT_CHARS + 1] = {};
  if (Manufacturer != 0) {
    ReadLegacyText(Manufacturer, Part);
    StrCatS(Text, sizeof(Text) / sizeof(CHAR16), Part);
  }
  if (Description != 0 && Description != Manufacturer) {
    StrCatS(Text, sizeof(Text) / sizeof(CHAR16), NAME_SEPARATOR);
    ReadLegacyText(Description, Part);
    StrCatS(Text, sizeof(Text) / sizeof(CHAR16), Part);
  }
  Out = StartText(Buffer, BufferSize);
  AppendText(Out, Text);
}
