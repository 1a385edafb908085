/** @file
  The variable store and its UEFI rules.
**/
#include "sim/Variables.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Bytes a variable takes in storage besides its name and data, roughly the
// header a real variable store writes before each variable.
constexpr UINT64 VARIABLE_HEADER_SIZE = 60;
// Set treats a call with neither of these bits as a deletion, unless it appends.
constexpr UINT32 ACCESS_ATTRIBUTES = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// Set and QueryInfo refuse a call that has a bit outside this mask.
constexpr UINT32 KNOWN_ATTRIBUTES = EFI_VARIABLE_NON_VOLATILE | ACCESS_ATTRIBUTES |
                                    EFI_VARIABLE_HARDWARE_ERROR_RECORD |
                                    EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                    EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_APPEND_WRITE;

// NameLength excludes the terminator, which is added here. "BootOrder" with 4 data bytes takes 60
// + 20 + 4 = 84.
UINT64 StorageSize(size_t NameLength, size_t DataSize) {
  return VARIABLE_HEADER_SIZE + (NameLength + 1) * sizeof(CHAR16) + DataSize;
}

}  // namespace

// Name and GUID together identify a variable. The result is invalidated when Variables_ grows or
// shrinks.
std::vector<Variable>::iterator VariableStore::Lookup(std::u16string_view Name, const EFI_GUID &Guid) {
  return std::find_if(Variables_.begin(), Variables_.end(),
                      [&](const Variable &Var) { return Var.Name == Name && Var.Guid == Guid; });
}

std::vector<Variable>::const_iterator VariableStore::Lookup(std::u16string_view Name, const EFI_GUID &Guid) const {
  return std::find_if(Variables_.begin(), Variables_.end(),
                      [&](const Variable &Var) { return Var.Name == Name && Var.Guid == Guid; });
}

