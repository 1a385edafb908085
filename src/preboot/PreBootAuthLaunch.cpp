/** @file
  Launching the pre-boot authentication application and acting on its
  result.
**/
#include "preboot/PreBootAuthLaunch.h"

#include "bootsteps/UserInteraction.h"
#include "core/DriverState.h"
#include "core/PlatformPcd.h"
#include "images/FileAccess.h"
#include "preboot/BuiltInAppOption.h"
#include "preboot/PreBootAuthDialog.h"
#include "preboot/PreBootAuthProtocols.h"
#include "recovery/RecoveryBoot.h"

// FilterBootOrderSupport: visible to the OS, gone at the next boot.
constexpr UINT32 FILTER_SUPPORT_ATTRIBUTES = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

namespace {

// The vendor's data block, a secret of its application: whatever path
// leaves the launch, the block is overwritten with zeros before it is
// freed.
class SECRET_BLOCK {
 public:
  SECRET_BLOCK() = default;
  SECRET_BLOCK(const SECRET_BLOCK &) = delete;
  SECRET_BLOCK &operator=(const SECRET_BLOCK &) = delete;
  ~SECRET_BLOCK() { Wipe(); }
  VOID Wipe() {
    if (Buffer != nullptr) {
      ZeroMem(Buffer, Size);
      FreePool(Buffer);
    }
    Buffer = nullptr;
    Size = 0;
  }
  VOID *Buffer = nullptr;
  UINTN Size = 0;
};

// Forces the PI setting on for the launch and what follows, and puts back
// the value it had.
class PREBOOT_SETTING_FORCED {
 public:
  PREBOOT_SETTING_FORCED()
      : Saved_(PiPcdGetBoolToken(&gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH)) {
    PiPcdSetBoolToken(&gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH, TRUE);
  }
  PREBOOT_SETTING_FORCED(const PREBOOT_SETTING_FORCED &) = delete;
  PREBOOT_SETTING_FORCED &operator=(const PREBOOT_SETTING_FORCED &) = delete;
  ~PREBOOT_SETTING_FORCED() { PiPcdSetBoolToken(&gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH, Saved_); }

 private:
  BOOLEAN Saved_;
};

// Marks a launch under way for as long as it runs.
class LAUNCH_UNDER_WAY {
 public:
  LAUNCH_UNDER_WAY() { gDriverState.PreBootAuthActive = TRUE; }
  LAUNCH_UNDER_WAY(const LAUNCH_UNDER_WAY &) = delete;
  LAUNCH_UNDER_WAY &operator=(const LAUNCH_UNDER_WAY &) = delete;
  ~LAUNCH_UNDER_WAY() { gDriverState.PreBootAuthActive = FALSE; }
};

// The recovery and built-in application boots write BootCurrent for
// themselves (and a failed one leaves it so); the option being booted gets
// its own number back when they return.
class BOOT_CURRENT_KEPT {
 public:
  BOOT_CURRENT_KEPT() {
    UINTN Size = sizeof(Number_);
    Present_ = !EFI_ERROR(gRT->GetVariable(u"BootCurrent", &gEfiGlobalVariableGuid, nullptr, &Size, &Number_)) &&
               Size == sizeof(Number_);
  }
  BOOT_CURRENT_KEPT(const BOOT_CURRENT_KEPT &) = delete;
  BOOT_CURRENT_KEPT &operator=(const BOOT_CURRENT_KEPT &) = delete;
  ~BOOT_CURRENT_KEPT() {
    gRT->SetVariable(u"BootCurrent", &gEfiGlobalVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                     Present_ ? sizeof(Number_) : 0, Present_ ? &Number_ : nullptr);
  }

 private:
  UINT16 Number_ = 0;
  BOOLEAN Present_ = FALSE;
};

}  // namespace

static BOOLEAN HoldsPreBootAuthApp(EFI_HANDLE Volume, const VOID *) {
  FILE_OWNER Root;
  FILE_OWNER App;
  return !EFI_ERROR(OpenVolumeOfHandle(Volume, &Root)) && Root &&
         !EFI_ERROR(OpenForReading(Root.Get(), PREBOOT_APP_PATH, &App));
}

