/** @file
  Small device paths written out byte for byte, for the console variable
  and console hook tests: three PCI nodes, the two end nodes, and lists
  built from them.
**/
#pragma once

#include <initializer_list>

#include "sim/Common.h"

namespace console_test {

using sim::Bytes;

inline const Bytes kPci1 = {0x01, 0x01, 0x06, 0x00, 0x00, 0x01};  // Pci(0x1,0x0)
inline const Bytes kPci2 = {0x01, 0x01, 0x06, 0x00, 0x00, 0x02};  // Pci(0x2,0x0)
inline const Bytes kPci3 = {0x01, 0x01, 0x06, 0x00, 0x00, 0x03};  // Pci(0x3,0x0)
inline const Bytes kEnd = {0x7F, 0xFF, 0x04, 0x00};
inline const Bytes kEndInstance = {0x7F, 0x01, 0x04, 0x00};

inline Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) {
    Out.insert(Out.end(), Part.begin(), Part.end());
  }
  return Out;
}

// Single-instance paths: A, a longer path through A, and B.
inline const Bytes kA = Join({kPci1, kEnd});
inline const Bytes kALonger = Join({kPci1, kPci3, kEnd});
inline const Bytes kB = Join({kPci2, kEnd});
inline const Bytes kC = Join({kPci3, kEnd});

// A multi-instance list of single-node-run instances (each without its end).
inline Bytes List(std::initializer_list<Bytes> Instances) {
  Bytes Out;
  size_t Left = Instances.size();
  for (const Bytes &Instance : Instances) {
    Out.insert(Out.end(), Instance.begin(), Instance.end() - 4);
    const Bytes &End = --Left == 0 ? kEnd : kEndInstance;
    Out.insert(Out.end(), End.begin(), End.end());
  }
  return Out;
}

// PciRoot(0x0)/Pci(0x16,0x3)/Uart(115200,8,N,1)/VenPcAnsi(): the ME's
// serial-over-LAN port as a PC-ANSI terminal.
inline const Bytes kSolTerminal = {
    0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,              // PciRoot(0x0)
    0x01, 0x01, 0x06, 0x00, 0x03, 0x16,                                                  // Pci(0x16,0x3)
    0x03, 0x0E, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC2, 0x01, 0x00, 0x00, 0x00,  // Uart: baud
    0x00, 0x00, 0x08, 0x01, 0x01,                                                        // 8 N 1
    0x03, 0x0A, 0x14, 0x00, 0x53, 0x47, 0xC1, 0xE0, 0xBE, 0xF9, 0xD2, 0x11,              // VenMsg(
    0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D,                                      //   PC-ANSI)
    0x7F, 0xFF, 0x04, 0x00};
inline EFI_DEVICE_PATH_PROTOCOL *P(const Bytes &Path) {
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<uint8_t *>(Path.data()));
}

}  // namespace console_test
