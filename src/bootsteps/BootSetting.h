/** @file
  The platform's boot setting that is changed while an encrypted disk
  boots, reached through another driver's protocol.
**/
#pragma once

#include "bootsteps/BootPeerProtocols.h"

// Fills *Interface with the boot-setting protocol, located at first use
// and kept (a failed lookup is tried again next time).
// EFI_INVALID_PARAMETER for a null Interface; else the lookup's status.
EFI_STATUS LocateBootSettingProtocol(BOOT_SETTING_PROTOCOL **Interface);
