/** @file
  One include for driver code: the UEFI and PI types, the global service
  pointers and the library facilities of the platform layer.
**/
#pragma once

#include "UefiBaseTypes.h"
#include "UefiSystemTable.h"
#include "PiDxeServices.h"
#include "PiHob.h"
#include "protocols/DevicePath.h"
#include "protocols/SimpleText.h"
#include "Globals.h"
#include "MemoryLib.h"
#include "StringLib.h"
#include "PrintLib.h"
#include "TextBuffer.h"
#include "Pool.h"
#include "DevicePathLib.h"
#include "ProtocolLookup.h"
#include "HobLib.h"
#include "ConfigurationTable.h"
#include "EventLib.h"
#include "VariableLib.h"
#include "PlatformReset.h"
#include "Hardware.h"
