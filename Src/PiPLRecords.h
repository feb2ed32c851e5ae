// Decoding the legacy parameter records of a property list.
#pragma once

#include <optional>

#include "PiPLFormat.h"
#include "PlugHarbor/PiPL.h"

namespace ML::pipl {

// The parameter an aPAR record's data describes: the localised form when the
// data begins with a localisation key, else the plain form. nullopt for a
// plain record longer than the atom.
std::optional<ANIM_ParamAtom> DecodeParamRecord(Bytes data);

}  // namespace ML::pipl
