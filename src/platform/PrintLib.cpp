/** @file
  Formatted print into a caller's buffer with the firmware's conventions (see
  PrintLib.h). One template serves the wide and the narrow forms; output is
  cut at the buffer's end and always terminated.

  Arguments are read with fixed-width types only: the host build is LP64 and
  the target LLP64, so `long` or `int` sized reads would differ between them.
  Every variadic argument occupies a full 64-bit slot in both conventions.
**/
#include "PrintLib.h"

#include "StringLib.h"

namespace {

// Where the characters go: at most Capacity of them, the null excluded.
template <typename CHAR>
struct PRINT_SINK {
  CHAR *Buffer;
  UINTN Capacity;
  UINTN Count;

  VOID Put(UINTN Character) {
    if (Count >= Capacity) {
      return;
    }
    // A narrow buffer cannot hold a wide character beyond Latin-1.
    if (sizeof(CHAR) == 1 && Character > 0xFF) {
      Character = '?';
    }
    Buffer[Count++] = static_cast<CHAR>(Character);
  }

  // Padding past the buffer's end would only be dropped: stop there.
  VOID Repeat(UINTN Character, UINTN Times) {
    const UINTN Room = Capacity - Count;
    for (UINTN Index = 0; Index < Times && Index < Room; Index++) {
      Put(Character);
    }
  }
};

// One conversion's flags: "%-08.3lx" and the like.
struct FIELD {
  BOOLEAN ZeroPad;
  BOOLEAN LeftJustify;
  BOOLEAN Long;
  BOOLEAN HasPrecision;
  UINTN Width;
  UINTN Precision;
};

// Numbers, GUIDs and status values are composed here before padding.
constexpr UINTN SCRATCH_SIZE = 40;
struct SCRATCH {
  CHAR8 Text[SCRATCH_SIZE];
  UINTN Length;

