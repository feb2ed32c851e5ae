// Making PiPL objects inside the library.
#pragma once

#include "PlugHarbor/PiPL.h"

namespace ML {

// A new, empty PiPL holding its first reference (count 1).
XKT::InterfaceRef<PiPL> CreateEmptyPiPL();

}  // namespace ML
