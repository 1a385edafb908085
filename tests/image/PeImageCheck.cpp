/** @file
  Checks the PE32+ headers of a UEFI image produced by the target build, so
  that nothing a firmware loader would refuse (or that betrays a hosted
  toolchain, such as an import table) slips into an image unnoticed.

    PeImageCheck <image.efi> [--subsystem N] [--max-size BYTES]

  N is 11 (boot-service driver, the default) or 10 (application). With
  --max-size the file may not be larger than BYTES: the image has that much
  room in the board's firmware volume. Prints one line per check and the
  image size in bytes; exits 1 on any failed check.
**/
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Offsets of the fields read, from the PE/COFF layout.
constexpr size_t kDosLfanewOffset = 0x3C;    // e_lfanew: file offset of "PE\0\0"
constexpr size_t kCoffHeaderSize = 20;       // after the 4-byte signature
constexpr size_t kCoffMachine = 0;           // UINT16
constexpr size_t kCoffOptionalHeaderSize = 16;  // UINT16
constexpr size_t kOptMagic = 0;              // UINT16, 0x20B for PE32+
constexpr size_t kOptEntryPoint = 16;        // UINT32 AddressOfEntryPoint
constexpr size_t kOptSizeOfImage = 56;       // UINT32
constexpr size_t kOptSubsystem = 68;         // UINT16
constexpr size_t kOptDirectoryCount = 108;   // UINT32 NumberOfRvaAndSizes
constexpr size_t kOptDirectories = 112;      // 8 bytes each: RVA, size
constexpr size_t kImportDirectory = 1;
constexpr size_t kBaseRelocationDirectory = 5;
constexpr size_t kDelayImportDirectory = 13;

constexpr uint16_t kMachineX64 = 0x8664;
constexpr uint16_t kMagicPe32Plus = 0x20B;

class Image {
 public:
  explicit Image(std::vector<uint8_t> Bytes) : Bytes_(std::move(Bytes)) {}

  size_t Size() const { return Bytes_.size(); }
  bool Has(size_t Offset, size_t Length) const { return Offset <= Bytes_.size() && Length <= Bytes_.size() - Offset; }
  // Little-endian reads; 0 when out of the file (a check on Has comes first).
  uint32_t Read(size_t Offset, size_t Width) const {
    if (!Has(Offset, Width)) {
      return 0;
    }
    uint32_t Value = 0;
    for (size_t Index = Width; Index > 0; Index--) {
      Value = (Value << 8) | Bytes_[Offset + Index - 1];
    }
    return Value;
  }
  uint16_t Read16(size_t Offset) const { return static_cast<uint16_t>(Read(Offset, 2)); }
  uint32_t Read32(size_t Offset) const { return Read(Offset, 4); }

 private:
  std::vector<uint8_t> Bytes_;
};

class Report {
 public:
  bool Check(const char *Name, bool Passed, const std::string &Detail) {
    std::printf("%s %s: %s\n", Passed ? "PASS" : "FAIL", Name, Detail.c_str());
    Failures_ += Passed ? 0 : 1;
    return Passed;
  }
  int Failures() const { return Failures_; }

 private:
  int Failures_ = 0;
};

std::string Hex(uint32_t Value) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%X", Value);
  return Text;
}

