/** @file
  A driver with component names and open-protocol information.
**/
#include "sim/devices/ComponentNameDriver.h"

#include <cstring>

namespace sim {

// Publishes component name protocols on a simulated driver's image handle and answers name queries
// from stored names. Add registers the driver first, because InstallTable needs its image handle,
// and then installs the tables asked for. Both tables use the same two functions, which return to
// the driver through Owner and so share its names and its call log. A controller query succeeds
// only after SetControllerName has stored that exact pair.
ComponentNameDriver &ComponentNameDriver::Add(Machine &M, std::string Name, ComponentNames Names) {
  auto &Driver = static_cast<ComponentNameDriver &>(M.Drivers().Add(std::make_unique<ComponentNameDriver>(Name)));
  Driver.DriverName_ = Utf16(Name);
  if (Names == ComponentNames::Both || Names == ComponentNames::Version2Only) {
    Driver.InstallTable(M, Driver.Name2_, gEfiComponentName2ProtocolGuid, "en");
  }
  if (Names == ComponentNames::Both || Names == ComponentNames::Version1Only) {
    Driver.InstallTable(M, Driver.Name1_, gEfiComponentNameProtocolGuid, "eng");
  }
  return Driver;
}

void ComponentNameDriver::InstallTable(Machine &M, Table &T, const EFI_GUID &Guid, std::string Languages) {
  T.Owner = this;
  T.Languages = std::move(Languages);
  // The protocol points into T.Languages, so the string must be assigned before this line and left
  // unchanged afterwards.
  T.Protocol = {GetDriverName, GetControllerName, T.Languages.c_str()};
  M.InstallProtocol(ImageHandle(), Guid, &T.Protocol);
}

void ComponentNameDriver::Manage(Machine &M, EFI_HANDLE Controller, const EFI_GUID &Protocol) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(M.Handles().Open(Controller, &Protocol, &Interface, ImageHandle(), Controller,
                                 EFI_OPEN_PROTOCOL_BY_DRIVER))) {
    throw SimulationError(Name_ + " could not open its controller BY_DRIVER");
  }
}

void ComponentNameDriver::SetControllerName(EFI_HANDLE Controller, EFI_HANDLE Child, std::u16string Name,
                                            bool Terminated) {
  std::vector<CHAR16> Characters(Name.begin(), Name.end());
  if (Terminated) {
    Characters.push_back(0);
  }
  // Asks the vector to drop spare capacity left by push_back, so that the block ends at the last
  // character.
  Characters.shrink_to_fit();
  // Naming the same pair again replaces its block, so a pointer that GetControllerName returned
  // earlier is no longer valid.
  Names_[{Controller, Child}] = std::move(Characters);
}

EFI_STATUS EFIAPI ComponentNameDriver::GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, const CHAR8 *,
                                                     CHAR16 **DriverName) {
  auto &Self = *reinterpret_cast<Table *>(This)->Owner;
  if (DriverName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *DriverName = Self.DriverName_.data();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ComponentNameDriver::GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller,
                                                         EFI_HANDLE Child, const CHAR8 *Language, CHAR16 **Name) {
  auto &T = *reinterpret_cast<Table *>(This);
  ComponentNameDriver &Self = *T.Owner;
  Machine &M = Machine::Current();
  std::string Lang = Language == nullptr ? "<null>" : Language;
  // Logged before the arguments are checked, so rejected queries appear as well, a null language
  // as "<null>".
  Self.Calls.push_back("Controller=" + M.Handles().NameOf(Controller) + " Child=" + M.Handles().NameOf(Child) +
                       " Language=" + Lang);
  M.Record("ComponentName.GetControllerName", Self.Calls.back());
  if (Name == nullptr || Language == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The languages are given as the table lists them.
  if (Lang != T.Languages) {
    // The whole string must match: "en" sent to the older table, which lists "eng", ends here.
    return EFI_UNSUPPORTED;
  }
  auto Found = Self.Names_.find({Controller, Child});
  // There is no fallback: an unnamed child is unsupported even when its controller has a name.
  if (Found == Self.Names_.end()) {
    return EFI_UNSUPPORTED;
  }
  *Name = Found->second.data();
  return EFI_SUCCESS;
}

}  // namespace sim
