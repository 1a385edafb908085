/** @file
  bootvars: shows what the driver stored, from the running machine's
  efivarfs, another efivarfs directory or a virtual machine's variable
  store file; or writes a store file out as an efivarfs-style directory.

    bootvars [--json]                      this machine (/sys/firmware/efi/efivars)
    bootvars --efivarfs DIR [--json]
    bootvars --store FILE [--json]
    bootvars --store FILE --write-efivarfs DIR

  Exit status: 0 when the source could be read (malformed variables are
  reported in the output), 2 when it could not, when the directory to write
  cannot be used, or when the command line is wrong.
**/
#include <cstdio>
#include <cstring>
#include <string>

#include "HostFirmware.h"
#include "MachineReport.h"

namespace {

constexpr int EXIT_READ = 0;
constexpr int EXIT_UNREADABLE = 2;

struct OPTIONS {
  std::string Efivarfs = "/sys/firmware/efi/efivars";
  std::string Store;
  std::string WriteDirectory;
  bool Json = false;
};

int Usage() {
  std::fprintf(stderr,
               "usage: bootvars [--efivarfs DIR | --store FILE] [--json]\n"
               "       bootvars --store FILE --write-efivarfs DIR\n");
  return EXIT_UNREADABLE;
}

bool ParseOptions(int Argc, char **Argv, OPTIONS *Options) {
  bool SawEfivarfs = false;
  for (int Index = 1; Index < Argc; Index++) {
    std::string Argument = Argv[Index];
    bool HasValue = Index + 1 < Argc;
    if (Argument == "--json") {
      Options->Json = true;
    } else if (Argument == "--efivarfs" && HasValue) {
      Options->Efivarfs = Argv[++Index];
      SawEfivarfs = true;
    } else if (Argument == "--store" && HasValue) {
      Options->Store = Argv[++Index];
    } else if (Argument == "--write-efivarfs" && HasValue) {
      Options->WriteDirectory = Argv[++Index];
    } else {
      return false;
    }
  }
  if (SawEfivarfs && !Options->Store.empty()) {
    return false;  // one source at a time
  }
  return Options->WriteDirectory.empty() || !Options->Store.empty();
}

void PrintProblems(const bootvars::VARIABLE_SOURCE &Source) {
  for (const std::string &Problem : Source.Problems) {
    std::fprintf(stderr, "bootvars: %s\n", Problem.c_str());
  }
}

}  // namespace

int main(int Argc, char **Argv) {
  OPTIONS Options;
  if (!ParseOptions(Argc, Argv, &Options)) {
    return Usage();
  }
  bootvars::VARIABLE_SOURCE Source = Options.Store.empty() ? bootvars::ReadEfivarfs(Options.Efivarfs)
                                                           : bootvars::ReadVariableStoreFile(Options.Store);
  if (!Source.Readable) {
    PrintProblems(Source);
    return EXIT_UNREADABLE;
  }
  if (!Options.WriteDirectory.empty()) {
    PrintProblems(Source);
    std::vector<std::string> Problems;
    size_t Written = 0;
    bool Usable = bootvars::WriteEfivarfs(Options.WriteDirectory, Source.Variables, &Problems, &Written);
    for (const std::string &Problem : Problems) {
      std::fprintf(stderr, "bootvars: %s\n", Problem.c_str());
    }
    std::printf("%zu of %zu variables written to %s\n", Written, Source.Variables.size(),
                Options.WriteDirectory.c_str());
    return Usable ? EXIT_READ : EXIT_UNREADABLE;
  }
  std::string Output;
  {
    bootvars::HOST_FIRMWARE Firmware(Source.Variables);
    bootvars::REPORT_VALUE Report = bootvars::BuildMachineReport(bootvars::DescribeSource(Source));
    Output = Options.Json ? bootvars::ReportToJson(Report) : bootvars::ReportToText(Report);
  }
  std::fwrite(Output.data(), 1, Output.size(), stdout);
  return EXIT_READ;
}