BOOLEAN FindPreBootAuthApp() {
  return FindFirstVolume(HoldsPreBootAuthApp, nullptr) != nullptr;
}

// FilterBootOrder arms the launch by its presence with some content.
static BOOLEAN IsLaunchArmed() {
  UINT8 First = 0;
  return ReadVariableByte(u"FilterBootOrder", &gBootOrderFilterGuid, 0, &First);
}

static VOID TakeDataBlock(SECRET_BLOCK *Data) {
  PREBOOT_APP_DATA_PROTOCOL *Provider = nullptr;
  if (EFI_ERROR(LocateProtocol(&Provider))) {
    return;
  }
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  Provider->GetData(&Buffer, &Size);
  Data->Buffer = Buffer;
  Data->Size = Buffer != nullptr ? Size : 0;
}

// Runs the application at TPL_APPLICATION inside the user-interaction
// bracket, and comes back to the caller's level.
static EFI_STATUS RunApplication(PREBOOT_APP_LAUNCH_PROTOCOL *Launcher, const SECRET_BLOCK &Data) {
  BeginUserInteraction();
  EFI_TPL Caller = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Caller);
  gBS->RestoreTPL(TPL_APPLICATION);
  // The vendor's launcher takes a 32-bit size; a larger block is passed
  // with the part it can describe.
  UINT32 Size = Data.Size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<UINT32>(Data.Size);
  EFI_STATUS Result = Launcher->Launch(PREBOOT_APP_PATH, Data.Buffer, Size);
  gBS->RaiseTPL(Caller);
  EndUserInteraction();
  return Result;
}

// The recovery boot (when a target is found) or the built-in
// application's, with BootCurrent kept across either.
static VOID BootForResult(EFI_STATUS Result) {
  BOOT_CURRENT_KEPT Kept;
  if (Result == PREBOOT_RESULT_BUILT_IN_APP) {
    BootBuiltInAppOption();
  } else if (FindRecoveryTarget()) {
    RecoveryBoot();
  }
}

static VOID ActOnResult(EFI_STATUS Result) {
  switch (Result) {
    case PREBOOT_RESULT_RECOVERY:
    case PREBOOT_RESULT_BUILT_IN_APP:
      BootForResult(Result);
      break;
    case PREBOOT_RESULT_ERROR:
      ShowPreBootAuthError(Result);
      break;
    case EFI_NOT_FOUND:
      if (PcdGetBoolToken(PCD_TOKEN_PBA_NOT_FOUND_DIALOG)) {
        ShowPreBootAuthError(Result);
      }
      break;
    default:
      break;
  }
}

VOID PreBootAuthLaunch() {
  UINT8 Supported = 0x01;
  gRT->SetVariable(u"FilterBootOrderSupport", &gBootOrderFilterGuid, FILTER_SUPPORT_ATTRIBUTES, sizeof(Supported),
                   &Supported);
  // The recovery and built-in application boots that a result brings go
  // through the boot of an option again; the application already ran.
  if (gDriverState.PreBootAuthActive || !IsLaunchArmed() || !FindPreBootAuthApp()) {
    return;
  }
  LAUNCH_UNDER_WAY UnderWay;
  PREBOOT_APP_LAUNCH_PROTOCOL *Launcher = nullptr;
  if (EFI_ERROR(LocateProtocol(&Launcher))) {
    // Armed and present, yet nothing can launch it: to the user that is an
    // application that cannot be found.
    ActOnResult(EFI_NOT_FOUND);
    return;
  }
  SECRET_BLOCK Data;
  TakeDataBlock(&Data);
  PREBOOT_SETTING_FORCED Setting;
  EFI_STATUS Result = RunApplication(Launcher, Data);
  // The block has served its purpose; a recovery or built-in application
  // boot that starts an operating system never comes back to wipe it.
  Data.Wipe();
  ActOnResult(Result);
}
