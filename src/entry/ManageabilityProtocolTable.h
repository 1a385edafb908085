/** @file
  The driver's manageability protocol table.
**/
#pragma once

#include "core/ManageabilityProtocol.h"

// The driver's table, installed on its image handle at entry.
extern const MANAGEABILITY_PROTOCOL gManageabilityProtocol;
