/** @file
  The boot option fixture's machine and helpers.
**/
#include "support/BootOptionMachine.h"

#include <cstring>

#include "bootmodel/PlatformBootLists.h"

namespace boot_test {

// Sets up the board the boot option tests run on. SetUp adds the devices and stores the platform's
// variables, StartDriver boots, and AddLoader and NewEntry supply a loader to start and an option
// naming it. A loader exists twice with the same bytes, as a file on Volume and as a registered
// image whose entry callback appends what it sees to Runs. Entries_ owns the option records, but
// their contents sit in the machine's pool, so a reboot blanks the records and TearDown frees the
// contents before the machine goes.
Bytes LoaderImage(UINT8 Tag, size_t Size) {
  Bytes Image(Size, 0);
  auto Put16 = [&Image](size_t Offset, UINT16 Value) { std::memcpy(Image.data() + Offset, &Value, 2); };
  Image[0] = 'M';
  Image[1] = 'Z';
  UINT32 PeOffset = 0x80;
  std::memcpy(Image.data() + 0x3C, &PeOffset, 4);
  std::memcpy(Image.data() + PeOffset, "PE\0\0", 4);
  // Offsets count from the PE signature: after its 4 bytes comes the machine (0x8664, x64), after
  // the 20-byte COFF header the PE32+ magic at 24, and 68 bytes further, at 92, subsystem 10, an
  // EFI application.
  Put16(PeOffset + 4, 0x8664);
  Put16(PeOffset + 24, 0x020B);
  Put16(PeOffset + 92, 10);
  // Size must be at least 223: the subsystem ends at byte 0x80 + 93 = 221, and the tag must not
  // land on a header field.
  Image[Size - 1] = Tag;
  return Image;
}

// The arrays start at 2, 27 and 79 and have room for 25 numbers. For {3, 0x0102} the bytes at 2
// are 1, 2 and those at 27 are 03 00 02 01, low byte first.
Bytes PlatformList(const std::vector<UINT16> &Numbers, bool ListEnabled, UINT8 EntryEnabled) {
  Bytes Table(sizeof(PLATFORM_BOOT_ORDER_TABLE), 0);
  Table[0] = static_cast<UINT8>(Numbers.size());
  for (size_t Index = 0; Index < Numbers.size(); Index++) {
    Table[2 + Index] = static_cast<UINT8>(Index + 1);
    Table[27 + 2 * Index] = static_cast<UINT8>(Numbers[Index]);
    Table[28 + 2 * Index] = static_cast<UINT8>(Numbers[Index] >> 8);
    Table[79 + Index] = EntryEnabled;
  }
  Table[77] = ListEnabled ? 1 : 0;
  return Table;
}

sim::PciFunction SataFunction() { return sim::SataControllerFunction(); }

void BootOptionMachine::SetUp() {
  Sim.Add<sim::StorageDrivers>();
  Disk->Data.assign(64 * 512, 0);
  // The disk's data is all zeros, without a partition table, so the volume has index 0 and
  // DiskFilePath goes from the SATA node straight to the file.
  Disk->Volumes[0] = Volume;
  Sim.Add<sim::StorageController>(SataFunction()).Attach("fixed disk", Disk);
  Dialog = &Sim.Add<sim::MessageDialogStandIn>();
  Interaction = &Sim.Add<sim::UserInteractionStandIn>();
  ReturnNotify = &Sim.Add<sim::BootReturnNotifyStandIn>();
  Sim.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, PlatformList({}));
  Sim.Variables().Put(u"QV_LegacyBootOrder", gPlatformVendorGuid, 7, PlatformList({}));
  Sim.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, {1, 1, 1, 1, 1, 1});
}

void BootOptionMachine::TearDown() {
  for (auto &Entry : Entries_) {
    FreePool(Entry->BootExitData);
    FreeBootEntry(Entry.get());
  }
  Entries_.clear();
  // The platform lists are cached for the driver's life; a reload that
  // finds them gone gives their blocks back before the leak check.
  if (Sim.Booted()) {
    for (const char16_t *Name : {u"QV_UefiBootOrder", u"QV_LegacyBootOrder", u"QV_BootOptions"}) {
      Sim.Variables().Remove(Name, gPlatformVendorGuid);
    }
    LoadPlatformBootLists(TRUE);
  }
  BootFlowMachine::TearDown();
}

