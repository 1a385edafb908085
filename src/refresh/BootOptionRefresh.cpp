/** @file
  The boot option refresh and its passes, in their order: restore absent
  managed options, load the stored options, mark the enumerated devices,
  reconcile, force managed options active, rename, add, and last the legacy
  option refresh. The order matters: restored options are loaded with the
  rest, merges happen before the renames see the options, and the add pass
  comes last so that merged or restored devices are not added again.
**/
#include "refresh/BootOptionRefresh.h"

#include "bootmodel/BootOrder.h"
#include "bootmodel/OptionKinds.h"
#include "core/DriverState.h"
#include "discovery/BootDeviceEnumeration.h"
#include "discovery/DescriptionText.h"
#include "me/MeInterfaces.h"
#include "paths/ShortFormExpansion.h"
#include "platform/PathComparison.h"
#include "platform/PathNodes.h"
#include "refresh/OptionDevices.h"
#include "refresh/OptionReconcile.h"


static BOOLEAN CarriesEnumeratedGuid(const BOOT_ENTRY &Entry) {
  return Entry.OptionalDataLength == sizeof(EFI_GUID) && Entry.OptionalData != nullptr &&
         CompareGuid(reinterpret_cast<const EFI_GUID *>(Entry.OptionalData), &gEnumeratedOptionGuid);
}

// Every enumerated entry carries the mark of an automatically created
// option, so that it compares equal to the options made from it earlier.
static VOID MarkEnumerated(BOOT_ENTRY_ARRAY &Enumerated) {
  for (UINTN Index = 0; Index < Enumerated.Count; Index++) {
    BOOT_ENTRY &Entry = Enumerated.Entries[Index];
    Entry.OptionalData = static_cast<UINT8 *>(AllocateCopyPool(sizeof(EFI_GUID), &gEnumeratedOptionGuid));
    Entry.OptionalDataLength = Entry.OptionalData != nullptr ? sizeof(EFI_GUID) : 0;
  }
}

// Options the reconcile pass looks at: short-form disk options and
// automatically created ones, neither reserved nor legacy.
static BOOLEAN IsReconcileCandidate(const BOOT_ENTRY &Entry) {
  if (IsReservedDescription(&Entry) || IsLegacyOption(&Entry)) {
    return FALSE;
  }
  return IsShortFormDiskOption(&Entry) || CarriesEnumeratedGuid(Entry);
}

// The loaded options list the BootNext option twice (first, and at its
// place in BootOrder): each stored option is decided once, at its first
// appearance.
static BOOLEAN AppearsEarlier(const BOOT_ENTRY_ARRAY &Existing, UINTN Index) {
  for (UINTN Earlier = 0; Earlier < Index; Earlier++) {
    if (Existing.Entries[Earlier].Number == Existing.Entries[Index].Number) {
      return TRUE;
    }
  }
  return FALSE;
}

// An option whose device could not be looked for for lack of memory ends
// the pass: nothing more is merged, restored or deleted this time.
static VOID ReconcilePass(BOOT_ENTRY_ARRAY &Existing, BOOT_ENTRY_ARRAY &Enumerated, SHORT_FORM_LOOKUP &Lookup) {
  for (UINTN Index = 0; Index < Existing.Count; Index++) {
    const BOOT_ENTRY &Option = Existing.Entries[Index];
    if (!IsReconcileCandidate(Option) || AppearsEarlier(Existing, Index)) {
      continue;
    }
    RECONCILE_RESULT Result =
        ReconcileOption(Existing.Entries, Existing.Count, Index, Enumerated.Entries, &Enumerated.Count, Lookup);
    if (Result == RECONCILE_OUT_OF_RESOURCES) {
      return;
    }
    if (Result == RECONCILE_HANDLED) {
      continue;
    }
    // No device present for an unmanaged option: it leaves BootOrder, its
    // Boot#### stays.
    if (FindBootEntry(&Option, Enumerated.Entries, Enumerated.Count, TRUE) < 0 &&
        (Option.PlatformFlags & BOOT_FLAG_MANAGED) == 0 && Option.Number <= 0xFFFF) {
      RemoveOptionNumber(BOOT_ORDER_NAME, static_cast<UINT16>(Option.Number));
    }
  }
}

static VOID ForceManagedActive(BOOT_ENTRY_ARRAY &Existing) {
  for (UINTN Index = 0; Index < Existing.Count; Index++) {
    if ((Existing.Entries[Index].PlatformFlags & BOOT_FLAG_MANAGED) != 0) {
      Existing.Entries[Index].Attributes = LOAD_OPTION_ACTIVE;
    }
  }
}

static BOOLEAN SameOptionalData(const BOOT_ENTRY &First, const BOOT_ENTRY &Second) {
  return First.OptionalDataLength == Second.OptionalDataLength &&
         (First.OptionalDataLength == 0 ||
          (First.OptionalData != nullptr && Second.OptionalData != nullptr &&
           CompareMem(First.OptionalData, Second.OptionalData, First.OptionalDataLength) == 0));
}

// A managed, unpinned option of Device's class and kind, with the same
// path, optional data and attributes, whose description is out of date.
static BOOLEAN IsRenameCandidate(const BOOT_ENTRY &Option, const BOOT_ENTRY &Device) {
  UINT32 Flags = Option.PlatformFlags;
  if (IsReservedDescription(&Option) || (Flags & BOOT_FLAG_MANAGED) == 0 || (Flags & BOOT_FLAG_PINNED) != 0) {
    return FALSE;
  }
  if ((Flags & BOOT_FLAG_DEVICE_CLASS_MASK) != (Device.PlatformFlags & BOOT_FLAG_DEVICE_CLASS_MASK) ||
      Option.Kind != Device.Kind || Option.Description == nullptr || Device.Description == nullptr ||
      StrCmp(Option.Description, Device.Description) == 0) {
    return FALSE;
  }
  return PathBeginsWithPath(Option.DevicePath, Device.DevicePath) && SameOptionalData(Option, Device) &&
         Option.Attributes == Device.Attributes;
}

