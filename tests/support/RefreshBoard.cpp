/** @file
  The refresh tests' board: readers and writers of stored options in the
  variable store, and the driver started on the machine.
**/
#include "support/RefreshBoard.h"

#include <cstring>
#include <iomanip>

#include "core/DriverState.h"
#include "core/DriverGuids.h"
#include "me/MeInterfaces.h"
#include "entry/ManageabilityEntry.h"
#include "support/OptionVariableNames.h"

namespace refresh_test {

namespace {

// Encodes boot options into the variable store and decodes them again, so that a test can plant
// options, run the refresh and compare the outcome. LoadOptionImage and OptionOf are the two
// halves of one format and must change together, down to the optional trailer that ends in this
// signature. Start has to come before Refresh, because it boots the machine, runs the driver's
// entry point and connects the handles. Both clear the trace, which is what OptionWrites later
// counts from.
constexpr UINT32 SIGNATURE = 0x51565349;

// Lowest byte first: 0x51565349 is appended as 49 53 56 51.
void Put32(Bytes &Data, UINT32 Value) {
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Data.push_back(static_cast<UINT8>(Value >> Shift));
  }
}

// Does no bounds check, so the caller must make sure that four bytes exist at Offset.
UINT32 Get32(const Bytes &Data, size_t Offset) {
  UINT32 Value = 0;
  std::memcpy(&Value, Data.data() + Offset, 4);
  return Value;
}

}  // namespace

std::ostream &operator<<(std::ostream &Out, const StoredOption &Option) {
  Out << "{attr " << Option.Attributes << ", \"" << sim::Utf8(Option.Description) << "\", " << Option.Path << ", data";
  for (UINT8 Byte : Option.OptionalData) {
    // The cast prints the byte as a number rather than a character, and the return to decimal
    // keeps later output unaffected.
    Out << ' ' << std::hex << std::setw(2) << std::setfill('0') << int{Byte} << std::dec;
  }
  if (Option.Flags) {
    Out << ", flags 0x" << std::hex << *Option.Flags << std::dec;
  }
  return Out << "}";
}

Bytes EnumeratedMark() {
  Bytes Mark(16);
  std::memcpy(Mark.data(), &gEnumeratedOptionGuid, 16);
  return Mark;
}

// Layout: four bytes of attributes, two of path length, the description with its terminator, the
// path, the optional data, then the trailer if any. Description "A" with a 4-byte path and no data
// gives 4 + 2 + 4 + 4 = 14 bytes, or 22 with the trailer.
Bytes LoadOptionImage(UINT32 Attributes, const std::u16string &Description, const Bytes &Path, const Bytes &OptionalData,
                      std::optional<UINT32> Flags) {
  Bytes Image;
  Put32(Image, Attributes);
  Image.push_back(static_cast<UINT8>(Path.size()));
  Image.push_back(static_cast<UINT8>(Path.size() >> 8));
  for (char16_t Character : Description) {
    Image.push_back(static_cast<UINT8>(Character));
    Image.push_back(static_cast<UINT8>(Character >> 8));
  }
  Image.insert(Image.end(), {0, 0});
  Image.insert(Image.end(), Path.begin(), Path.end());
  Image.insert(Image.end(), OptionalData.begin(), OptionalData.end());
  // The signature goes last because OptionOf recognises the trailer from the end of the image.
  if (Flags) {
    Put32(Image, *Flags);
    Put32(Image, SIGNATURE);
  }
  return Image;
}

void RefreshBoard::SetUp() {
  Hooks = &Sim.Add<sim::BootManagerHooks>();
  // The platform has asked for the refresh: its enable marker is there.
  Sim.OnBoot([](sim::Machine &M) { M.InstallProtocol(nullptr, gFullBootPathMarkerGuid, nullptr); });
}

void RefreshBoard::Start() {
  Sim.Boot();
  sim::RunResult Result = Sim.RunEntryPoint(ManageabilityEntryPoint);
  ASSERT_TRUE(Result.Returned);
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Sim.BootServices()->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles), EFI_SUCCESS);
  for (UINTN Index = 0; Index < Count; Index++) {
    Sim.BootServices()->ConnectController(Handles[Index], nullptr, nullptr, TRUE);
  }
  // LocateHandleBuffer allocates the array and leaves it to the caller to free.
  Sim.BootServices()->FreePool(Handles);
  Sim.Trace().Clear();
}

EFI_STATUS RefreshBoard::Refresh() {
  Sim.Trace().Clear();
  sim::RunResult Result = Sim.Run(RefreshBootOptions);
  // An ASSERT cannot be used in a function that returns a value, so a run that did not return is
  // recorded and the status is still handed back.
  EXPECT_TRUE(Result.Returned);
  return Result.Status;
}

