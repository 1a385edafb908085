/** @file
  The load-option codec: a `BOOT_ENTRY` to and from its `Boot####` or
  `Driver####` variable image (layout in BootEntry.h). Variable images come
  from other firmware and from the user's tools, so every length in them is
  checked against the bytes actually read before it is used.
**/
#include "bootmodel/BootEntry.h"

VOID FormatNumberedName(CHAR16 (&Name)[LOAD_OPTION_NAME_LENGTH], const CHAR16 *Prefix, UINT32 Number, UINTN Digits) {
  TEXT_BUFFER Out = StartText(Name, sizeof(Name));
  AppendText(Out, Prefix);
  AppendHex(Out, Number, Digits);
}

VOID FormatLoadOptionName(CHAR16 (&Name)[LOAD_OPTION_NAME_LENGTH], INT32 Kind, UINTN Number) {
  FormatNumberedName(Name, Kind == BOOT_ENTRY_KIND_BOOT ? u"Boot" : u"Driver", static_cast<UINT32>(Number & 0xFFFF),
                     4);
}

// Size of the description at offset 6 with its NUL, or 0 when no NUL ends
// it within the data.
static UINTN DescriptionSize(const UINT8 *Data, UINTN Size) {
  for (UINTN Offset = LOAD_OPTION_DESCRIPTION_OFFSET; Offset + sizeof(CHAR16) <= Size; Offset += sizeof(CHAR16)) {
    if (ReadUnaligned16(Data + Offset) == 0) {
      return Offset + sizeof(CHAR16) - LOAD_OPTION_DESCRIPTION_OFFSET;
    }
  }
  return 0;
}

// The parts of a load option image, pointing into the image.
struct LOAD_OPTION_PARTS {
  UINT32 Attributes;
  const CHAR16 *Description;
  const EFI_DEVICE_PATH_PROTOCOL *DevicePath;
  const UINT8 *OptionalData;  // null when there is none
  UINTN OptionalDataLength;
  const UINT8 *Trailer;  // null when the image has none
};

// Splits Size bytes at Data into the parts of a load option; FALSE when they
// are not a valid one. Reads nothing beyond Size.
static BOOLEAN SplitLoadOption(const VOID *Data, UINTN Size, LOAD_OPTION_PARTS *Parts) {
  if (Data == nullptr || Size <= LOAD_OPTION_DESCRIPTION_OFFSET) {
    return FALSE;
  }
  const auto *Bytes = static_cast<const UINT8 *>(Data);
  UINTN DescriptionBytes = DescriptionSize(Bytes, Size);
  if (DescriptionBytes == 0) {
    return FALSE;
  }
  UINTN ListLength = ReadUnaligned16(Bytes + LOAD_OPTION_FILE_PATH_LENGTH_OFFSET);
  UINTN ListOffset = LOAD_OPTION_DESCRIPTION_OFFSET + DescriptionBytes;
  if (ListLength == 0 || ListLength > Size - ListOffset) {
    return FALSE;
  }
  // The path must end within the list, by the same walk that later sizes
  // and copies it: nodes of at least a header each, end-of-instance nodes
  // walked over, a 4-byte end-of-entire-path node.
  if (!IsDevicePathValid(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + ListOffset), ListLength)) {
    return FALSE;
  }

  Parts->Attributes = ReadUnaligned32(Bytes);
  Parts->Description = reinterpret_cast<const CHAR16 *>(Bytes + LOAD_OPTION_DESCRIPTION_OFFSET);
  Parts->DevicePath = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + ListOffset);
  // What follows the list is optional data, then the trailer when the image
  // ends with the signature.
  UINTN AfterList = Size - ListOffset - ListLength;
  Parts->Trailer = nullptr;
  if (AfterList >= sizeof(BOOT_ENTRY_TRAILER) && ReadUnaligned32(Bytes + Size - 4) == BOOT_ENTRY_SIGNATURE) {
    Parts->Trailer = Bytes + Size - sizeof(BOOT_ENTRY_TRAILER);
    AfterList -= sizeof(BOOT_ENTRY_TRAILER);
  }
  Parts->OptionalData = AfterList != 0 ? Bytes + ListOffset + ListLength : nullptr;
  Parts->OptionalDataLength = AfterList;
  return TRUE;
}

BOOLEAN IsValidLoadOption(const VOID *Data, UINTN Size) {
  LOAD_OPTION_PARTS Parts;
  return SplitLoadOption(Data, Size, &Parts);
}

// Kind and number from a load option's name: "Boot####" or, for any name not
// starting with 'B', "Driver####". Only '0'-'9' and 'A'-'F' count as digits;
// anything else, and any position past the end of the name, counts as 0.
static VOID ParseLoadOptionName(const CHAR16 *Name, INT32 *Kind, UINTN *Number) {
  constexpr UINTN BootDigits = 4;    // "Boot" then the digits
  constexpr UINTN DriverDigits = 6;  // "Driver" then the digits
  constexpr UINTN DigitCount = 4;
  *Kind = Name[0] == u'B' ? BOOT_ENTRY_KIND_BOOT : BOOT_ENTRY_KIND_DRIVER;
  UINTN First = *Kind == BOOT_ENTRY_KIND_BOOT ? BootDigits : DriverDigits;
  UINTN Length = StrnLenS(Name, First + DigitCount);
  UINTN Value = 0;
  for (UINTN Position = First; Position < First + DigitCount; Position++) {
    CHAR16 Character = Position < Length ? Name[Position] : u'\0';
    UINTN Digit = 0;
    if (Character >= u'0' && Character <= u'9') {
      Digit = Character - u'0';
    } else if (Character >= u'A' && Character <= u'F') {
      Digit = Character - u'A' + 10;
    }
    Value = Value * 16 + Digit;
  }
  *Number = Value;
}

