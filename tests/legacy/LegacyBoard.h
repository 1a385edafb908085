/** @file
  The fixture of the legacy tests: the legacy board (support/LegacyMachine.h)
  on the test's machine, the driver started on it, and readers of what the
  driver stored.
**/
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/MachineTest.h"
#include "support/LegacyMachine.h"

namespace legacy_test {

class LegacyBoard : public sim::MachineTest {
 protected:
  void SetUp() override;
  // Gives back what the driver keeps for its life (the platform lists)
  // before the leak check.
  void TearDown() override;

  // The board's entry helpers (see LegacyMachine).
  void SetMfg(sim::BbsEntry &Entry, const std::string &Text) { Board_->SetMfg(Entry, Text); }
  void SetDesc(sim::BbsEntry &Entry, const std::string &Text) { Board_->SetDesc(Entry, Text); }
  sim::BbsEntry SataEntry(UINT16 Port, const std::string &Mfg, UINT16 DeviceType = 2) {
    return Board_->SataEntry(Port, Mfg, DeviceType);
  }
  sim::BbsEntry NvmeEntry(UINT32 Namespace, const std::string &Mfg) { return Board_->NvmeEntry(Namespace, Mfg); }
  sim::BbsEntry NetworkEntry(const std::string &Mfg) { return Board_->NetworkEntry(Mfg); }
  void PadTo(size_t Count) { Board_->PadTo(Count); }

  // Boots (again) and runs the driver's entry point.
  void StartDriver();
  void Refresh();
  // Connects every PCI controller, as the boot manager has by the time it
  // boots an option: the disks and the CD drive appear.
  void ConnectAll();

  std::vector<UINT16> BootOrder();
  StoredOption Option(UINT16 Number);
  bool OptionExists(UINT16 Number);
  void PutOption(UINT16 Number, const StoredOption &Option);
  void PutBootOrder(const std::vector<UINT16> &Numbers);
  Bytes VariableBytes(const std::u16string &Name, const EFI_GUID &Guid);
  // The numbers of BootOrder whose options are legacy ones, with their
  // descriptions.
  std::vector<std::pair<UINT16, std::u16string>> LegacyOptions();

  sim::LegacyBios *Bios = nullptr;
  sim::StorageController *Sata = nullptr;
  std::shared_ptr<sim::Medium> Cd;
  std::shared_ptr<sim::Medium> Disk0;

 private:
  std::unique_ptr<LegacyMachine> Board_;
};

}  // namespace legacy_test
