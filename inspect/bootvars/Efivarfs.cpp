/** @file
  The efivarfs source: Linux shows each firmware variable as a file named
  Name-GUID whose contents are the 4-byte attributes and then the data. The
  directory is only read; a store file can be written out in the same form.
**/
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ByteText.h"
#include "VariableSource.h"

namespace bootvars {

namespace {

// Turns a directory of Name-GUID files into a list of stored variables, and such a list back into
// files. Reading lists the directory, loads each file whole and then parses its name and contents;
// a file that fails a step leaves a line in Problems and is skipped, and the rest go on. Writing
// opens the target directory first, refuses it if it is a live efivarfs mount, and only then
// creates files relative to that open directory.
constexpr size_t GUID_TEXT_LENGTH = 36;
constexpr size_t ATTRIBUTES_SIZE = 4;
// No firmware variable comes near this; a larger file is not a variable.
constexpr std::uintmax_t MAX_VARIABLE_FILE_SIZE = 1 << 20;
// statfs magic of efivarfs: writing there would set the machine's variables.
constexpr long EFIVARFS_MAGIC = 0xDE5E81E4;

bool ReadWholeFile(const std::filesystem::path &Path, std::vector<UINT8> *Contents, std::string *Problem) {
  std::error_code Error;
  std::uintmax_t Size = std::filesystem::file_size(Path, Error);
  if (Error) {
    *Problem = Error.message();
    return false;
  }
  // Checked before the read so that a huge file is never loaded into memory. The limit covers the
  // attribute bytes too, and a file of exactly 1048576 bytes still passes.
  if (Size > MAX_VARIABLE_FILE_SIZE) {
    *Problem = std::to_string(Size) + " bytes, more than any variable holds";
    return false;
  }
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    *Problem = std::strerror(errno);
    return false;
  }
  // efivarfs reports a size before the read; read what the file gives.
  Contents->assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
  // The size is tested again because the read may deliver more than file_size announced.
  if (File.bad() || Contents->size() > MAX_VARIABLE_FILE_SIZE) {
    *Problem = "read failed";
    return false;
  }
  return true;
}

}  // namespace

bool ParseEfivarfsFile(const std::string &FileName, const std::vector<UINT8> &Contents, STORED_VARIABLE *Variable,
                       std::string *Problem) {
  // The GUID has dashes of its own, so the split is counted from the end. "Boot0000-" plus 36 GUID
  // characters is 45 long, and the dash is looked for at index 45 - 36 - 1 = 8. The + 2 demands
  // the dash and at least one name character, so 38 is the shortest length accepted.
  if (FileName.size() < GUID_TEXT_LENGTH + 2 || FileName[FileName.size() - GUID_TEXT_LENGTH - 1] != '-') {
    *Problem = "name is not Name-GUID";
    return false;
  }
  std::optional<EFI_GUID> Guid = ParseGuid(std::string_view(FileName).substr(FileName.size() - GUID_TEXT_LENGTH));
  if (!Guid) {
    *Problem = "name does not end in a GUID";
    return false;
  }
  // The name goes straight into the result before the later checks run, so after a false return
  // the caller must discard Variable.
  if (!Utf8ToUtf16(std::string_view(FileName).substr(0, FileName.size() - GUID_TEXT_LENGTH - 1), &Variable->Name)) {
    *Problem = "variable name is not UTF-8";
    return false;
  }
  // The variable services treat a name as ending at its first NUL, so a longer name could be
  // handed out by the name walk but not found again.
  if (Variable->Name.find(u'\0') != std::u16string::npos) {
    *Problem = "variable name holds a NUL character";
    return false;
  }
  // Exactly 4 bytes is accepted and gives a variable with empty data.
  if (Contents.size() < ATTRIBUTES_SIZE) {
    *Problem = "holds " + std::to_string(Contents.size()) + " bytes; expected the 4-byte attributes first";
    return false;
  }
  Variable->Guid = *Guid;
  Variable->Attributes = ReadUnaligned32(Contents.data());
  Variable->Data.assign(Contents.begin() + ATTRIBUTES_SIZE, Contents.end());
  return true;
}

