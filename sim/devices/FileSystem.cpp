/** @file
  The Simple File System and File protocols over a FileTree.
**/
#include "sim/devices/FileSystem.h"

#include <algorithm>
#include <cstring>

#include "sim/Machine.h"
#include "sim/devices/BlockDevice.h"
#include "sim/devices/VolumeMarker.h"

namespace sim {

namespace {

// Serves an in-memory FileTree through UEFI's file protocols. OpenVolume makes an OpenFile on the
// root, FileOpen makes further ones by walking the tree from the entry it is called on, and
// FileClose frees them. Each OpenFile has its own position but shares tree and entry with the
// other opens, and NewOpenFile and FileClose keep the tree's count of open files in step. AddFile
// and AddDirectory fill the tree, and FileSystemDriver puts it on a Block I/O handle or takes it
// off.
char16_t Fold(char16_t C) { return (C >= u'a' && C <= u'z') ? static_cast<char16_t>(C - u'a' + u'A') : C; }

// Compares two names with the ASCII letters folded to upper case; other characters must match
// exactly. The size test comes first because std::equal reads B for the whole length of A.
bool SameName(std::u16string_view A, std::u16string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char16_t X, char16_t Y) {
           return Fold(X) == Fold(Y);
         });
}

// Splits at backslashes and drops empty parts, so leading, doubled and trailing backslashes don't
// matter: "\EFI\\BOOT\" gives "EFI" and "BOOT", and "\" gives nothing. The parts are views into
// Path, whose characters must outlive them.
std::vector<std::u16string_view> Components(std::u16string_view Path) {
  std::vector<std::u16string_view> Out;
  size_t Start = 0;
  while (Start <= Path.size()) {
    size_t End = Path.find(u'\\', Start);
    if (End == std::u16string_view::npos) {
      End = Path.size();
    }
    if (End > Start) {
      Out.push_back(Path.substr(Start, End - Start));
    }
    // Steps over the backslash. After the last part this is Path.size() + 1, which ends the loop.
    Start = End + 1;
  }
  return Out;
}

struct Volume {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Protocol{};  // first: This leads back here
  std::shared_ptr<FileTree> Tree;
};

// One open of one entry. The shared pointers keep tree and entry alive until FileClose deletes the
// object.
struct OpenFile {
  EFI_FILE_PROTOCOL Protocol{};  // first: This leads back here
  std::shared_ptr<FileTree> Tree;
  std::shared_ptr<FileEntry> Entry;
  uint64_t Position = 0;  // bytes for a file, entries for a directory
};

// Declared ahead because NewOpenFile puts these functions in its table while FileOpen itself calls
// NewOpenFile.
EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, const CHAR16 *FileName,
                           UINT64 OpenMode, UINT64 Attributes);
EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, const VOID *Buffer);
EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position);
EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position);
EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *Type, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileSetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *Type, UINTN BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileFlush(EFI_FILE_PROTOCOL *This);

// Valid only for a pointer that NewOpenFile returned and FileClose has not yet deleted.
OpenFile *Self(EFI_FILE_PROTOCOL *This) { return reinterpret_cast<OpenFile *>(This); }

// The object belongs to whoever holds the returned protocol and lives until FileClose or
// FileDelete gets it. Each call must be matched by one of these, or OpenFiles stays above zero.
EFI_FILE_PROTOCOL *NewOpenFile(const std::shared_ptr<FileTree> &Tree, std::shared_ptr<FileEntry> Entry) {
  auto *File = new OpenFile;
  // Positional: the order must be that of the members of EFI_FILE_PROTOCOL.
  File->Protocol = {EFI_FILE_PROTOCOL_REVISION, FileOpen,        FileClose,       FileDelete,
                    FileRead,                   FileWrite,       FileGetPosition, FileSetPosition,
                    FileGetInfo,                FileSetInfo,     FileFlush};
  File->Tree = Tree;
  File->Entry = std::move(Entry);
  Tree->OpenFiles++;
  Tree->Opens++;
  return &File->Protocol;
}

EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
  Machine::Current().Record("SimpleFileSystem.OpenVolume");
  if (This == nullptr || Root == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Vol = reinterpret_cast<Volume *>(This);
  *Root = NewOpenFile(Vol->Tree, Vol->Tree->Root());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, const CHAR16 *FileName,
                           UINT64 OpenMode, UINT64) {
  std::u16string Name = WideString(FileName);
  Machine::Current().Record("File.Open", Utf8(Name));
  if (This == nullptr || NewHandle == nullptr || FileName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Tested before the lookup, so a request to write or create gives WRITE_PROTECTED even for a
  // name that does not exist.
  if (OpenMode != EFI_FILE_MODE_READ) {
    return EFI_WRITE_PROTECTED;
  }
  OpenFile *From = Self(This);
  // A file has nothing below it, so only an empty name (the same file again) or a path from the
  // root can be opened from it. Lookup alone would not refuse ".", as it skips that part before it
  // tests for a directory.
  if (!From->Entry->Directory && !Name.empty() && Name[0] != u'\\') {
    return EFI_NOT_FOUND;
  }
  std::shared_ptr<FileEntry> Found = From->Tree->Lookup(From->Entry, Name);
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  *NewHandle = NewOpenFile(From->Tree, Found);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *This) {
  Machine::Current().Record("File.Close");
  OpenFile *File = Self(This);
  File->Tree->OpenFiles--;
  delete File;
  return EFI_SUCCESS;
}

// The handle is gone after this call even though the file stays: the warning tells the caller that
// only the close took place.
EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *This) {
  FileClose(This);
  return EFI_WARN_DELETE_FAILURE;
}

