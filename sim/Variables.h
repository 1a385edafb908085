/** @file
  The variable store behind GetVariable, SetVariable, GetNextVariableName
  and QueryVariableInfo, with the rules of the UEFI specification: the
  buffer-too-small size protocol, deletion by size 0 or by no access
  attributes, refusal to rewrite a variable with other attributes, append
  writes, and separate capacities for non-volatile and volatile storage.
  Non-volatile variables survive a reset; volatile ones do not. Tests read
  and write the store directly, inject SetVariable failures and count the
  writes that reach flash.
**/
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/Common.h"

namespace sim {

struct Variable {
  std::u16string Name;
  EFI_GUID Guid{};
  UINT32 Attributes = 0;
  Bytes Data;
};

// A failure FailSet or FailGet arranged.
struct SetVariableFailure {
  std::u16string Name;
  std::optional<EFI_GUID> Guid;  // any GUID when empty
  EFI_STATUS Status = EFI_DEVICE_ERROR;
  int Remaining = -1;            // failures left, -1 for every call
};

class VariableStore {
 public:
  // --- the services, as the runtime services table calls them ---
  EFI_STATUS Get(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, VOID *Data);
  EFI_STATUS GetNextName(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid) const;
  EFI_STATUS Set(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize, const VOID *Data);
  EFI_STATUS QueryInfo(UINT32 Attributes, UINT64 *MaximumStorage, UINT64 *Remaining, UINT64 *MaximumSize) const;

  // --- direct access for tests and stand-ins (no rules, no counting) ---
  void Put(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, Bytes Data);
  std::optional<Variable> Find(const std::u16string &Name, const EFI_GUID &Guid) const;
  bool Exists(const std::u16string &Name, const EFI_GUID &Guid) const { return Find(Name, Guid).has_value(); }
  void Remove(const std::u16string &Name, const EFI_GUID &Guid);
  // Every variable in creation order.
  const std::vector<Variable> &All() const { return Variables_; }

  // SetVariable of Name (under Guid, or any GUID) fails with Status, Count
  // times (every time when Count is -1), storing nothing.
  void FailSet(const std::u16string &Name, EFI_STATUS Status, int Count = -1,
               std::optional<EFI_GUID> Guid = std::nullopt);
  // GetVariable of Name fails the same way, reading nothing: a store that
  // cannot read the variable now.
  void FailGet(const std::u16string &Name, EFI_STATUS Status, int Count = -1,
               std::optional<EFI_GUID> Guid = std::nullopt);
  // Writes that reached non-volatile storage (creations, updates and
  // deletions of non-volatile variables), in total and by name.
  uint64_t NonVolatileWrites() const { return NvWrites_; }
  uint64_t NonVolatileWritesOf(const std::u16string &Name) const;

  void SetCapacity(UINT64 NonVolatileBytes, UINT64 VolatileBytes, UINT64 MaximumVariableSize);
  // A reset: volatile variables are lost.
  void DropVolatile();

 private:
  std::vector<Variable>::iterator Lookup(std::u16string_view Name, const EFI_GUID &Guid);
  std::vector<Variable>::const_iterator Lookup(std::u16string_view Name, const EFI_GUID &Guid) const;
  static std::optional<EFI_STATUS> InjectedFailure(std::vector<SetVariableFailure> &Failures,
                                                   std::u16string_view Name, const EFI_GUID &Guid);
  UINT64 Used(bool NonVolatile) const;
  void CountWrite(const Variable &Var);

  std::vector<Variable> Variables_;
  std::vector<SetVariableFailure> Failures_;
  std::vector<SetVariableFailure> GetFailures_;
  uint64_t NvWrites_ = 0;
  std::map<std::u16string, uint64_t> NvWritesByName_;
  UINT64 NvCapacity_ = 128 * 1024;
  UINT64 VolatileCapacity_ = 64 * 1024;
  UINT64 MaxVariableSize_ = 32 * 1024;
};

}  // namespace sim
