/** @file
  The platform configuration database behind the EDK2 PCD protocol (tokens
  by number) and the PI PCD protocol (tokens by space GUID and number). The
  values survive resets, as the test configured them; every Set the driver
  makes is recorded, and so is every read of a token nobody configured.
  A token of a token space that nobody configured is not in the database:
  as on real firmware, whose PCD driver asserts on it, reading or setting
  it is a simulator error; GetNextToken tells which tokens a space holds.
**/
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/Common.h"
#include "platform/protocols/Pcd.h"

namespace sim {

struct PcdSet {
  std::optional<EFI_GUID> Space;  // empty for the EDK2 protocol's numbered tokens
  UINTN Token = 0;
  uint64_t Value = 0;
  std::string Width;  // "Bool", "8", "16", "32", "64"
};

class PcdDatabase {
 public:
  // The EDK2 protocol's numbered tokens.
  void SetBool(UINTN Token, bool Value) { Numbered_[Token] = Value ? 1 : 0; }
  void SetNumber(UINTN Token, uint64_t Value) { Numbered_[Token] = Value; }
  std::optional<uint64_t> Get(UINTN Token) const;
  bool GetBool(UINTN Token) const { return Get(Token).value_or(0) != 0; }
  // Tokens of a token space, for the PI protocol and the EDK2 *Ex members.
  void SetBoolEx(const EFI_GUID &Space, UINTN Token, bool Value) { Spaced_[{Space, Token}] = Value ? 1 : 0; }
  void SetNumberEx(const EFI_GUID &Space, UINTN Token, uint64_t Value) { Spaced_[{Space, Token}] = Value; }
  std::optional<uint64_t> GetEx(const EFI_GUID &Space, UINTN Token) const;
  bool GetBoolEx(const EFI_GUID &Space, UINTN Token) const { return GetEx(Space, Token).value_or(0) != 0; }

  const std::vector<PcdSet> &Sets() const { return Sets_; }
  // Reads of tokens the test never configured, as "Token" or "Guid:Token".
  const std::vector<std::string> &UnknownReads() const { return UnknownReads_; }

  PCD_PROTOCOL *Edk2Protocol();
  EFI_PCD_PROTOCOL *PiProtocol();

  // Used by the protocol members.
  uint64_t Read(const EFI_GUID *Space, UINTN Token, const char *Member);
  EFI_STATUS Write(const EFI_GUID *Space, UINTN Token, uint64_t Value, const char *Width);
  // The token after *Token (0: the first) of Space, 0 after the last;
  // EFI_NOT_FOUND for a space or token the database does not hold.
  EFI_STATUS NextToken(const EFI_GUID *Space, UINTN *Token) const;

 private:
  struct SpacedKey {
    EFI_GUID Space;
    UINTN Token;
    bool operator<(const SpacedKey &Other) const;
  };
  std::map<UINTN, uint64_t> Numbered_;
  std::map<SpacedKey, uint64_t> Spaced_;
  std::vector<PcdSet> Sets_;
  std::vector<std::string> UnknownReads_;
};

}  // namespace sim