std::vector<UINT16> RefreshBoard::BootOrder() { return BootOrderOf(Sim); }

std::vector<UINT16> BootOrderOf(const sim::Machine &M) {
  // The cast is there only to reach the store through a const machine; nothing is written.
  auto Found = const_cast<sim::Machine &>(M).Variables().Find(u"BootOrder", gEfiGlobalVariableGuid);
  std::vector<UINT16> Numbers;
  if (Found) {
    // Each number is two bytes, low byte first, so 04 00 09 00 reads as 4, 9. A trailing odd byte
    // is ignored, and a missing variable gives an empty list.
    for (size_t Offset = 0; Offset + 1 < Found->Data.size(); Offset += 2) {
      Numbers.push_back(static_cast<UINT16>(Found->Data[Offset] | (Found->Data[Offset + 1] << 8)));
    }
  }
  return Numbers;
}

void RefreshBoard::PutBootOrder(const std::vector<UINT16> &Numbers) {
  Bytes Data;
  for (UINT16 Number : Numbers) {
    Data.push_back(static_cast<UINT8>(Number));
    Data.push_back(static_cast<UINT8>(Number >> 8));
  }
  Sim.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, Data);
}

static Bytes OptionBytesOf(const sim::Machine &M, UINT16 Number) {
  auto Found = const_cast<sim::Machine &>(M).Variables().Find(BootOptionName(Number), gEfiGlobalVariableGuid);
  return Found ? Found->Data : Bytes{};
}

Bytes RefreshBoard::OptionBytes(UINT16 Number) { return OptionBytesOf(Sim, Number); }

std::optional<StoredOption> RefreshBoard::Option(UINT16 Number) { return OptionOf(Sim, Number); }

std::optional<StoredOption> OptionOf(const sim::Machine &M, UINT16 Number) {
  Bytes Image = OptionBytesOf(M, Number);
  // Attributes, path length and an empty description's terminator already take 4 + 2 + 2 bytes.
  if (Image.size() < 8) {
    return std::nullopt;
  }
  StoredOption Option;
  Option.Attributes = Get32(Image, 0);
  size_t PathLength = Image[4] | (Image[5] << 8);
  size_t Offset = 6;
  while (Offset + 1 < Image.size() && (Image[Offset] | Image[Offset + 1]) != 0) {
    Option.Description.push_back(static_cast<char16_t>(Image[Offset] | (Image[Offset + 1] << 8)));
    Offset += 2;
  }
  Offset += 2;
  Option.Path = sim::path::Text(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Image.data() + Offset));
  Offset += PathLength;
  size_t End = Image.size();
  // The trailer counts only if eight bytes remain after the path and the last four are the
  // signature. In the 22-byte image of "A" with a 4-byte path, Offset is 14, the flags are read at
  // 14 and the signature at 18, which leaves no optional data.
  if (End >= Offset + 8 && Get32(Image, End - 4) == SIGNATURE) {
    Option.Flags = Get32(Image, End - 8);
    End -= 8;
  }
  Option.OptionalData.assign(Image.begin() + static_cast<long>(Offset), Image.begin() + static_cast<long>(End));
  return Option;
}

// The path is stored from the Path bytes; Option.Path is only its text form and is not used here.
void RefreshBoard::PutOption(UINT16 Number, const StoredOption &Option, const Bytes &Path) {
  Sim.Variables().Put(BootOptionName(Number), gEfiGlobalVariableGuid, 7,
                      LoadOptionImage(Option.Attributes, Option.Description, Path, Option.OptionalData, Option.Flags));
}

std::optional<Bytes> RefreshBoard::Backup(UINT32 Number) {
  auto Found = Sim.Variables().Find(BootBackupName(Number), gPlatformVendorGuid);
  // Keeps a missing backup distinct from one that is stored empty.
  return Found ? std::optional<Bytes>(Found->Data) : std::nullopt;
}

unsigned RefreshBoard::OptionWrites() {
  unsigned Writes = 0;
  for (const std::string &Arguments : Sim.Trace().ArgumentsOf("SetVariable")) {
    // The prefix keeps out names such as BootOrder and BootNext, and a size of 0 is a deletion
    // rather than a write. Each match adds 1.
    Writes += Arguments.rfind("Boot0", 0) == 0 && Arguments.find(" size=0") == std::string::npos;
  }
  return Writes;
}

std::string RefreshBoard::PathText(EFI_HANDLE Handle) {
  return sim::path::Text(
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Sim.Handles().Interface(Handle, gEfiDevicePathProtocolGuid)));
}

}  // namespace refresh_test
