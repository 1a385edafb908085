/** @file
  Pairing stored options with the devices present: restoring managed
  options whose device has gone, merging a short-form disk option with the
  automatically created option of its disk, and restoring or deleting a
  short-form option whose disk is gone.
**/
#include "bootmodel/BootEntry.h"
#include "bootmodel/BootOrder.h"
#include "bootmodel/OptionBackups.h"
#include "bootmodel/OptionKinds.h"
#include "images/BootImage.h"
#include "paths/ShortFormExpansion.h"
#include "platform/PathComparison.h"
#include "platform/PathNodes.h"
#include "refresh/OptionDevices.h"
#include "refresh/OptionReconcile.h"

BOOLEAN IsShortFormDiskOption(const BOOT_ENTRY *Entry) {
  return PathStartsWith(Entry->DevicePath, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
}

BOOLEAN TakeEnumeratedMatch(const BOOT_ENTRY *Entry, BOOT_ENTRY *Enumerated, UINTN *Count) {
  if (Entry == nullptr || Enumerated == nullptr || Count == nullptr) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < *Count; Index++) {
    const BOOT_ENTRY &Candidate = Enumerated[Index];
    if (SameDescription(Candidate.Description, Entry->Description) &&
        PathBeginsWithPath(Entry->DevicePath, Candidate.DevicePath)) {
      RemoveEntryAt(Enumerated, *Count, Index);
      (*Count)--;
      return TRUE;
    }
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// Managed options whose device is absent.
// ---------------------------------------------------------------------------

static BOOLEAN DeviceIsEnumerated(const BOOT_ENTRY &Option, const BOOT_ENTRY *Enumerated, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Enumerated[Index].Kind == Option.Kind && SameDescription(Enumerated[Index].Description, Option.Description) &&
        PathBeginsWithPath(Enumerated[Index].DevicePath, Option.DevicePath)) {
      return TRUE;
    }
  }
  return FALSE;
}

static VOID RestoreAbsentOption(UINT16 Number, const BOOT_ENTRY *Enumerated, UINTN Count) {
  BOOT_ENTRY_OWNER Option;
  Option.Loaded = !EFI_ERROR(ReadBootOptionByNumber(Number, &Option.Entry));
  if (!Option.Loaded || IsLegacyOption(&Option.Entry)) {
    return;
  }
  UINT32 Flags = Option.Entry.PlatformFlags;
  if ((Flags & BOOT_FLAG_MANAGED) == 0 || (Flags & BOOT_FLAG_PINNED) != 0 ||
      DeviceIsEnumerated(Option.Entry, Enumerated, Count)) {
    return;
  }
  if ((Option.Entry.Attributes & LOAD_OPTION_ACTIVE) != 0) {
    RestoreOptionFromBackup(Number);
  } else {
    RemoveOptionNumber(BOOT_ORDER_NAME, Number);
  }
}

VOID RestoreAbsentOptions(const BOOT_ENTRY *Enumerated, UINTN Count) {
  if (Enumerated == nullptr) {
    return;
  }
  PoolPtr<UINT16> Order;
  UINTN Size = 0;
  if (EFI_ERROR(ReadVariableToPool(BOOT_ORDER_NAME, &gEfiGlobalVariableGuid, reinterpret_cast<VOID **>(Order.Out()),
                                   &Size))) {
    return;
  }
  // The numbers as read at the start: removals below rewrite BootOrder.
  for (UINTN Index = 0; Index < Size / sizeof(UINT16); Index++) {
    RestoreAbsentOption(Order[Index], Enumerated, Count);
  }
}

// ---------------------------------------------------------------------------
// Reconciling one stored option.
// ---------------------------------------------------------------------------

// The full path an option names now: its own path, or the expansion of its
// short form. Null when a short form names no partition present or nothing
// can be read from it.
static EFI_DEVICE_PATH_PROTOCOL *ResolvedPathOf(const BOOT_ENTRY &Option, SHORT_FORM_LOOKUP &Lookup) {
  EFI_DEVICE_PATH_PROTOCOL *Path = DuplicateDevicePath(Option.DevicePath);
  if (!IsShortFormDiskOption(&Option)) {
    return Path;
  }
  // A copy that could not be made expands to nothing, and reads nothing.
  Lookup.Expand(&Path);
  if (Path == nullptr) {
    return nullptr;
  }
  // Only a test that the partition holds the file: the image is dropped.
  EFI_DEVICE_PATH_PROTOCOL *Probe = DuplicateDevicePath(Path);
  UINTN Size = 0;
  VOID *Image = ReadBootImage(&Probe, &Size);
  FreePool(Probe);
  if (Image == nullptr) {
    FreePool(Path);
    return nullptr;
  }
  FreePool(Image);
  return Path;
}

// Index of the first enumerated device that Path lies on (its nodes are all
// in Path, the paths differ) and that is present; -1 when there is none.
static INTN FindPresentDevice(EFI_DEVICE_PATH_PROTOCOL *Path, const BOOT_ENTRY *Enumerated, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    const EFI_DEVICE_PATH_PROTOCOL *DevicePath = Enumerated[Index].DevicePath;
    if (DevicePathsEqual(DevicePath, Path) || !PathNodesContainedIn(DevicePath, Path)) {
      continue;
    }
    // Path holds the device's nodes, so it is well formed.
    if (IsDeviceOfPathPresent(Path)) {
      return static_cast<INTN>(Index);
    }
  }
  return -1;
}

// The option leaves BootOrder and its Boot#### goes.
static VOID DropOption(UINTN Number) {
  RemoveOptionNumber(BOOT_ORDER_NAME, static_cast<UINT16>(Number));
  DeleteBootOption(Number);
}

