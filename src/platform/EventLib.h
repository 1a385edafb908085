/** @file
  Protocol-notify events.
**/
#pragma once

#include "UefiSystemTable.h"

// Creates an EVT_NOTIFY_SIGNAL event at NotifyTpl running NotifyFunction and
// registers it for installations of ProtocolGuid. The notification runs once
// for each installation made after this call (it is not signalled at
// creation). Returns the event, or null when creation or registration fails
// (nothing is left behind then). *Registration receives the key for
// LocateHandle(ByRegisterNotify).
EFI_EVENT CreateProtocolNotifyEvent(const EFI_GUID *ProtocolGuid, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                    VOID *NotifyContext, VOID **Registration);
