/** @file
  The two PCD protocols over the simulator's token maps. Each member finds
  the database through the current machine, as the protocols take no
  interface pointer.
**/
#include "sim/Pcd.h"

#include <algorithm>
#include <cstring>

#include <cstring>

#include "sim/Machine.h"

namespace sim {

// Keeps PCD values as 64-bit numbers in two maps, one keyed by token and one by space GUID plus
// token, and serves both PCD protocols from them. The members in the protocol tables are thin
// wrappers that look up the current machine's database at each call. Value reads go through Read
// and value sets through Write; both put the call in the trace first, then pick the numbered map
// when Space is null. The key order compares GUID bytes before tokens, so it only has to be
// consistent, not meaningful.
bool PcdDatabase::SpacedKey::operator<(const SpacedKey &Other) const {
  int Order = std::memcmp(&Space, &Other.Space, sizeof Space);
  return Order != 0 ? Order < 0 : Token < Other.Token;
}

std::optional<uint64_t> PcdDatabase::Get(UINTN Token) const {
  auto Found = Numbered_.find(Token);
  return Found == Numbered_.end() ? std::nullopt : std::optional<uint64_t>(Found->second);
}

std::optional<uint64_t> PcdDatabase::GetEx(const EFI_GUID &Space, UINTN Token) const {
  auto Found = Spaced_.find({Space, Token});
  return Found == Spaced_.end() ? std::nullopt : std::optional<uint64_t>(Found->second);
}

uint64_t PcdDatabase::Read(const EFI_GUID *Space, UINTN Token, const char *Member) {
  // The same text goes to the trace, the unknown-read list and the failure message: token 7 alone
  // gives "7", in a space the GUID text, a colon and 7.
  std::string Key = (Space == nullptr ? "" : GuidText(*Space) + ":") + std::to_string(Token);
  Machine::Current().Record(std::string("Pcd.") + Member, Key);
  std::optional<uint64_t> Value = Space == nullptr ? Get(Token) : GetEx(*Space, Token);
  if (!Value) {
    // An unknown numbered token is only noted here and reads as 0; one in a space also fails the
    // test, yet the caller still gets 0 and runs on.
    UnknownReads_.push_back(Key);
    if (Space != nullptr) {
      // The PCD driver of real firmware (OVMF's) asserts on a token of a
      // space its database does not hold and reads a table it has not got.
      Machine::Current().Fail("PCD " + std::string(Member) + " of " + Key + ": no such token in the database");
    }
  }
  return Value.value_or(0);
}

EFI_STATUS PcdDatabase::NextToken(const EFI_GUID *Space, UINTN *Token) const {
  if (Space == nullptr || Token == nullptr) {
    return EFI_UNSUPPORTED;
  }
  std::vector<UINTN> Tokens;
  for (const auto &[Key, Value] : Spaced_) {
    if (std::memcmp(&Key.Space, Space, sizeof(EFI_GUID)) == 0) {
      Tokens.push_back(Key.Token);
    }
  }
  std::sort(Tokens.begin(), Tokens.end());
  // An empty space must be turned away before front() is called on the list.
  if (Tokens.empty()) {
    return EFI_NOT_FOUND;
  }
  if (*Token == 0) {
    *Token = Tokens.front();
    return EFI_SUCCESS;
  }
  // With tokens 3, 5 and 9, an input of 3 gives 5 and 9 gives 0, which ends the walk. An input of
  // 4 is not found and leaves the caller's token as it was.
  auto Found = std::find(Tokens.begin(), Tokens.end(), *Token);
  if (Found == Tokens.end()) {
    return EFI_NOT_FOUND;
  }
  *Token = std::next(Found) == Tokens.end() ? 0 : *std::next(Found);
  return EFI_SUCCESS;
}

EFI_STATUS PcdDatabase::Write(const EFI_GUID *Space, UINTN Token, uint64_t Value, const char *Width) {
  std::string Key = (Space == nullptr ? "" : GuidText(*Space) + ":") + std::to_string(Token);
  Machine::Current().Record(std::string("Pcd.Set") + Width, Key + "=" + std::to_string(Value));
  PcdSet Set;
  // This test comes before any change, so a refused set leaves neither a value nor an entry in
  // Sets_, only the trace line and the failure. Numbered tokens skip it and are created by their
  // first set.
  if (Space != nullptr && !GetEx(*Space, Token)) {
    Machine::Current().Fail("PCD Set of " + Key + ": no such token in the database");
    return EFI_NOT_FOUND;
  }
  if (Space != nullptr) {
    Set.Space = *Space;
    Spaced_[{*Space, Token}] = Value;
  } else {
    Numbered_[Token] = Value;
  }
  Set.Token = Token;
  Set.Value = Value;
  Set.Width = Width;
  Sets_.push_back(Set);
  return EFI_SUCCESS;
}

namespace {

PcdDatabase &Db() { return Machine::Current().Pcd(); }

// EDK2 protocol: numbered tokens, and *Ex members with a token space.
VOID EFIAPI SetSku(UINTN) {}
// The narrow getters keep only the low bits of the stored value: 0x1FF read as UINT8 gives 0xFF.
template <typename T>
T EFIAPI GetNumbered(UINTN Token) {
  return static_cast<T>(Db().Read(nullptr, Token, "Get"));
}
template <typename T>
T EFIAPI GetSpaced(const EFI_GUID *Space, UINTN Token) {
  return static_cast<T>(Db().Read(Space, Token, "GetEx"));
}
// Comparing all 64 bits keeps a value such as 0x100 TRUE, where a cast to the one-byte BOOLEAN
// would make it 0.
BOOLEAN EFIAPI GetBoolNumbered(UINTN Token) { return Db().Read(nullptr, Token, "GetBool") != 0; }
BOOLEAN EFIAPI GetBoolSpaced(const EFI_GUID *Space, UINTN Token) { return Db().Read(Space, Token, "GetBool") != 0; }
// Values are plain numbers with no buffer behind them, so the pointer is null even for a known
// token; Read is called for its trace entry and unknown-token check.
VOID *EFIAPI GetPtrNumbered(UINTN Token) {
  Db().Read(nullptr, Token, "GetPtr");
  return nullptr;
}
VOID *EFIAPI GetPtrSpaced(const EFI_GUID *Space, UINTN Token) {
  Db().Read(Space, Token, "GetPtr");
  return nullptr;
}
// Reports 8 for any token present, whatever width it was set with, and 0 for an absent one. It
// asks Get directly, so a size query leaves no trace entry or unknown read.
UINTN EFIAPI GetSizeNumbered(UINTN Token) { return Db().Get(Token) ? sizeof(uint64_t) : 0; }
UINTN EFIAPI GetSizeSpaced(const EFI_GUID *Space, UINTN Token) {
  return Space != nullptr && Db().GetEx(*Space, Token) ? sizeof(uint64_t) : 0;
}
template <typename T>
EFI_STATUS EFIAPI SetNumbered(UINTN Token, T Value) {
  // The width label comes from the size of T, so a UINT16 set is recorded as "16".
  return Db().Write(nullptr, Token, Value, sizeof(T) == 1 ? "8" : sizeof(T) == 2 ? "16" : sizeof(T) == 4 ? "32" : "64");
}
template <typename T>
EFI_STATUS EFIAPI SetSpaced(const EFI_GUID *Space, UINTN Token, T Value) {
  return Db().Write(Space, Token, Value, sizeof(T) == 1 ? "8" : sizeof(T) == 2 ? "16" : sizeof(T) == 4 ? "32" : "64");
}
// Any nonzero BOOLEAN is stored and recorded as 1.
EFI_STATUS EFIAPI SetBoolNumbered(UINTN Token, BOOLEAN Value) { return Db().Write(nullptr, Token, Value != 0, "Bool"); }
EFI_STATUS EFIAPI SetBoolSpaced(const EFI_GUID *Space, UINTN Token, BOOLEAN Value) {
  return Db().Write(Space, Token, Value != 0, "Bool");
}
EFI_STATUS EFIAPI SetPtrNumbered(UINTN, UINTN *, VOID *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetPtrSpaced(const EFI_GUID *, UINTN, UINTN *, VOID *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI Callback(const EFI_GUID *, UINTN, PCD_CALLBACK) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI NextToken(const EFI_GUID *Space, UINTN *Token) {
  Machine::Current().Record("Pcd.GetNextToken", Space == nullptr ? "" : GuidText(*Space));
  return Db().NextToken(Space, Token);
}
EFI_STATUS EFIAPI NextTokenSpace(const EFI_GUID **) { return EFI_UNSUPPORTED; }

// The initialisers are positional, so their order must follow the members of PCD_PROTOCOL:
// numbered getters, spaced getters, then the setters in the same two groups.
constinit PCD_PROTOCOL Edk2Table = {
    &SetSku,
    &GetNumbered<UINT8>,
    &GetNumbered<UINT16>,
    &GetNumbered<UINT32>,
    &GetNumbered<UINT64>,
    &GetPtrNumbered,
    &GetBoolNumbered,
    &GetSizeNumbered,
    &GetSpaced<UINT8>,
    &GetSpaced<UINT16>,
    &GetSpaced<UINT32>,
    &GetSpaced<UINT64>,
    &GetPtrSpaced,
    &GetBoolSpaced,
    &GetSizeSpaced,
    &SetNumbered<UINT8>,
    &SetNumbered<UINT16>,
    &SetNumbered<UINT32>,
    &SetNumbered<UINT64>,
    &SetPtrNumbered,
    &SetBoolNumbered,
    &SetSpaced<UINT8>,
    &SetSpaced<UINT16>,
    &SetSpaced<UINT32>,
    &SetSpaced<UINT64>,
    &SetPtrSpaced,
    &SetBoolSpaced,
    &Callback,
    &Callback,
    &NextToken,
    &NextTokenSpace,
};

// This protocol has no numbered members, so its slots reuse the functions that take a space; both
// protocols therefore see the same spaced values.
constinit EFI_PCD_PROTOCOL PiTable = {
    &SetSku,           &GetSpaced<UINT8>,  &GetSpaced<UINT16>, &GetSpaced<UINT32>, &GetSpaced<UINT64>,
    &GetPtrSpaced,     &GetBoolSpaced,     &GetSizeSpaced,     &SetSpaced<UINT8>,  &SetSpaced<UINT16>,
    &SetSpaced<UINT32>, &SetSpaced<UINT64>, &SetPtrSpaced,      &SetBoolSpaced,     &Callback,
    &Callback,         &NextToken,         &NextTokenSpace,
};

}  // namespace

PCD_PROTOCOL *PcdDatabase::Edk2Protocol() { return &Edk2Table; }
EFI_PCD_PROTOCOL *PcdDatabase::PiProtocol() { return &PiTable; }

}  // namespace sim