void BootOptionMachine::StartDriver() {
  if (Sim.Booted()) {
    // The records are blanked, not erased, so references from NewEntry stay valid, and TearDown
    // does not free pointers into the previous boot's pool.
    for (auto &Entry : Entries_) {
      *Entry = {};
    }
  }
  BootFlowMachine::StartDriver();
}

Bytes BootOptionMachine::DiskPath(UINT16 Port) {
  return sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0), sim::SataNode(Port)});
}

Bytes BootOptionMachine::DiskFilePath(std::u16string_view File, UINT16 Port) {
  return sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0), sim::SataNode(Port),
                           sim::path::FileNode(File)});
}

sim::ImageSpec &BootOptionMachine::RegisterLoader(const std::string &Name, const Bytes &Data, EFI_STATUS StartStatus) {
  sim::ImageSpec Spec;
  Spec.Name = Name;
  Spec.Buffer = Data;
  Spec.Entry = [this, StartStatus](sim::Machine &M, EFI_HANDLE Image) {
    LoaderRun Run;
    auto *Info = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(M.Handles().Interface(Image, gEfiLoadedImageProtocolGuid));
    auto *Options = static_cast<const UINT8 *>(Info->LoadOptions);
    // Copied, because the test reads Runs after the image has returned.
    Run.LoadOptions.assign(Options, Options + Info->LoadOptionsSize);
    Run.ParentHandleNull = Info->ParentHandle == nullptr;
    if (auto Current = M.Variables().Find(u"BootCurrent", gEfiGlobalVariableGuid)) {
      Run.BootCurrent = Current->Data;
    }
    Run.WatchdogCallsBefore = M.Events().WatchdogCalls().size();
    Run.KbcWrites = M.Kbc().Writes();
    for (const sim::ConsoleOperation &Operation : M.ConOut().Operations()) {
      Run.ScreenClears += Operation.Kind == "ClearScreen" ? 1 : 0;
    }
    Runs.push_back(Run);
    return StartStatus;
  };
  Sim.RegisterImage(std::move(Spec));
  return const_cast<sim::ImageSpec &>(Sim.RegisteredImages().back());
}

sim::ImageSpec &BootOptionMachine::AddLoader(std::u16string_view File, UINT8 Tag, EFI_STATUS StartStatus) {
  Bytes Data = LoaderImage(Tag);
  // Two loaders given the same tag would have identical bytes.
  Volume->AddFile(File, Data);
  return RegisterLoader(sim::Utf8(File), Data, StartStatus);
}

BOOT_ENTRY &BootOptionMachine::NewEntry(const std::u16string &Description, const Bytes &Path, UINT32 Attributes,
                                        const Bytes &OptionalData) {
  // Each record has its own allocation, so the returned reference survives later growth of the
  // vector.
  Entries_.push_back(std::make_unique<BOOT_ENTRY>());
  BOOT_ENTRY &Entry = *Entries_.back();
  InitializeBootEntry(&Entry, BOOT_ENTRY_NUMBER_NONE, BOOT_ENTRY_KIND_BOOT, Attributes, Description.c_str(),
                      reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                      OptionalData.empty() ? nullptr : OptionalData.data(), static_cast<UINT32>(OptionalData.size()),
                      nullptr);
  return Entry;
}

UINTN BootOptionMachine::Store(BOOT_ENTRY &Entry) {
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
  EXPECT_EQ(AddBootEntry(&Entry), EFI_SUCCESS);
  return Entry.Number;
}

Bytes BootOptionMachine::VariableBytes(const std::u16string &Name, const EFI_GUID &Guid) {
  auto Found = Sim.Variables().Find(Name, Guid);
  // An absent variable and one stored without data both come back empty.
  return Found ? Found->Data : Bytes{};
}

}  // namespace boot_test
