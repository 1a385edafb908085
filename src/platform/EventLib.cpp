/** @file
  Protocol-notify events. The event is not signalled at creation: its
  notification runs once for each installation made after registration,
  which is what the driver's watchers expect (an instance installed before
  registration is looked up by the caller if it matters).
**/
#include "EventLib.h"

#include "Globals.h"

EFI_EVENT CreateProtocolNotifyEvent(const EFI_GUID *ProtocolGuid, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                    VOID *NotifyContext, VOID **Registration) {
  if (Registration != nullptr) {
    *Registration = nullptr;
  }
  EFI_EVENT Event = nullptr;
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, NotifyTpl, NotifyFunction, NotifyContext, &Event))) {
    return nullptr;
  }
  VOID *Key = nullptr;
  if (EFI_ERROR(gBS->RegisterProtocolNotify(ProtocolGuid, Event, &Key))) {
    gBS->CloseEvent(Event);
    return nullptr;
  }
  if (Registration != nullptr) {
    *Registration = Key;
  }
  return Event;
}

static VOID EFIAPI IgnoreGroupSignal(EFI_EVENT, VOID *) {}

VOID SignalEventGroup(const EFI_GUID *Group, EFI_TPL NotifyTpl) {
  EFI_EVENT Event = nullptr;
  if (EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, NotifyTpl, IgnoreGroupSignal, nullptr, Group, &Event))) {
    return;
  }
  gBS->SignalEvent(Event);
  gBS->CloseEvent(Event);
}