EFI_STATUS ReadBootEntry(const CHAR16 *VariableName, BOOT_ENTRY *Entry, const EFI_GUID *VendorGuid) {
  if (VendorGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PoolPtr<UINT8> Image;
  UINTN Size = 0;
  EFI_STATUS Status = ReadVariableToPool(VariableName, VendorGuid, reinterpret_cast<VOID **>(Image.Out()), &Size);
  // Callers take NOT_FOUND for an option that is gone.
  if (OptionReadWasInconclusive(Status)) {
    return Status;
  }
  if (EFI_ERROR(Status)) {
    return EFI_NOT_FOUND;
  }
  LOAD_OPTION_PARTS Parts;
  if (!SplitLoadOption(Image.Get(), Size, &Parts)) {
    return EFI_INVALID_PARAMETER;
  }

  INT32 Kind = BOOT_ENTRY_KIND_BOOT;
  UINTN Number = 0;
  ParseLoadOptionName(VariableName, &Kind, &Number);
  // A null Entry is refused there with EFI_INVALID_PARAMETER.
  return InitializeBootEntry(Entry, Number, Kind, Parts.Attributes, Parts.Description, Parts.DevicePath,
                             Parts.OptionalData, static_cast<UINT32>(Parts.OptionalDataLength), Parts.Trailer);
}

EFI_STATUS ReadBootOptionByNumber(UINTN Number, BOOT_ENTRY *Entry) {
  CHAR16 Name[LOAD_OPTION_NAME_LENGTH];
  FormatLoadOptionName(Name, BOOT_ENTRY_KIND_BOOT, Number);
  return ReadBootEntry(Name, Entry, &gEfiGlobalVariableGuid);
}

// Checks that the entry can be stored as a load option at all; the image's
// 16-bit FilePathListLength must hold the path's size.
static BOOLEAN IsWritableEntry(const BOOT_ENTRY *Entry, UINTN PathSize) {
  if (Entry->Kind >= 2 || Entry->Number >= BOOT_ENTRY_NUMBER_NONE) {
    return FALSE;
  }
  if (PathSize == 0 || PathSize > 0xFFFF) {
    return FALSE;
  }
  return Entry->OptionalDataLength == 0 || Entry->OptionalData != nullptr;
}

EFI_STATUS WriteBootEntry(BOOT_ENTRY *Entry) {
  if (Entry == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A null path has size 0, refused with the malformed ones.
  UINTN PathSize = GetDevicePathSize(Entry->DevicePath);
  if (!IsWritableEntry(Entry, PathSize)) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Description = Entry->Description != nullptr ? Entry->Description : u"";
  UINTN DescriptionBytes = StrSize(Description);
  UINTN Size = LOAD_OPTION_DESCRIPTION_OFFSET + DescriptionBytes + PathSize + Entry->OptionalDataLength +
               sizeof(BOOT_ENTRY_TRAILER);
  PoolPtr<UINT8> Image(static_cast<UINT8 *>(AllocatePool(Size)));
  if (!Image) {
    return EFI_OUT_OF_RESOURCES;
  }

  UINT8 *Cursor = Image.Get();
  WriteUnaligned32(Cursor, Entry->Attributes);
  WriteUnaligned16(Cursor + LOAD_OPTION_FILE_PATH_LENGTH_OFFSET, static_cast<UINT16>(PathSize));
  Cursor += LOAD_OPTION_DESCRIPTION_OFFSET;
  Cursor = static_cast<UINT8 *>(CopyMem(Cursor, Description, DescriptionBytes)) + DescriptionBytes;
  Cursor = static_cast<UINT8 *>(CopyMem(Cursor, Entry->DevicePath, PathSize)) + PathSize;
  if (Entry->OptionalDataLength != 0) {
    Cursor = static_cast<UINT8 *>(CopyMem(Cursor, Entry->OptionalData, Entry->OptionalDataLength)) +
             Entry->OptionalDataLength;
  }
  Entry->Signature = BOOT_ENTRY_SIGNATURE;
  WriteUnaligned32(Cursor + offsetof(BOOT_ENTRY_TRAILER, PlatformFlags), Entry->PlatformFlags);
  WriteUnaligned32(Cursor + offsetof(BOOT_ENTRY_TRAILER, Signature), Entry->Signature);

  CHAR16 Name[LOAD_OPTION_NAME_LENGTH];
  FormatLoadOptionName(Name, Entry->Kind, Entry->Number);
  return gRT->SetVariable(Name, &gEfiGlobalVariableGuid, BOOT_VARIABLE_ATTRIBUTES, Size, Image.Get());
}
