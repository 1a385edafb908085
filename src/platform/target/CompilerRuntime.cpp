/** @file
  The few functions the compiler emits calls to on its own (block copies,
  fills and compares of structures) and that a hosted toolchain would supply.
  Written as plain byte loops: the compiler must not turn them back into
  calls to themselves, hence -fno-builtin on this file's functions.
**/
#include <stddef.h>

extern "C" {

__attribute__((no_builtin)) void *memcpy(void *Destination, const void *Source, size_t Length) {
  auto *To = static_cast<unsigned char *>(Destination);
  const auto *From = static_cast<const unsigned char *>(Source);
  for (size_t Index = 0; Index < Length; Index++) {
    To[Index] = From[Index];
  }
  return Destination;
}

__attribute__((no_builtin)) void *memmove(void *Destination, const void *Source, size_t Length) {
  auto *To = static_cast<unsigned char *>(Destination);
  const auto *From = static_cast<const unsigned char *>(Source);
  if (To < From) {
    for (size_t Index = 0; Index < Length; Index++) {
      To[Index] = From[Index];
    }
  } else {
    for (size_t Index = Length; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
  }
  return Destination;
}

__attribute__((no_builtin)) void *memset(void *Buffer, int Value, size_t Length) {
  auto *To = static_cast<unsigned char *>(Buffer);
  for (size_t Index = 0; Index < Length; Index++) {
    To[Index] = static_cast<unsigned char>(Value);
  }
  return Buffer;
}

__attribute__((no_builtin)) int memcmp(const void *First, const void *Second, size_t Length) {
  const auto *A = static_cast<const unsigned char *>(First);
  const auto *B = static_cast<const unsigned char *>(Second);
  for (size_t Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) {
      return A[Index] - B[Index];
    }
  }
  return 0;
}

// The linker wants this symbol when floating point is present; the driver
// uses none, but a stray double in a constant would otherwise fail the link.
int _fltused = 0;
}
