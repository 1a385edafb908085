/** @file
  Cached lookups of the EDK2 and PI PCD protocols and boolean token access.
**/
#include "core/PlatformPcd.h"

#include "core/DriverState.h"

PCD_PROTOCOL *GetPcdProtocol() {
  if (gDriverState.Pcd == nullptr) {
    LocateProtocol(&gDriverState.Pcd);
  }
  return gDriverState.Pcd;
}

EFI_PCD_PROTOCOL *GetPiPcdProtocol() {
  if (gDriverState.PiPcd == nullptr) {
    LocateProtocol(&gDriverState.PiPcd);
  }
  return gDriverState.PiPcd;
}

BOOLEAN PcdGetBoolToken(UINTN Token) {
  PCD_PROTOCOL *Pcd = GetPcdProtocol();
  return Pcd == nullptr ? FALSE : Pcd->GetBool(Token);
}

EFI_STATUS PcdSetBoolToken(UINTN Token, BOOLEAN Value) {
  PCD_PROTOCOL *Pcd = GetPcdProtocol();
  return Pcd == nullptr ? EFI_NOT_FOUND : Pcd->SetBool(Token, Value);
}

BOOLEAN PiPcdGetBoolToken(const EFI_GUID *TokenSpace, UINTN Token) {
  EFI_PCD_PROTOCOL *Pcd = GetPiPcdProtocol();
  return Pcd == nullptr ? FALSE : Pcd->GetBool(TokenSpace, Token);
}

EFI_STATUS PiPcdSetBoolToken(const EFI_GUID *TokenSpace, UINTN Token, BOOLEAN Value) {
  EFI_PCD_PROTOCOL *Pcd = GetPiPcdProtocol();
  return Pcd == nullptr ? EFI_NOT_FOUND : Pcd->SetBool(TokenSpace, Token, Value);
}
