/** @file
  Where the variables come from: a Linux efivarfs directory or a virtual
  machine's variable store file, read whole into memory once, and written
  back out as an efivarfs-style directory so that the two can be compared.
  Everything here is outside input: a source that cannot be opened is
  fatal, a single odd file or variable is only reported.
**/
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace bootvars {

struct STORED_VARIABLE {
  std::u16string Name;
  EFI_GUID Guid{};
  UINT32 Attributes = 0;
  std::vector<UINT8> Data;
};

struct VARIABLE_SOURCE {
  bool Readable = false;     // FALSE: the source itself could not be read
  std::string Kind;          // "efivarfs" or "store file"
  std::string Location;      // the directory or file
  std::string Format;        // what the source turned out to be
  std::vector<STORED_VARIABLE> Variables;
  std::vector<std::string> Problems;  // each said plainly: where, what was expected
};

// --- efivarfs: one file per variable, named Name-GUID, holding the 4-byte
// attributes and then the data ---

// The files of Directory (default: the running machine's efivarfs).
VARIABLE_SOURCE ReadEfivarfs(const std::string &Directory);
// One efivarfs file; on a problem returns FALSE and says why in *Problem.
bool ParseEfivarfsFile(const std::string &FileName, const std::vector<UINT8> &Contents, STORED_VARIABLE *Variable,
                       std::string *Problem);
// The file name of a variable ("Boot0001-8be4df61-..."), or "" when the
// name cannot be a file name (a '/', a NUL, an unpaired surrogate).
std::string EfivarfsFileName(const STORED_VARIABLE &Variable);
// Writes every variable into Directory (created when absent). Returns the
// problems; a variable whose name cannot be a file name is skipped. *Written
// counts the files written; FALSE when the directory could not be used at
// all (nothing written).
bool WriteEfivarfs(const std::string &Directory, const std::vector<STORED_VARIABLE> &Variables,
                   std::vector<std::string> *Problems, size_t *Written);

// --- a variable store file as OVMF keeps it: a firmware volume whose
// variable store holds plain or authenticated variable headers ---

VARIABLE_SOURCE ParseVariableStore(const std::vector<UINT8> &Image);
VARIABLE_SOURCE ReadVariableStoreFile(const std::string &Path);

}  // namespace bootvars