EFI_STATUS VariableStore::Get(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                              VOID *Data) {
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr || Name[0] == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Comes before the lookup, so a failure can also be injected for a variable that does not exist.
  if (auto Failure = InjectedFailure(GetFailures_, std::u16string_view(Name), *Guid)) {
    return *Failure;
  }
  auto Found = Lookup(Name, *Guid);
  if (Found == Variables_.end()) {
    return EFI_NOT_FOUND;
  }
  // The attributes come back with EFI_BUFFER_TOO_SMALL too, as UEFI 2.7 and
  // later firmware does.
  if (Attributes != nullptr) {
    *Attributes = Found->Attributes;
  }
  // Serves the usual size query: asking for a 4-byte variable with *DataSize 0 returns 4 and
  // EFI_BUFFER_TOO_SMALL, even if Data is null.
  if (*DataSize < Found->Data.size()) {
    *DataSize = Found->Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr && !Found->Data.empty()) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Found->Data.empty()) {
    std::memcpy(Data, Found->Data.data(), Found->Data.size());
  }
  *DataSize = Found->Data.size();
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::GetNextName(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid) const {
  if (NameSize == nullptr || Name == nullptr || Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The name given must end within the buffer the caller described.
  size_t Capacity = *NameSize / sizeof(CHAR16);
  size_t Length = 0;
  while (Length < Capacity && Name[Length] != 0) {
    Length++;
  }
  // No terminator was found in the buffer. With 4 bytes there is room for 2 characters, so "A"
  // passes and an unterminated "AB" is refused; so is a size of 0.
  if (Length == Capacity) {
    return EFI_INVALID_PARAMETER;
  }
  auto Next = Variables_.begin();
  // An empty name starts the walk at the first variable. Otherwise the given one must still exist,
  // so deleting it between two calls ends the walk with EFI_INVALID_PARAMETER.
  if (Length != 0) {
    auto Current = Lookup(std::u16string_view(Name, Length), *Guid);
    if (Current == Variables_.end()) {
      return EFI_INVALID_PARAMETER;
    }
    Next = Current + 1;
  }
  if (Next == Variables_.end()) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = (Next->Name.size() + 1) * sizeof(CHAR16);
  // Name and Guid stay untouched here, so the caller can retry from the same position with a
  // larger buffer.
  if (*NameSize < Needed) {
    *NameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Name, Next->Name.c_str(), Needed);
  *Guid = Next->Guid;
  *NameSize = Needed;
  return EFI_SUCCESS;
}

// Returns the status of the first usable entry in the order they were added. A positive Remaining
// counts down, 0 is used up and is skipped so that a later entry can take over, and a negative one
// never runs out. An entry without a GUID matches the name under any GUID.
std::optional<EFI_STATUS> VariableStore::InjectedFailure(std::vector<SetVariableFailure> &Failures,
                                                        std::u16string_view Name, const EFI_GUID &Guid) {
  for (SetVariableFailure &Failure : Failures) {
    bool Matches = Failure.Name == Name && (!Failure.Guid || *Failure.Guid == Guid);
    if (!Matches || Failure.Remaining == 0) {
      continue;
    }
    if (Failure.Remaining > 0) {
      Failure.Remaining--;
    }
    return Failure.Status;
  }
  return std::nullopt;
}

EFI_STATUS VariableStore::Set(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize,
                              const VOID *Data) {
  if (Name == nullptr || Name[0] == 0 || Guid == nullptr || (DataSize != 0 && Data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & ~KNOWN_ATTRIBUTES) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Runtime access without boot-services access is not a valid combination.
  if ((Attributes & ACCESS_ATTRIBUTES) == EFI_VARIABLE_RUNTIME_ACCESS) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & (EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS)) !=
      0) {
    return EFI_UNSUPPORTED;
  }
  std::u16string_view Key(Name);
  // Checked after the parameters, so a malformed call gets its ordinary error and does not use up
  // an injected failure.
  if (auto Failure = InjectedFailure(Failures_, Key, *Guid)) {
    return *Failure;
  }
  bool Append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  // Append describes the operation, not the variable. If it were kept, the comparison with the
  // stored attributes below would refuse appends.
  UINT32 Stored = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  auto Found = Lookup(Key, *Guid);
  // An existing variable keeps its attributes; only a deletion by no access
  // attributes may name other ones.
  if (Found != Variables_.end() && (Attributes & ACCESS_ATTRIBUTES) != 0 && Stored != Found->Attributes) {
    return EFI_INVALID_PARAMETER;
  }
  bool Delete = !Append && (DataSize == 0 || (Attributes & ACCESS_ATTRIBUTES) == 0);
  if (Delete) {
    if (Found == Variables_.end()) {
      return EFI_NOT_FOUND;
    }
    // Must come before the erase, which destroys the element Found refers to. Deleting a
    // non-volatile variable counts as a write.
    CountWrite(*Found);
    Variables_.erase(Found);
    return EFI_SUCCESS;
  }
  // Appending nothing succeeds without creating a variable or counting a write.
  if (Append && DataSize == 0) {
    return EFI_SUCCESS;
  }
  auto *Bytes8 = static_cast<const uint8_t *>(Data);
  size_t OldSize = Found == Variables_.end() ? 0 : Found->Data.size();
  size_t NewSize = Append ? OldSize + DataSize : DataSize;
  if (StorageSize(Key.size(), NewSize) > MaxVariableSize_) {
    return EFI_INVALID_PARAMETER;
  }
  bool NonVolatile = (Stored & EFI_VARIABLE_NON_VOLATILE) != 0;
  UINT64 Capacity = NonVolatile ? NvCapacity_ : VolatileCapacity_;
  UINT64 OldStorage = Found == Variables_.end() ? 0 : StorageSize(Key.size(), OldSize);
  // The variable's old storage is taken out first, since it is being replaced. With 164 bytes
  // used, 84 of them by this variable, a new size of 90 needs 170 in total, not 254.
  if (Used(NonVolatile) - OldStorage + StorageSize(Key.size(), NewSize) > Capacity) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Found == Variables_.end()) {
    Variables_.push_back({std::u16string(Key), *Guid, Stored, {}});
    // Adding to the vector may move its elements, so Found has to be set again.
    Found = Variables_.end() - 1;
  }
  // Replacing empties the old data first, so the insert below serves new, replaced and appended
  // variables alike.
  if (!Append) {
    Found->Data.clear();
  }
  Found->Data.insert(Found->Data.end(), Bytes8, Bytes8 + DataSize);
  CountWrite(*Found);
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::QueryInfo(UINT32 Attributes, UINT64 *MaximumStorage, UINT64 *Remaining,
                                    UINT64 *MaximumSize) const {
  if (MaximumStorage == nullptr || Remaining == nullptr || MaximumSize == nullptr ||
      (Attributes & ACCESS_ATTRIBUTES) == 0 || (Attributes & ~KNOWN_ATTRIBUTES) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & ACCESS_ATTRIBUTES) == EFI_VARIABLE_RUNTIME_ACCESS) {
    return EFI_INVALID_PARAMETER;
  }
  // Volatile and non-volatile variables have separate capacities, and this bit selects which one
  // is reported.
  bool NonVolatile = (Attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
  *MaximumStorage = NonVolatile ? NvCapacity_ : VolatileCapacity_;
  *Remaining = *MaximumStorage - Used(NonVolatile);
  *MaximumSize = MaxVariableSize_ - VARIABLE_HEADER_SIZE;
  return EFI_SUCCESS;
}