VARIABLE_SOURCE ReadEfivarfs(const std::string &Directory) {
  VARIABLE_SOURCE Source;
  Source.Kind = "efivarfs";
  Source.Location = Directory;
  Source.Format = "one file per variable";
  std::error_code Error;
  std::filesystem::directory_iterator Walk(Directory, Error);
  if (Error) {
    Source.Problems.push_back(Directory + ": " + Error.message());
    return Source;
  }
  // Set once the directory opens. A listing that breaks off later still counts as readable, with
  // the files found so far and a problem line.
  Source.Readable = true;
  std::vector<std::filesystem::directory_entry> Files;
  // increment reports failure through Error, where ++ would throw.
  for (; !Error && Walk != std::filesystem::directory_iterator(); Walk.increment(Error)) {
    Files.push_back(*Walk);
  }
  if (Error) {
    Source.Problems.push_back(Directory + ": listing stopped: " + Error.message());
  }
  // A stable order; the report orders variables by its own rules anyway.
  std::sort(Files.begin(), Files.end(), [](const auto &A, const auto &B) { return A.path() < B.path(); });
  for (const auto &File : Files) {
    std::string Name = File.path().filename().string();
    std::error_code TypeError;
    // Links are followed here, so a link to a regular file is read. A failed type query also gives
    // false and skips the entry.
    if (!File.is_regular_file(TypeError)) {
      Source.Problems.push_back(Name + ": not a regular file, skipped");
      continue;
    }
    std::vector<UINT8> Contents;
    std::string Problem;
    STORED_VARIABLE Variable;
    // Parsing runs only when the read succeeded, so Problem holds the reason of the first step
    // that failed.
    if (!ReadWholeFile(File.path(), &Contents, &Problem) || !ParseEfivarfsFile(Name, Contents, &Variable, &Problem)) {
      Source.Problems.push_back(Name + ": " + Problem);
      continue;
    }
    Source.Variables.push_back(std::move(Variable));
  }
  return Source;
}

// Returns an empty string when the name cannot serve as a file name: a slash would be taken as a
// path separator, and a NUL would cut short the C string given to openat. The explicit length 2
// keeps the NUL in the searched set.
std::string EfivarfsFileName(const STORED_VARIABLE &Variable) {
  if (Variable.Name.empty() || !IsWellFormedUtf16(Variable.Name) ||
      Variable.Name.find_first_of(std::u16string_view(u"/\0", 2)) != std::u16string::npos) {
    return "";
  }
  return Utf16ToUtf8(Variable.Name) + "-" + GuidToString(Variable.Guid, true);
}

// Returns false only when the directory cannot be used. Trouble with a single variable goes to
// Problems and the loop continues, so a true return can come with Written below the number of
// variables. An existing file of the same name is overwritten.
bool WriteEfivarfs(const std::string &Directory, const std::vector<STORED_VARIABLE> &Variables,
                   std::vector<std::string> *Problems, size_t *Written) {
  *Written = 0;
  std::error_code Error;
  std::filesystem::create_directories(Directory, Error);
  // The mount check and every openat use this one descriptor, so they concern the same directory
  // even if the path is renamed meanwhile.
  int DirectoryFd = open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Error || DirectoryFd < 0) {
    Problems->push_back(Directory + ": " + (Error ? Error.message() : std::strerror(errno)));
    if (DirectoryFd >= 0) close(DirectoryFd);
    return false;
  }
  struct statfs FileSystem {};
  if (fstatfs(DirectoryFd, &FileSystem) == 0 && static_cast<long>(FileSystem.f_type) == EFIVARFS_MAGIC) {
    close(DirectoryFd);
    Problems->push_back(Directory + ": is an efivarfs mount; writing there would change this machine's firmware "
                                    "variables, nothing written");
    return false;
  }
  for (const STORED_VARIABLE &Variable : Variables) {
    std::string Name = EfivarfsFileName(Variable);
    if (Name.empty()) {
      Problems->push_back("variable \"" + Utf16ToUtf8(Variable.Name) + "\" (" + GuidToString(Variable.Guid) +
                         "): name cannot be a file name, not written");
      continue;
    }
    // Relative to the directory and never through a link: the name is the
    // store's, the directory the caller's.
    int Fd = openat(DirectoryFd, Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (Fd < 0) {
      Problems->push_back(Name + ": " + std::strerror(errno));
      continue;
    }
    // Attributes and data are joined so that one write carries both; 10 bytes of data make a
    // 14-byte file.
    std::vector<UINT8> Contents(ATTRIBUTES_SIZE);
    WriteUnaligned32(Contents.data(), Variable.Attributes);
    Contents.insert(Contents.end(), Variable.Data.begin(), Variable.Data.end());
    ssize_t Count = write(Fd, Contents.data(), Contents.size());
    if (Count != static_cast<ssize_t>(Contents.size())) {
      Problems->push_back(Name + ": short write");
    } else {
      (*Written)++;
    }
    close(Fd);
  }
  close(DirectoryFd);
  return true;
}

}  // namespace bootvars