// One option survives for the device: the automatically created option K
// when it is managed, else X. Its Boot#### gets X's load option (Y) with
// the merged flag; the other option leaves BootOrder and its Boot#### goes;
// the backup under the survivor's number holds K's former image.
static VOID MergeOptions(const BOOT_ENTRY &X, const BOOT_ENTRY &K, BOOT_ENTRY *Y) {
  UINTN Survivor = X.Number;
  if ((K.PlatformFlags & BOOT_FLAG_MANAGED) != 0) {
    Survivor = K.Number;
    Y->PlatformFlags = K.PlatformFlags;
    Y->Signature = K.Signature;
    DropOption(X.Number);
    BackupBootOption(K.Number, K.Number);
  } else {
    BackupBootOption(K.Number, X.Number);
    DropOption(K.Number);
  }
  Y->PlatformFlags |= BOOT_FLAG_MERGED;
  Y->Number = Survivor;
}

static VOID MergeWithDevice(BOOT_ENTRY *Existing, UINTN ExistingCount, UINTN Index, BOOT_ENTRY *Enumerated,
                               UINTN *EnumeratedCount, UINTN Match) {
  const BOOT_ENTRY &X = Existing[Index];
  INTN Automatic = FindBootEntry(&Enumerated[Match], Existing, ExistingCount, FALSE);
  BOOT_ENTRY_OWNER Y;
  Y.Loaded = !EFI_ERROR(ReadBootOptionByNumber(X.Number, &Y.Entry));
  if (Automatic < 0) {
    return;
  }
  if (Y.Loaded) {
    MergeOptions(X, Existing[Automatic], &Y.Entry);
  }
  // The device has its option now: the add pass must not make another.
  RemoveEntryAt(Enumerated, *EnumeratedCount, Match);
  (*EnumeratedCount)--;
  if (Y.Loaded) {
    WriteBootEntry(&Y.Entry);
  }
}

// A short-form option whose disk is gone comes back from its backup when
// the backup is managed or names a device present; otherwise the option
// and its backup are deleted. A backup that cannot be read for lack of
// memory, or that the store fails to read, decides nothing.
static RECONCILE_RESULT HandleAbsentDisk(BOOT_ENTRY *Slot, BOOT_ENTRY *Enumerated, UINTN *EnumeratedCount) {
  UINTN Number = Slot->Number;
  BOOT_ENTRY_OWNER Y;
  UINTN Mark = gOutOfResourcesCount;
  EFI_STATUS Status = ReadOptionBackup(Number, &Y.Entry);
  if (OptionReadWasInconclusive(Status) || OutOfResourcesSince(Mark)) {
    return RECONCILE_OUT_OF_RESOURCES;
  }
  Y.Loaded = !EFI_ERROR(Status);
  if (Y.Loaded && ((Y.Entry.PlatformFlags & BOOT_FLAG_MANAGED) != 0 ||
                   TakeEnumeratedMatch(&Y.Entry, Enumerated, EnumeratedCount))) {
    if (EFI_ERROR(WriteBootEntry(&Y.Entry))) {
      return RECONCILE_HANDLED;
    }
    DeleteOptionBackup(Number);
    // The slot takes the restored option. Should it not read back, the slot
    // keeps what it held, so that the array stays whole for the later
    // passes and its release.
    BOOT_ENTRY_OWNER Restored;
    Restored.Loaded = !EFI_ERROR(ReadBootOptionByNumber(Number, &Restored.Entry));
    if (Restored.Loaded) {
      FreeBootEntry(Slot);
      Restored.MoveTo(Slot);
    }
    return RECONCILE_HANDLED;
  }
  DropOption(Number);
  DeleteOptionBackup(Number);
  // The slot no longer stands for a stored option: emptied, it can cover no
  // device in the add pass, which gives the disk an option of its own.
  FreeBootEntry(Slot);
  ZeroMem(Slot, sizeof(*Slot));
  Slot->Number = BOOT_ENTRY_NUMBER_NONE;
  return RECONCILE_HANDLED;
}

// A device not found may only be absent because memory ran out while it was
// looked for (its variable, a path copy, the expansion, the image probe, a
// handle list):
// then nothing is decided for the option.
RECONCILE_RESULT ReconcileOption(BOOT_ENTRY *Existing, UINTN ExistingCount, UINTN Index, BOOT_ENTRY *Enumerated,
                                 UINTN *EnumeratedCount, SHORT_FORM_LOOKUP &Lookup) {
  if (Enumerated == nullptr) {
    return RECONCILE_NOT_HANDLED;
  }
  BOOT_ENTRY &X = Existing[Index];
  UINTN Mark = gOutOfResourcesCount;
  if (X.Number > 0xFFFF || !BootOptionExists(X.Number)) {
    return OutOfResourcesSince(Mark) ? RECONCILE_OUT_OF_RESOURCES : RECONCILE_NOT_HANDLED;
  }
  DevicePathPtr Path(ResolvedPathOf(X, Lookup));
  if (!Path) {
    if (OutOfResourcesSince(Mark)) {
      return RECONCILE_OUT_OF_RESOURCES;
    }
    return IsShortFormDiskOption(&X) ? HandleAbsentDisk(&X, Enumerated, EnumeratedCount) : RECONCILE_NOT_HANDLED;
  }
  INTN Match = FindPresentDevice(Path.Get(), Enumerated, *EnumeratedCount);
  if (Match < 0) {
    return OutOfResourcesSince(Mark) ? RECONCILE_OUT_OF_RESOURCES : RECONCILE_NOT_HANDLED;
  }
  MergeWithDevice(Existing, ExistingCount, Index, Enumerated, EnumeratedCount, static_cast<UINTN>(Match));
  return RECONCILE_HANDLED;
}
