/** @file
  A driver as the component-name consumers meet it: an image handle with
  Component Name 2 and/or the older Component Name, names for the
  controllers and children it manages, and the open-protocol information
  that says which controllers those are (BY_DRIVER on a controller,
  BY_CHILD_CONTROLLER for each child it made with Machine::AddChild). The
  object belongs to one boot: device models make one in their Install.
**/
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/protocols/ComponentName.h"
#include "sim/Machine.h"

namespace sim {

enum class ComponentNames { Both, Version2Only, Version1Only, None };

class ComponentNameDriver : public SimDriver {
 public:
  // Adds the driver to this boot's driver model (it gets its image handle)
  // and installs the component name protocols that Names asks for.
  static ComponentNameDriver &Add(Machine &M, std::string Name, ComponentNames Names = ComponentNames::Both);

  std::string Name() const override { return Name_; }
  // The driver is started by its device model, never by ConnectController.
  bool Supported(Machine &, EFI_HANDLE, const EFI_DEVICE_PATH_PROTOCOL *) override { return false; }
  EFI_STATUS Start(Machine &, EFI_HANDLE, const EFI_DEVICE_PATH_PROTOCOL *) override { return EFI_UNSUPPORTED; }

  // Opens Protocol of Controller BY_DRIVER, as the driver does when it
  // starts managing it.
  void Manage(Machine &M, EFI_HANDLE Controller, const EFI_GUID &Protocol);
  // The name GetControllerName reports for (Controller, Child); Child null
  // names the controller itself. Characters are given exactly: a name
  // without a terminating null lies in a block of just its characters.
  void SetControllerName(EFI_HANDLE Controller, EFI_HANDLE Child, std::u16string Name, bool Terminated = true);

  // "Controller=<name> Child=<name> Language=<lang>" per GetControllerName.
  std::vector<std::string> Calls;

  explicit ComponentNameDriver(std::string Name) : Name_(std::move(Name)) {}

 private:
  struct Table {
    EFI_COMPONENT_NAME2_PROTOCOL Protocol;  // first: the interface pointer leads back here
    ComponentNameDriver *Owner;
    std::string Languages;
  };
  static EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, const CHAR8 *Language,
                                         CHAR16 **DriverName);
  static EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller,
                                             EFI_HANDLE Child, const CHAR8 *Language, CHAR16 **Name);
  void InstallTable(Machine &M, Table &T, const EFI_GUID &Guid, std::string Languages);

  std::string Name_;
  std::u16string DriverName_;
  Table Name2_{}, Name1_{};
  std::map<std::pair<EFI_HANDLE, EFI_HANDLE>, std::vector<CHAR16>> Names_;
};

}  // namespace sim