  VOID Append(CHAR8 Character) {
    if (Length < SCRATCH_SIZE) {
      Text[Length++] = Character;
    }
  }
};

constexpr CHAR8 HEX_DIGITS[] = "0123456789ABCDEF";
constexpr CHAR8 NULL_STRING[] = "<null string>";

// Digits of Value in Base, most significant first, at least MinimumDigits.
VOID AppendDigits(SCRATCH *Scratch, UINT64 Value, UINTN Base, UINTN MinimumDigits) {
  CHAR8 Reversed[24];
  UINTN Count = 0;
  do {
    Reversed[Count++] = HEX_DIGITS[Value % Base];
    Value /= Base;
  } while (Value != 0);
  for (UINTN Index = Count; Index < MinimumDigits && Index < SCRATCH_SIZE; Index++) {
    Scratch->Append('0');
  }
  while (Count > 0) {
    Scratch->Append(Reversed[--Count]);
  }
}

// Text of Length characters, padded with spaces to the field width.
template <typename CHAR, typename SOURCE>
VOID EmitText(PRINT_SINK<CHAR> *Sink, const FIELD &Field, const SOURCE *Text, UINTN Length) {
  const UINTN Padding = Field.Width > Length ? Field.Width - Length : 0;
  if (!Field.LeftJustify) {
    Sink->Repeat(' ', Padding);
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    Sink->Put(static_cast<UINTN>(Text[Index]) & (sizeof(SOURCE) == 1 ? 0xFF : 0xFFFF));
  }
  if (Field.LeftJustify) {
    Sink->Repeat(' ', Padding);
  }
}

template <typename CHAR, typename SOURCE>
VOID EmitString(PRINT_SINK<CHAR> *Sink, const FIELD &Field, const SOURCE *String) {
  if (String == nullptr) {
    EmitText(Sink, Field, NULL_STRING, sizeof(NULL_STRING) - 1);
    return;
  }
  // A precision limits how much of the string is read, so "%.*s" can print
  // a name that is not terminated.
  UINTN Length = 0;
  while ((!Field.HasPrecision || Length < Field.Precision) && String[Length] != 0) {
    Length++;
  }
  EmitText(Sink, Field, String, Length);
}

// A number: the sign, zero padding when asked for, then the digits.
template <typename CHAR>
VOID EmitNumber(PRINT_SINK<CHAR> *Sink, const FIELD &Field, UINT64 Magnitude, BOOLEAN Negative, UINTN Base) {
  SCRATCH Digits = {};
  AppendDigits(&Digits, Magnitude, Base, Field.HasPrecision ? Field.Precision : 1);
  const UINTN Length = Digits.Length + (Negative ? 1 : 0);
  if (Field.ZeroPad && !Field.LeftJustify && Field.Width > Length) {
    if (Negative) {
      Sink->Put('-');
    }
    Sink->Repeat('0', Field.Width - Length);
    EmitText(Sink, FIELD{}, Digits.Text, Digits.Length);
    return;
  }
  SCRATCH Signed = {};
  if (Negative) {
    Signed.Append('-');
  }
  for (UINTN Index = 0; Index < Digits.Length; Index++) {
    Signed.Append(Digits.Text[Index]);
  }
  EmitText(Sink, Field, Signed.Text, Signed.Length);
}

VOID AppendHex(SCRATCH *Scratch, UINT64 Value, UINTN Digits) { AppendDigits(Scratch, Value, 16, Digits); }

// 8-4-4-4-12 upper-case hexadecimal; the first three fields are stored
// little-endian, the last eight bytes in order.
template <typename CHAR>
VOID EmitGuid(PRINT_SINK<CHAR> *Sink, const FIELD &Field, const EFI_GUID *Guid) {
  if (Guid == nullptr) {
    EmitText(Sink, Field, NULL_STRING, sizeof(NULL_STRING) - 1);
    return;
  }
  SCRATCH Text = {};
  AppendHex(&Text, Guid->Data1, 8);
  Text.Append('-');
  AppendHex(&Text, Guid->Data2, 4);
  Text.Append('-');
  AppendHex(&Text, Guid->Data3, 4);
  Text.Append('-');
  for (UINTN Index = 0; Index < 8; Index++) {
    if (Index == 2) {
      Text.Append('-');
    }
    AppendHex(&Text, Guid->Data4[Index], 2);
  }
  EmitText(Sink, Field, Text.Text, Text.Length);
}

template <typename CHAR>
VOID EmitStatus(PRINT_SINK<CHAR> *Sink, const FIELD &Field, EFI_STATUS Status) {
  const CHAR8 *Name = StatusName(Status);
  if (Name != nullptr) {
    EmitText(Sink, Field, Name, AsciiStrLen(Name));
    return;
  }
  SCRATCH Text = {};
  AppendHex(&Text, Status, 1);
  EmitText(Sink, Field, Text.Text, Text.Length);
}

// Without 'l' a number is 32 bits wide, as in the firmware's print: it is
// read from its UINTN slot and only the low half counts, so an int argument
// prints the same in both data models. With 'l' it is a UINT64.
UINT64 UnsignedArgument(va_list *Arguments, const FIELD &Field) {
  if (Field.Long) {
    return va_arg(*Arguments, UINT64);
  }
  return static_cast<UINT32>(va_arg(*Arguments, UINTN));
}

INT64 SignedArgument(va_list *Arguments, const FIELD &Field) {
  if (Field.Long) {
    return static_cast<INT64>(va_arg(*Arguments, UINT64));
  }
  return static_cast<INT32>(static_cast<UINT32>(va_arg(*Arguments, UINTN)));
}

template <typename CHAR>
VOID EmitSigned(PRINT_SINK<CHAR> *Sink, const FIELD &Field, INT64 Value) {
  const BOOLEAN Negative = Value < 0;
  const UINT64 Magnitude = Negative ? 0 - static_cast<UINT64>(Value) : static_cast<UINT64>(Value);
  EmitNumber(Sink, Field, Magnitude, Negative, 10);
}

// A width or precision: digits, or '*' taking a UINTN argument.
template <typename CHAR>
const CHAR *ParseCount(const CHAR *Cursor, va_list *Arguments, UINTN *Count) {
  *Count = 0;
  if (*Cursor == '*') {
    *Count = va_arg(*Arguments, UINTN);
    return Cursor + 1;
  }
  while (*Cursor >= '0' && *Cursor <= '9') {
    *Count = *Count * 10 + static_cast<UINTN>(*Cursor - '0');
    Cursor++;
  }
  return Cursor;
}

template <typename CHAR>
const CHAR *ParseField(const CHAR *Cursor, va_list *Arguments, FIELD *Field) {
  *Field = FIELD{};
  for (;; Cursor++) {
    if (*Cursor == '0') {
      Field->ZeroPad = TRUE;
    } else if (*Cursor == '-') {
      Field->LeftJustify = TRUE;
    } else {
      break;
    }
  }
  Cursor = ParseCount(Cursor, Arguments, &Field->Width);
  if (*Cursor == '.') {
    Field->HasPrecision = TRUE;
    Cursor = ParseCount(Cursor + 1, Arguments, &Field->Precision);
  }
  while (*Cursor == 'l' || *Cursor == 'L') {
    Field->Long = TRUE;
    Cursor++;
  }
  return Cursor;
}

template <typename CHAR>
VOID EmitConversion(PRINT_SINK<CHAR> *Sink, const FIELD &Field, CHAR Type, va_list *Arguments) {
  switch (Type) {
    case 's':
    case 'S':
      return EmitString(Sink, Field, va_arg(*Arguments, const CHAR16 *));
    case 'a':
      return EmitString(Sink, Field, va_arg(*Arguments, const CHAR8 *));
    case 'c': {
      const CHAR16 Character = static_cast<CHAR16>(va_arg(*Arguments, UINTN));
      return EmitText(Sink, Field, &Character, 1);
    }
    case 'g':
      return EmitGuid(Sink, Field, va_arg(*Arguments, const EFI_GUID *));
    case 'r':
      return EmitStatus(Sink, Field, va_arg(*Arguments, EFI_STATUS));
    case 'x':
    case 'X':
      return EmitNumber(Sink, Field, UnsignedArgument(Arguments, Field), FALSE, 16);
    case 'u':
      return EmitNumber(Sink, Field, UnsignedArgument(Arguments, Field), FALSE, 10);
    case 'd':
    case 'i':
      return EmitSigned(Sink, Field, SignedArgument(Arguments, Field));
    case 'p': {
      FIELD Pointer = Field;
      Pointer.ZeroPad = TRUE;
      Pointer.Width = Field.Width > 0 ? Field.Width : sizeof(UINTN) * 2;
      const UINTN Address = reinterpret_cast<UINTN>(va_arg(*Arguments, const VOID *));
      return EmitNumber(Sink, Pointer, Address, FALSE, 16);
    }
    default:
      // "%%" and anything unknown print the character itself.
      return Sink->Put(static_cast<UINTN>(Type));
  }
}

template <typename CHAR>
UINTN FormatInto(CHAR *Buffer, UINTN BufferSize, const CHAR *Format, va_list *Arguments) {
  if (Buffer == nullptr || BufferSize < sizeof(CHAR)) {
    return 0;
  }
  PRINT_SINK<CHAR> Sink = {Buffer, BufferSize / sizeof(CHAR) - 1, 0};
  const CHAR *Cursor = Format;
  while (Cursor != nullptr && *Cursor != 0) {
    if (*Cursor != '%') {
      Sink.Put(static_cast<UINTN>(*Cursor++));
      continue;
    }
    FIELD Field;
    Cursor = ParseField(Cursor + 1, Arguments, &Field);
    if (*Cursor == 0) {
      break;
    }
    EmitConversion(&Sink, Field, *Cursor++, Arguments);
  }
  Buffer[Sink.Count] = 0;
  return Sink.Count;
}

// va_list is an array type on the host and a pointer on the target; a copy
// passed by address behaves the same in both.
template <typename CHAR>
UINTN FormatList(CHAR *Buffer, UINTN BufferSize, const CHAR *Format, va_list Arguments) {
  va_list Copy;
  va_copy(Copy, Arguments);
  const UINTN Count = FormatInto(Buffer, BufferSize, Format, &Copy);
  va_end(Copy);
  return Count;
}

struct STATUS_NAME {
  EFI_STATUS Status;
  const CHAR8 *Name;
};

constexpr STATUS_NAME STATUS_NAMES[] = {
    {EFI_SUCCESS, "Success"},
    {EFI_LOAD_ERROR, "Load Error"},
    {EFI_INVALID_PARAMETER, "Invalid Parameter"},
    {EFI_UNSUPPORTED, "Unsupported"},
    {EFI_BAD_BUFFER_SIZE, "Bad Buffer Size"},
    {EFI_BUFFER_TOO_SMALL, "Buffer Too Small"},
    {EFI_NOT_READY, "Not Ready"},
    {EFI_DEVICE_ERROR, "Device Error"},
    {EFI_WRITE_PROTECTED, "Write Protected"},
    {EFI_OUT_OF_RESOURCES, "Out of Resources"},
    {EFI_VOLUME_CORRUPTED, "Volume Corrupt"},
    {EFI_VOLUME_FULL, "Volume Full"},
    {EFI_NO_MEDIA, "No Media"},
    {EFI_MEDIA_CHANGED, "Media changed"},
    {EFI_NOT_FOUND, "Not Found"},
    {EFI_ACCESS_DENIED, "Access Denied"},
    {EFI_NO_RESPONSE, "No Response"},
    {EFI_NO_MAPPING, "No mapping"},
    {EFI_TIMEOUT, "Time out"},
    {EFI_NOT_STARTED, "Not started"},
    {EFI_ALREADY_STARTED, "Already started"},
    {EFI_ABORTED, "Aborted"},
    {EFI_ICMP_ERROR, "ICMP Error"},
    {EFI_TFTP_ERROR, "TFTP Error"},
    {EFI_PROTOCOL_ERROR, "Protocol Error"},
    {EFI_INCOMPATIBLE_VERSION, "Incompatible Version"},
    {EFI_SECURITY_VIOLATION, "Security Violation"},
    {EFI_CRC_ERROR, "CRC Error"},
    {EFI_END_OF_MEDIA, "End of Media"},
    {EFI_END_OF_FILE, "End of File"},
    {EFI_INVALID_LANGUAGE, "Invalid Language"},
    {EFI_COMPROMISED_DATA, "Compromised Data"},
    {EFI_WARN_UNKNOWN_GLYPH, "Warning Unknown Glyph"},
    {EFI_WARN_DELETE_FAILURE, "Warning Delete Failure"},
    {EFI_WARN_WRITE_FAILURE, "Warning Write Failure"},
    {EFI_WARN_BUFFER_TOO_SMALL, "Warning Buffer Too Small"},
};

}  // namespace

const CHAR8 *StatusName(EFI_STATUS Status) {
  for (const STATUS_NAME &Entry : STATUS_NAMES) {
    if (Entry.Status == Status) {
      return Entry.Name;
    }
  }
  return nullptr;
}

UINTN UnicodeVSPrint(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, va_list Arguments) {
  return FormatList(Buffer, BufferSize, Format, Arguments);
}

UINTN AsciiVSPrint(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, va_list Arguments) {
  return FormatList(Buffer, BufferSize, Format, Arguments);
}

UINTN UnicodeSPrint(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  const UINTN Count = UnicodeVSPrint(Buffer, BufferSize, Format, Arguments);
  va_end(Arguments);
  return Count;
}

UINTN AsciiSPrint(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  const UINTN Count = AsciiVSPrint(Buffer, BufferSize, Format, Arguments);
  va_end(Arguments);
  return Count;
}
