// Extracting the values of a property list: the step that runs each time a
// PiPL receives new bytes.
#pragma once

#include <cstdint>
#include <string>

#include "PiPLFormat.h"
#include "kelpcore/StringTypes.h"

namespace ML::pipl {

// The values a list describes; the match name as UTF-8.
struct PiPLValues {
  UTF16String name;
  UTF8String matchName;
  UTF16String category;
  int32_t kind = 0;
  int32_t version = 0;
  int32_t specVersion = 0;
  UTF16String entryPointName;
};

// Updates `values` from `list`. A value whose property is missing (or
// malformed: an integer shorter than 4 bytes, an empty or overlong Pascal
// string) keeps what it held, except the category, which then becomes the
// localised "3rd Party" default. A category read from the list is
// normalised for the user-interface language; the default never is. The
// kinds 7QFM, VFlt and eFKT prefix the match name with "QK.", "MV." and "TZ.".
void ParseValues(Bytes list, PiPLValues& values);

}  // namespace ML::pipl
