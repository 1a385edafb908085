// Variable store images for the tests, laid out from the literal offsets of
// the flash format (not from the command's parser): the firmware volume
// header of the NV data volume, the variable store header, and variable
// headers of the plain (32-byte) or authenticated (60-byte) kind.
#pragma once

#include <string>

#include "sim/Common.h"

namespace storeimage {

using sim::Bytes;

constexpr uint8_t ADDED = 0x3F;
constexpr uint8_t ADDED_IN_DELETION = 0x3E;
constexpr uint8_t DELETED = 0x3C;

inline void Put16(Bytes &B, size_t At, uint32_t V) {
  B[At] = V & 0xFF;
  B[At + 1] = V >> 8 & 0xFF;
}
inline void Put32(Bytes &B, size_t At, uint32_t V) {
  Put16(B, At, V & 0xFFFF);
  Put16(B, At + 2, V >> 16);
}
inline void PutGuid(Bytes &B, size_t At, const EFI_GUID &G) {
  Put32(B, At, G.Data1);
  Put16(B, At + 4, G.Data2);
  Put16(B, At + 6, G.Data3);
  for (int I = 0; I < 8; I++) B[At + 8 + I] = G.Data4[I];
}

struct STORE {
  bool Authenticated = true;
  Bytes Image;
  size_t Cursor = 0;

  // A volume of Size bytes, erased (0xFF) after the headers.
  explicit STORE(bool Auth, size_t Size = 0x2000) : Authenticated(Auth), Image(Size, 0xFF) {
    std::fill(Image.begin(), Image.begin() + 0x48, 0);
    // NV data file system GUID FFF12B8D-7696-4C8B-A985-2747075B4F50 at 16.
    PutGuid(Image, 16, {0xFFF12B8D, 0x7696, 0x4C8B, {0xA9, 0x85, 0x27, 0x47, 0x07, 0x5B, 0x4F, 0x50}});
    Put32(Image, 32, static_cast<uint32_t>(Size));  // FvLength, low half
    Put32(Image, 40, 0x4856465F);                   // "_FVH"
    Put16(Image, 48, 0x48);                         // HeaderLength
    Put32(Image, 56, static_cast<uint32_t>(Size / 0x1000));
    Put32(Image, 60, 0x1000);
    // Variable store header at 0x48.
    std::fill(Image.begin() + 0x48, Image.begin() + 0x48 + 28, 0);
    PutGuid(Image, 0x48, Auth ? EFI_GUID{0xAAF32C78, 0x947B, 0x439A, {0xA1, 0x80, 0x2E, 0x14, 0x4E, 0xC3, 0x77, 0x92}}
                              : EFI_GUID{0xDDCF3616, 0x3275, 0x4164, {0x98, 0xB6, 0xFE, 0x85, 0x70, 0x7F, 0xFE, 0x7D}});
    Put32(Image, 0x48 + 16, static_cast<uint32_t>(Size - 0x48));
    Image[0x48 + 20] = 0x5A;
    Image[0x48 + 21] = 0xFE;
    Cursor = 0x48 + 28;
  }

  // Appends a variable; returns its header offset.
  size_t Add(const std::u16string &Name, const EFI_GUID &Guid, uint32_t Attributes, const Bytes &Data,
             uint8_t State = ADDED) {
    size_t Header = Authenticated ? 60 : 32;
    size_t NameSize = (Name.size() + 1) * 2;
    size_t At = Cursor;
    std::fill(Image.begin() + At, Image.begin() + At + Header, 0);
    Put16(Image, At, 0x55AA);
    Image[At + 2] = State;
    Put32(Image, At + 4, Attributes);
    size_t NameField = Authenticated ? 36 : 8;
    Put32(Image, At + NameField, static_cast<uint32_t>(NameSize));
    Put32(Image, At + NameField + 4, static_cast<uint32_t>(Data.size()));
    PutGuid(Image, At + NameField + 8, Guid);
    size_t Offset = At + Header;
    for (char16_t C : Name) {
      Put16(Image, Offset, C);
      Offset += 2;
    }
    Put16(Image, Offset, 0);
    Offset += 2;
    std::copy(Data.begin(), Data.end(), Image.begin() + Offset);
    Offset += Data.size();
    Cursor = (Offset + 3) & ~size_t{3};
    return At;
  }
};

}  // namespace storeimage