// Summed afresh on each call, so there is no running total to keep in step with the changes to
// Variables_.
UINT64 VariableStore::Used(bool NonVolatile) const {
  UINT64 Total = 0;
  for (const Variable &Var : Variables_) {
    if (((Var.Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) == NonVolatile) {
      Total += StorageSize(Var.Name.size(), Var.Data.size());
    }
  }
  return Total;
}

// Volatile variables are not counted. The per-name counter ignores the GUID, so variables of the
// same name share it.
void VariableStore::CountWrite(const Variable &Var) {
  if ((Var.Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) {
    NvWrites_++;
    NvWritesByName_[Var.Name]++;
  }
}

// Stores directly, without the attribute, capacity and injected failure checks of Set, and without
// counting a write.
void VariableStore::Put(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, Bytes Data) {
  auto Found = Lookup(Name, Guid);
  if (Found == Variables_.end()) {
    Variables_.push_back({Name, Guid, Attributes, std::move(Data)});
    return;
  }
  Found->Attributes = Attributes;
  Found->Data = std::move(Data);
}

// Returns a copy, which later changes to the store do not affect.
std::optional<Variable> VariableStore::Find(const std::u16string &Name, const EFI_GUID &Guid) const {
  auto Found = Lookup(Name, Guid);
  if (Found == Variables_.end()) {
    return std::nullopt;
  }
  return *Found;
}

void VariableStore::Remove(const std::u16string &Name, const EFI_GUID &Guid) {
  auto Found = Lookup(Name, Guid);
  if (Found != Variables_.end()) {
    Variables_.erase(Found);
  }
}

// Count becomes the entry's Remaining: 2 fails the next two matching reads, and a negative value
// fails them all.
void VariableStore::FailGet(const std::u16string &Name, EFI_STATUS Status, int Count, std::optional<EFI_GUID> Guid) {
  GetFailures_.push_back({Name, Guid, Status, Count});
}

void VariableStore::FailSet(const std::u16string &Name, EFI_STATUS Status, int Count, std::optional<EFI_GUID> Guid) {
  Failures_.push_back({Name, Guid, Status, Count});
}

uint64_t VariableStore::NonVolatileWritesOf(const std::u16string &Name) const {
  auto Found = NvWritesByName_.find(Name);
  return Found == NvWritesByName_.end() ? 0 : Found->second;
}

// The new limits apply to later calls; variables already stored are not removed to fit them.
void VariableStore::SetCapacity(UINT64 NonVolatileBytes, UINT64 VolatileBytes, UINT64 MaximumVariableSize) {
  NvCapacity_ = NonVolatileBytes;
  VolatileCapacity_ = VolatileBytes;
  MaxVariableSize_ = MaximumVariableSize;
}

// Leaves what survives a reset under UEFI. The write counters are kept.
void VariableStore::DropVolatile() {
  std::erase_if(Variables_, [](const Variable &Var) { return (Var.Attributes & EFI_VARIABLE_NON_VOLATILE) == 0; });
}

}  // namespace sim
