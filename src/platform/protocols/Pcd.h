/** @file
  The two platform configuration database protocols: the EDK2 PCD protocol
  (tokens by number) and the PI PCD protocol (tokens by space GUID and
  number). Every member is declared in slot order so that the slots the
  driver uses (EDK2: GetBool 6, SetBool 20; PI: GetBool 6, SetBool 13) sit
  where the platform's PCD driver puts them.
**/
#pragma once

#include "../UefiBaseTypes.h"

// Declares two function tables for reading and changing platform settings by token. Members take
// no interface pointer, and the value getters return the bare value while setters return a status.
// The tables share member names but differ in arguments and slots, so a pointer found under one
// GUID must never be used through the other's structure. Inserting, removing or reordering a
// member redirects calls to the wrong function.
typedef VOID(EFIAPI *PCD_CALLBACK)(const EFI_GUID *CallBackGuid, UINTN CallBackToken, VOID *TokenData,
                                   UINTN TokenDataSize);

// EDK2 PCD protocol, 11B34006-D85B-4D0A-A290-D5A571310EF7.
struct PCD_PROTOCOL {
  VOID(EFIAPI *SetSku)(UINTN SkuId);                                                 // 0
  UINT8(EFIAPI *Get8)(UINTN TokenNumber);                                            // 1
  UINT16(EFIAPI *Get16)(UINTN TokenNumber);                                          // 2
  UINT32(EFIAPI *Get32)(UINTN TokenNumber);                                          // 3
  UINT64(EFIAPI *Get64)(UINTN TokenNumber);                                          // 4
  // Returns only an address; the length of the data has to come from GetSize.
  VOID *(EFIAPI *GetPtr)(UINTN TokenNumber);                                         // 5
  // With no status returned, a FALSE result cannot by itself tell a cleared setting from a failed
  // lookup.
  BOOLEAN(EFIAPI *GetBool)(UINTN TokenNumber);                                       // 6
  UINTN(EFIAPI *GetSize)(UINTN TokenNumber);                                         // 7
  // The Ex getters repeat the plain ones with a token space GUID in front, 7 slots later: GetBool
  // is 6, GetBoolEx 13.
  UINT8(EFIAPI *Get8Ex)(const EFI_GUID *Guid, UINTN TokenNumber);                    // 8
  UINT16(EFIAPI *Get16Ex)(const EFI_GUID *Guid, UINTN TokenNumber);                  // 9
  UINT32(EFIAPI *Get32Ex)(const EFI_GUID *Guid, UINTN TokenNumber);                  // 10
  UINT64(EFIAPI *Get64Ex)(const EFI_GUID *Guid, UINTN TokenNumber);                  // 11
  VOID *(EFIAPI *GetPtrEx)(const EFI_GUID *Guid, UINTN TokenNumber);                 // 12
  BOOLEAN(EFIAPI *GetBoolEx)(const EFI_GUID *Guid, UINTN TokenNumber);               // 13
  UINTN(EFIAPI *GetSizeEx)(const EFI_GUID *Guid, UINTN TokenNumber);                 // 14
  EFI_STATUS(EFIAPI *Set8)(UINTN TokenNumber, UINT8 Value);                          // 15
  EFI_STATUS(EFIAPI *Set16)(UINTN TokenNumber, UINT16 Value);                        // 16
  EFI_STATUS(EFIAPI *Set32)(UINTN TokenNumber, UINT32 Value);                        // 17
  EFI_STATUS(EFIAPI *Set64)(UINTN TokenNumber, UINT64 Value);                        // 18
  // SizeOfBuffer is a pointer because it works both ways: it passes the size in and, when that is
  // too large, receives the maximum allowed.
  EFI_STATUS(EFIAPI *SetPtr)(UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);  // 19
  EFI_STATUS(EFIAPI *SetBool)(UINTN TokenNumber, BOOLEAN Value);                     // 20
  // The Ex setters take slots 21 to 26, each 6 after its plain form: SetBool is 20, SetBoolEx 26.
  EFI_STATUS(EFIAPI *Set8Ex)(const EFI_GUID *Guid, UINTN TokenNumber, UINT8 Value);
  EFI_STATUS(EFIAPI *Set16Ex)(const EFI_GUID *Guid, UINTN TokenNumber, UINT16 Value);
  EFI_STATUS(EFIAPI *Set32Ex)(const EFI_GUID *Guid, UINTN TokenNumber, UINT32 Value);
  EFI_STATUS(EFIAPI *Set64Ex)(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value);
  EFI_STATUS(EFIAPI *SetPtrEx)(const EFI_GUID *Guid, UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
  EFI_STATUS(EFIAPI *SetBoolEx)(const EFI_GUID *Guid, UINTN TokenNumber, BOOLEAN Value);
  EFI_STATUS(EFIAPI *CallbackOnSet)(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK CallBackFunction);
  // Takes the same GUID, token and function that were registered with CallbackOnSet.
  EFI_STATUS(EFIAPI *CancelCallback)(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK CallBackFunction);
  // TokenNumber is both input and output: pass 0 to get the first token, then the previous result
  // to go on.
  EFI_STATUS(EFIAPI *GetNextToken)(const EFI_GUID *Guid, UINTN *TokenNumber);
  // Works the same way with a pointer to the GUID, starting from null.
  EFI_STATUS(EFIAPI *GetNextTokenSpace)(const EFI_GUID **Guid);
};
// With 8-byte pointers these are byte offsets 48 and 160. The checks stop the build if a change
// shifts either member, but they do not cover slots after 20.
static_assert(offsetof(PCD_PROTOCOL, GetBool) == 6 * sizeof(VOID *));
static_assert(offsetof(PCD_PROTOCOL, SetBool) == 20 * sizeof(VOID *));

// PI PCD protocol, 13A3F0F6-264A-3EF0-F2E0-DEC512342F34.
struct EFI_PCD_PROTOCOL {
  VOID(EFIAPI *SetSku)(UINTN SkuId);                                                                // 0
  UINT8(EFIAPI *Get8)(const EFI_GUID *Guid, UINTN TokenNumber);                                     // 1
  UINT16(EFIAPI *Get16)(const EFI_GUID *Guid, UINTN TokenNumber);                                   // 2
  UINT32(EFIAPI *Get32)(const EFI_GUID *Guid, UINTN TokenNumber);                                   // 3
  UINT64(EFIAPI *Get64)(const EFI_GUID *Guid, UINTN TokenNumber);                                   // 4
  VOID *(EFIAPI *GetPtr)(const EFI_GUID *Guid, UINTN TokenNumber);                                  // 5
  // Same slot as in PCD_PROTOCOL but with two arguments. Called through the other structure, the
  // token number would land where the GUID pointer belongs.
  BOOLEAN(EFIAPI *GetBool)(const EFI_GUID *Guid, UINTN TokenNumber);                                // 6
  UINTN(EFIAPI *GetSize)(const EFI_GUID *Guid, UINTN TokenNumber);                                  // 7
  // Every token access here takes a GUID, so there is no second set of getters and the setters
  // begin at 8 instead of 15.
  EFI_STATUS(EFIAPI *Set8)(const EFI_GUID *Guid, UINTN TokenNumber, UINT8 Value);                   // 8
  EFI_STATUS(EFIAPI *Set16)(const EFI_GUID *Guid, UINTN TokenNumber, UINT16 Value);                 // 9
  EFI_STATUS(EFIAPI *Set32)(const EFI_GUID *Guid, UINTN TokenNumber, UINT32 Value);                 // 10
  EFI_STATUS(EFIAPI *Set64)(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value);                 // 11
  EFI_STATUS(EFIAPI *SetPtr)(const EFI_GUID *Guid, UINTN TokenNumber, UINTN *SizeOfValue, VOID *Buffer);  // 12
  // In PCD_PROTOCOL slot 13 is GetBoolEx, so mixing up the tables would turn this write into a
  // read.
  EFI_STATUS(EFIAPI *SetBool)(const EFI_GUID *Guid, UINTN TokenNumber, BOOLEAN Value);              // 13
  EFI_STATUS(EFIAPI *CallbackOnSet)(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK CallBackFunction);
  EFI_STATUS(EFIAPI *CancelCallback)(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK CallBackFunction);
  EFI_STATUS(EFIAPI *GetNextToken)(const EFI_GUID *Guid, UINTN *TokenNumber);
  EFI_STATUS(EFIAPI *GetNextTokenSpace)(const EFI_GUID **Guid);
};
static_assert(offsetof(EFI_PCD_PROTOCOL, GetBool) == 6 * sizeof(VOID *));
static_assert(offsetof(EFI_PCD_PROTOCOL, SetBool) == 13 * sizeof(VOID *));

// Neither GUID is bound to its type here, so the caller must pair them correctly: this one with
// PCD_PROTOCOL, the next with EFI_PCD_PROTOCOL.
inline constexpr EFI_GUID gPcdProtocolGuid = {
    0x11B34006, 0xD85B, 0x4D0A, {0xA2, 0x90, 0xD5, 0xA5, 0x71, 0x31, 0x0E, 0xF7}};
inline constexpr EFI_GUID gEfiPcdProtocolGuid = {
    0x13A3F0F6, 0x264A, 0x3EF0, {0xF2, 0xE0, 0xDE, 0xC5, 0x12, 0x34, 0x2F, 0x34}};
