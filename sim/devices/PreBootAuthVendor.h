/** @file
  The pre-boot authentication vendor's drivers: the launcher, which runs
  the application at the path it is given and returns a chosen result
  code, and the data protocol, which hands the caller a pool block of the
  vendor's data. The launcher checks what it was given against the block
  handed out; the pool watches that block so a test sees its bytes at the
  moment it is freed. Layouts: launch slot 0 (path, data, UINT32 size);
  data slot 6 (address of a pointer, address of a size), slots 0-5 unused.
**/
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "sim/devices/LatestInstalled.h"

namespace sim {

struct PreBootLaunchCall {
  std::u16string Path;
  bool DataIsTheBlock = false;  // the pointer and size of the block handed out
  Bytes Data;                   // the data block's bytes at the launch
  UINT32 Size = 0;
  EFI_TPL Tpl = 0;              // the TPL it ran at
};

class PreBootAppLaunchStandIn : public Device, public LatestInstalled<PreBootAppLaunchStandIn> {
 public:
  void Install(Machine &M) override;
  EFI_STATUS Result = EFI_SUCCESS;
  // Runs while the application is "running" (a test looks at the machine).
  std::function<void(Machine &)> WhileRunning;
  std::vector<PreBootLaunchCall> Calls;

 private:
  static EFI_STATUS EFIAPI Launch(const CHAR16 *Path, VOID *Data, UINT32 Size);
  VOID *Table_[1] = {};
};

class PreBootAppDataStandIn : public Device, public LatestInstalled<PreBootAppDataStandIn> {
 public:
  explicit PreBootAppDataStandIn(Bytes Block) : Block_(std::move(Block)) {}
  void Install(Machine &M) override;
  // What the last GetData handed out (null when nothing).
  const VOID *HandedOut = nullptr;
  UINTN HandedOutSize = 0;
  unsigned Calls = 0;

 private:
  static EFI_STATUS EFIAPI GetData(VOID **Buffer, UINTN *Size);
  Bytes Block_;
  VOID *Table_[7] = {};
};

}  // namespace sim