// Checks everything after the DOS header; returns false when the headers are
// too damaged to read on.
bool CheckPeHeaders(const Image &File, uint16_t Subsystem, Report &Out) {
  const size_t PeOffset = File.Read32(kDosLfanewOffset);
  const bool SignatureOk = File.Has(PeOffset, 4 + kCoffHeaderSize) && File.Read32(PeOffset) == 0x00004550;
  if (!Out.Check("pe-signature", SignatureOk, "\"PE\\0\\0\" at " + Hex(static_cast<uint32_t>(PeOffset)))) {
    return false;
  }
  const size_t Coff = PeOffset + 4;
  const uint16_t Machine = File.Read16(Coff + kCoffMachine);
  Out.Check("machine", Machine == kMachineX64, Hex(Machine) + ", expected " + Hex(kMachineX64));

  const size_t Optional = Coff + kCoffHeaderSize;
  const size_t OptionalSize = File.Read16(Coff + kCoffOptionalHeaderSize);
  const bool OptionalOk = OptionalSize >= kOptDirectories && File.Has(Optional, OptionalSize);
  if (!Out.Check("optional-header", OptionalOk, std::to_string(OptionalSize) + " bytes")) {
    return false;
  }
  const uint16_t Magic = File.Read16(Optional + kOptMagic);
  Out.Check("magic", Magic == kMagicPe32Plus, Hex(Magic) + ", expected " + Hex(kMagicPe32Plus));
  const uint16_t ImageSubsystem = File.Read16(Optional + kOptSubsystem);
  Out.Check("subsystem", ImageSubsystem == Subsystem,
            std::to_string(ImageSubsystem) + ", expected " + std::to_string(Subsystem));
  const uint32_t Entry = File.Read32(Optional + kOptEntryPoint);
  Out.Check("entry-point", Entry != 0, "AddressOfEntryPoint " + Hex(Entry));

  // A directory exists only when both the count and the header size cover it.
  const size_t DirectoryCount = File.Read32(Optional + kOptDirectoryCount);
  auto DirectorySize = [&](size_t Index) -> uint32_t {
    const size_t Offset = kOptDirectories + Index * 8;
    return Index < DirectoryCount && Offset + 8 <= OptionalSize ? File.Read32(Optional + Offset + 4) : 0;
  };
  Out.Check("no-imports", DirectorySize(kImportDirectory) == 0,
            "import directory size " + std::to_string(DirectorySize(kImportDirectory)));
  Out.Check("no-delay-imports", DirectorySize(kDelayImportDirectory) == 0,
            "delay-import directory size " + std::to_string(DirectorySize(kDelayImportDirectory)));
  Out.Check("relocations", DirectorySize(kBaseRelocationDirectory) != 0,
            "base relocation directory size " + std::to_string(DirectorySize(kBaseRelocationDirectory)));
  std::printf("INFO SizeOfImage: %u bytes in memory\n", File.Read32(Optional + kOptSizeOfImage));
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: PeImageCheck <image.efi> [--subsystem 10|11] [--max-size BYTES]\n");
  return 2;
}

void CheckSize(const Image &File, size_t Budget, Report &Out) {
  const bool Fits = File.Size() <= Budget;
  std::string Detail = std::to_string(File.Size()) + " bytes, budget " + std::to_string(Budget) + " bytes, ";
  Detail += Fits ? std::to_string(Budget - File.Size()) + " left" : std::to_string(File.Size() - Budget) + " over";
  Out.Check("size", Fits, Detail);
}

}  // namespace

int main(int ArgumentCount, char **Arguments) {
  if (ArgumentCount < 2 || ArgumentCount % 2 != 0) {
    return Usage();
  }
  uint16_t Subsystem = 11;
  size_t Budget = 0;
  for (int Index = 2; Index < ArgumentCount; Index += 2) {
    if (std::strcmp(Arguments[Index], "--subsystem") == 0) {
      Subsystem = static_cast<uint16_t>(std::strtoul(Arguments[Index + 1], nullptr, 0));
    } else if (std::strcmp(Arguments[Index], "--max-size") == 0) {
      Budget = std::strtoull(Arguments[Index + 1], nullptr, 0);
    } else {
      return Usage();
    }
  }

  std::ifstream Stream(Arguments[1], std::ios::binary);
  if (!Stream) {
    std::printf("FAIL open: cannot read %s (has the target preset been built?)\n", Arguments[1]);
    return 1;
  }
  Image File(std::vector<uint8_t>(std::istreambuf_iterator<char>(Stream), {}));
  std::printf("INFO %s: image size %zu bytes\n", Arguments[1], File.Size());

  Report Out;
  if (Out.Check("dos-signature", File.Has(0, 0x40) && File.Read16(0) == 0x5A4D, "\"MZ\" at 0")) {
    CheckPeHeaders(File, Subsystem, Out);
  }
  if (Budget != 0) {
    CheckSize(File, Budget, Out);
  }
  return Out.Failures() == 0 ? 0 : 1;
}
