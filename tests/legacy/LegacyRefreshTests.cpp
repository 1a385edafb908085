#include "LegacyBoard.h"