static VOID RenameOption(BOOT_ENTRY &Option, const BOOT_ENTRY &Device) {
  CHAR16 *Description = CopyText(Device.Description);
  if (Description == nullptr) {
    return;
  }
  FreePool(Option.Description);
  Option.Description = Description;
  if (Option.Number <= 0xFFFF) {
    WriteBootEntry(&Option);
  }
}

static VOID RenamePass(BOOT_ENTRY_ARRAY &Existing, const BOOT_ENTRY_ARRAY &Enumerated) {
  for (UINTN Device = 0; Device < Enumerated.Count; Device++) {
    for (UINTN Index = 0; Index < Existing.Count; Index++) {
      if (IsRenameCandidate(Existing.Entries[Index], Enumerated.Entries[Device])) {
        RenameOption(Existing.Entries[Index], Enumerated.Entries[Device]);
        break;
      }
    }
  }
}

// The full path that Option names through the partitions the refresh
// knows (the cache and those its scans found), or null: only a short-form
// disk option expands.
static EFI_DEVICE_PATH_PROTOCOL *KnownPathOf(const BOOT_ENTRY &Option, SHORT_FORM_LOOKUP &Lookup) {
  if (!IsShortFormDiskOption(&Option)) {
    return nullptr;
  }
  DevicePathPtr ShortForm(DuplicateDevicePath(Option.DevicePath));
  EFI_DEVICE_PATH_PROTOCOL *Full = ShortForm.Get();
  Lookup.ExpandFromKnown(&Full);
  if (Full != nullptr) {
    ShortForm.Release();  // freed by the expansion
  }
  return Full;
}

// A device is covered when a stored option names a file on it: a short-form
// disk option whose partition lies on the device. Each option is expanded
// once, not once per device. The partitions the refresh found by its own
// scan count as well as the cached ones, so that a disk whose loader option
// exists is covered whether or not the cache, which holds 12, still has
// room for its partition.
static VOID AddPass(const BOOT_ENTRY_ARRAY &Existing, BOOT_ENTRY_ARRAY &Enumerated, SHORT_FORM_LOOKUP &Lookup) {
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL *> Known;
  if (Existing.Count != 0) {
    Known.Reset(static_cast<EFI_DEVICE_PATH_PROTOCOL **>(AllocateZeroPool(Existing.Count * sizeof(VOID *))));
    if (!Known) {
      return;
    }
  }
  UINTN Mark = gOutOfResourcesCount;
  for (UINTN Index = 0; Index < Existing.Count; Index++) {
    Known[Index] = KnownPathOf(Existing.Entries[Index], Lookup);
  }
  // A path that could not be expanded for lack of memory would leave its
  // device uncovered and bring a second option for it.
  for (UINTN Device = 0; Device < Enumerated.Count && !OutOfResourcesSince(Mark); Device++) {
    BOOT_ENTRY &Entry = Enumerated.Entries[Device];
    BOOLEAN Covered = FALSE;
    for (UINTN Index = 0; Index < Existing.Count && !Covered; Index++) {
      // An option with no known path (null) covers nothing.
      Covered = PathNodesContainedIn(Entry.DevicePath, Known[Index]);
    }
    if (!Covered && FindBootEntry(&Entry, Existing.Entries, Existing.Count, TRUE) < 0) {
      AddBootEntry(&Entry);
    }
  }
  for (UINTN Index = 0; Index < Existing.Count; Index++) {
    FreePool(Known[Index]);
  }
}

EFI_STATUS RefreshBootOptions() {
  VOID *Marker = nullptr;
  EFI_STATUS Status = LocateProtocolByGuid(gFullBootPathMarkerGuid, &Marker);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  {
    // A device left out of the enumeration for lack of memory would look
    // absent to every pass: the refresh then changes nothing.
    UINTN Mark = gOutOfResourcesCount;
    BOOT_ENTRY_ARRAY Enumerated;
    Enumerated.Entries = EnumerateBootDevices(&Enumerated.Count);
    if (OutOfResourcesSince(Mark)) {
      return EFI_OUT_OF_RESOURCES;
    }
    RestoreAbsentOptions(Enumerated.Entries, Enumerated.Count);
    BOOT_ENTRY_ARRAY Existing;
    Existing.Entries = LoadBootOptions(&Existing.Count);
    MarkEnumerated(Enumerated);
    // An option left unread, a device left unmarked or an option whose
    // device could not be looked for would be taken for missing by the
    // passes after: they do not run.
    if (OutOfResourcesSince(Mark)) {
      return EFI_OUT_OF_RESOURCES;
    }
    SHORT_FORM_LOOKUP Lookup;
    ReconcilePass(Existing, Enumerated, Lookup);
    if (OutOfResourcesSince(Mark)) {
      return EFI_OUT_OF_RESOURCES;
    }
    ForceManagedActive(Existing);
    RenamePass(Existing, Enumerated);
    AddPass(Existing, Enumerated, Lookup);
    Lookup.SaveLearned();
  }
  return gDriverState.LegacyOptionRefresh != nullptr ? gDriverState.LegacyOptionRefresh() : EFI_SUCCESS;
}
