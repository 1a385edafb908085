/** @file
  Cached lookups of the EDK2 and PI PCD protocols and boolean token access.
**/
#include "core/PlatformPcd.h"

#include "core/DriverState.h"

// The protocol kept in *Cache, located first while none is kept.
static VOID *CachedProtocol(const EFI_GUID &Guid, VOID **Cache) {
  if (*Cache == nullptr) {
    LocateProtocolByGuid(Guid, Cache);
  }
  return *Cache;
}

PCD_PROTOCOL *GetPcdProtocol() {
  return static_cast<PCD_PROTOCOL *>(
      CachedProtocol(ProtocolGuid<PCD_PROTOCOL>(), reinterpret_cast<VOID **>(&gDriverState.Pcd)));
}

EFI_PCD_PROTOCOL *GetPiPcdProtocol() {
  return static_cast<EFI_PCD_PROTOCOL *>(
      CachedProtocol(ProtocolGuid<EFI_PCD_PROTOCOL>(), reinterpret_cast<VOID **>(&gDriverState.PiPcd)));
}

BOOLEAN PcdGetBoolToken(UINTN Token) {
  PCD_PROTOCOL *Pcd = GetPcdProtocol();
  return Pcd == nullptr ? FALSE : Pcd->GetBool(Token);
}

EFI_STATUS PcdSetBoolToken(UINTN Token, BOOLEAN Value) {
  PCD_PROTOCOL *Pcd = GetPcdProtocol();
  return Pcd == nullptr ? EFI_NOT_FOUND : Pcd->SetBool(Token, Value);
}

// The PCD driver asserts on a token of a space its database does not hold
// (OVMF's then runs off the end of its tables), so a token is looked for
// among the space's tokens before it is read or set. A database that
// cannot be walked is taken to hold it.
constexpr UINTN PI_TOKEN_WALK_LIMIT = 4096;

static BOOLEAN IsPiTokenPresent(EFI_PCD_PROTOCOL *Pcd, const EFI_GUID *TokenSpace, UINTN Token) {
  UINTN Next = 0;
  for (UINTN Step = 0; Step < PI_TOKEN_WALK_LIMIT; Step++) {
    EFI_STATUS Status = Pcd->GetNextToken(TokenSpace, &Next);
    if (Status == EFI_UNSUPPORTED) {
      return TRUE;
    }
    if (EFI_ERROR(Status) || Next == 0) {
      return FALSE;
    }
    if (Next == Token) {
      return TRUE;
    }
  }
  return FALSE;
}

// The PI PCD protocol when its database holds the token, else null.
static EFI_PCD_PROTOCOL *PiPcdHolding(const EFI_GUID *TokenSpace, UINTN Token) {
  EFI_PCD_PROTOCOL *Pcd = GetPiPcdProtocol();
  return Pcd != nullptr && IsPiTokenPresent(Pcd, TokenSpace, Token) ? Pcd : nullptr;
}

BOOLEAN PiPcdGetBoolToken(const EFI_GUID *TokenSpace, UINTN Token) {
  EFI_PCD_PROTOCOL *Pcd = PiPcdHolding(TokenSpace, Token);
  return Pcd == nullptr ? FALSE : Pcd->GetBool(TokenSpace, Token);
}

EFI_STATUS PiPcdSetBoolToken(const EFI_GUID *TokenSpace, UINTN Token, BOOLEAN Value) {
  EFI_PCD_PROTOCOL *Pcd = PiPcdHolding(TokenSpace, Token);
  return Pcd == nullptr ? EFI_NOT_FOUND : Pcd->SetBool(TokenSpace, Token, Value);
}
