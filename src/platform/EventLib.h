/** @file
  Protocol-notify events, and signalling an event group.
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

// Signals the event group Group once: an event of the group is created at
// NotifyTpl, signalled and closed again, so that every member's
// notification runs. Nothing happens when the event cannot be created.
VOID SignalEventGroup(const EFI_GUID *Group, EFI_TPL NotifyTpl);