// Bytes of the fixed part plus the name and its null, so a name of 4 characters adds 10 bytes.
UINTN InfoSize(const FileEntry &Entry) { return SIZE_OF_EFI_FILE_INFO + (Entry.Name.size() + 1) * sizeof(CHAR16); }

// Buffer must hold InfoSize(Entry) bytes; both callers test that first. The times stay zero from
// the memset.
VOID FillInfo(const FileEntry &Entry, VOID *Buffer) {
  auto *Info = static_cast<EFI_FILE_INFO *>(Buffer);
  std::memset(Info, 0, SIZE_OF_EFI_FILE_INFO);
  Info->Size = InfoSize(Entry);
  Info->FileSize = Entry.Data.size();
  // Rounded up to whole 512-byte units: 513 bytes give 1024, 512 stay 512 and an empty file gives
  // 0.
  Info->PhysicalSize = (Entry.Data.size() + 511) / 512 * 512;
  Info->Attribute = EFI_FILE_READ_ONLY | (Entry.Directory ? EFI_FILE_DIRECTORY : EFI_FILE_ARCHIVE);
  std::memcpy(Info->FileName, Entry.Name.c_str(), (Entry.Name.size() + 1) * sizeof(CHAR16));
}

EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  Machine::Current().Record("File.Read", BufferSize != nullptr ? std::to_string(*BufferSize) : "");
  if (This == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  OpenFile *File = Self(This);
  if (File->Entry->Directory) {
    // Past the last child, a size of zero with success is how a directory read tells its end.
    if (File->Position >= File->Entry->Children.size()) {
      *BufferSize = 0;
      return EFI_SUCCESS;
    }
    const FileEntry &Child = *File->Entry->Children[File->Position];
    // The position stays put here, so a retry with the reported size gets the same child and none
    // is skipped.
    if (*BufferSize < InfoSize(Child) || Buffer == nullptr) {
      *BufferSize = InfoSize(Child);
      return EFI_BUFFER_TOO_SMALL;
    }
    FillInfo(Child, Buffer);
    *BufferSize = InfoSize(Child);
    File->Position++;
    return EFI_SUCCESS;
  }
  const Bytes &Data = File->Entry->Data;
  // Only a position beyond the end fails. One exactly at the end goes on with a Count of 0; the
  // test also keeps the subtraction below from wrapping.
  if (File->Position > Data.size()) {
    return EFI_DEVICE_ERROR;
  }
  // At position 900 of a 1000-byte file, a request for 300 bytes gets 100 and moves to 1000; the
  // next read returns 0 bytes.
  size_t Count = std::min<size_t>(*BufferSize, Data.size() - File->Position);
  if (Count != 0 && Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Count != 0) {
    std::memcpy(Buffer, Data.data() + File->Position, Count);
  }
  File->Position += Count;
  *BufferSize = Count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *, UINTN *, const VOID *) {
  Machine::Current().Record("File.Write");
  return EFI_ACCESS_DENIED;
}

EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  Machine::Current().Record("File.GetPosition");
  OpenFile *File = Self(This);
  if (File->Entry->Directory) {
    return EFI_UNSUPPORTED;
  }
  *Position = File->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  Machine::Current().Record("File.SetPosition", std::to_string(Position));
  OpenFile *File = Self(This);
  // A directory's position counts entries, so the one move it allows is back to 0, which restarts
  // the listing.
  if (File->Entry->Directory) {
    if (Position != 0) {
      return EFI_UNSUPPORTED;
    }
    File->Position = 0;
    return EFI_SUCCESS;
  }
  // All ones: the end of the file. Any other position is allowed, even past
  // the end, where a read then fails.
  File->Position = Position == ~UINT64{0} ? File->Entry->Data.size() : Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *Type, UINTN *BufferSize, VOID *Buffer) {
  Machine::Current().Record("File.GetInfo", BufferSize != nullptr ? std::to_string(*BufferSize) : "");
  if (This == nullptr || Type == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Only the file information type is answered; a query for volume information, say, gets
  // UNSUPPORTED.
  if (!(*Type == gEfiFileInfoGuid)) {
    return EFI_UNSUPPORTED;
  }
  const FileEntry &Entry = *Self(This)->Entry;
  UINTN Needed = InfoSize(Entry);
  if (*BufferSize < Needed || Buffer == nullptr) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  FillInfo(Entry, Buffer);
  *BufferSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileSetInfo(EFI_FILE_PROTOCOL *, const EFI_GUID *, UINTN, VOID *) {
  Machine::Current().Record("File.SetInfo");
  return EFI_WRITE_PROTECTED;
}

EFI_STATUS EFIAPI FileFlush(EFI_FILE_PROTOCOL *) { return EFI_SUCCESS; }

}  // namespace

FileTree::FileTree() : Root_(std::make_shared<FileEntry>()) { Root_->Directory = true; }

// Walks from the root and creates what is missing. An entry that exists is reused, so adding a
// file again at its path replaces its data, and two names that differ only in case never become
// two children here.
std::shared_ptr<FileEntry> FileTree::Make(std::u16string_view Path, bool Directory) {
  std::shared_ptr<FileEntry> Current = Root_;
  std::vector<std::u16string_view> Parts = Components(Path);
  for (size_t Index = 0; Index < Parts.size(); Index++) {
    bool Last = Index + 1 == Parts.size();
    std::shared_ptr<FileEntry> Next;
    for (auto &Child : Current->Children) {
      if (SameName(Child->Name, Parts[Index])) {
        Next = Child;
      }
    }
    if (Next == nullptr) {
      Next = std::make_shared<FileEntry>();
      Next->Name = std::u16string(Parts[Index]);
      // Every part before the last must be a directory to hold the next; only the last takes the
      // caller's choice.
      Next->Directory = !Last || Directory;
      Next->Parent = Current.get();
      Current->Children.push_back(Next);
    }
    Current = Next;
  }
  return Current;
}

FileTree &FileTree::AddFile(std::u16string_view Path, Bytes Data) {
  Make(Path, false)->Data = std::move(Data);
  return *this;
}

FileTree &FileTree::AddDirectory(std::u16string_view Path) {
  Make(Path, true);
  return *this;
}

// Returns null when a part is missing or when a file stands where a directory is needed. A path
// without parts gives the starting entry itself.
std::shared_ptr<FileEntry> FileTree::Lookup(const std::shared_ptr<FileEntry> &Start, std::u16string_view Path) const {
  std::shared_ptr<FileEntry> Current = (!Path.empty() && Path[0] == u'\\') ? Root_ : Start;
  for (std::u16string_view Part : Components(Path)) {
    if (Part == u".") {
      continue;
    }
    if (!Current->Directory) {
      return nullptr;
    }
    std::shared_ptr<FileEntry> Next;
    for (auto &Child : Current->Children) {
      if (SameName(Child->Name, Part)) {
        Next = Child;
        break;
      }
    }
    if (Next == nullptr) {
      return nullptr;
    }
    Current = Next;
  }
  return Current;
}

VOID InstallFileSystem(Machine &M, EFI_HANDLE Handle, std::shared_ptr<FileTree> Tree) {
  Volume &Vol = M.Keep<Volume>();
  Vol.Protocol.Revision = 0x00010000;
  Vol.Protocol.OpenVolume = OpenVolume;
  Vol.Tree = Tree;
  M.InstallProtocol(Handle, gEfiSimpleFileSystemProtocolGuid, &Vol.Protocol);
  // The marker goes on the same handle as the file system, where Stop looks for both.
  if (Tree->Marked) {
    InstallVolumeMarker(M, Handle);
  }
}

// A handle that already carries a file system is refused, so the driver does not start twice on
// one controller.
bool FileSystemDriver::Supported(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *) {
  BlockDevice *Device = BlockDevice::From(M.Handles().Interface(Controller, gEfiBlockIoProtocolGuid));
  return Device != nullptr && Device->Volume() != nullptr &&
         M.Handles().Interface(Controller, gEfiSimpleFileSystemProtocolGuid) == nullptr;
}

// Counts on Supported having accepted this controller: the device is used without another test.
EFI_STATUS FileSystemDriver::Start(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *) {
  BlockDevice *Device = BlockDevice::From(M.Handles().Interface(Controller, gEfiBlockIoProtocolGuid));
  InstallFileSystem(M, Controller, Device->Volume());
  return EFI_SUCCESS;
}

EFI_STATUS FileSystemDriver::Stop(Machine &M, EFI_HANDLE Controller) {
  // Each protocol is removed only if present, since the marker exists only for a marked tree. A
  // controller with neither still gives success.
  for (const EFI_GUID *Guid : {&gEfiSimpleFileSystemProtocolGuid, &VOLUME_MARKER_GUID}) {
    if (VOID *Interface = M.Handles().Interface(Controller, *Guid)) {
      M.Handles().Uninstall(Controller, Guid, Interface);
    }
  }
  return EFI_SUCCESS;
}

}  // namespace sim
