// The author checks that "plugharbor" runs over one property list, wherever
// the list came from (a module's resource, a translated resource file, a
// meta-plug-in's answer). Each finding is one warning text for people.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "PlugHarbor/PiPL.h"

namespace plugharbor_tool {

// Why the host cannot use the list as it stands, the defects that "list"
// shows in place of "ok": the kind is 0, or the list declares more records
// than can be read (a record's length runs past the end, or the list is
// shorter than its header). `list` is the list's bytes that `pipl` parsed.
std::vector<std::string> ListDefects(const ML::IPiPL& pipl, std::span<const uint8_t> list);

// The other mistakes: a match name that is only its kind's prefix, a filter
// record that announces more parameters than the list describes, and a
// "$$$/" text key (name, category, parameter name) that has neither a
// default text ("=...") nor a translation in the host's language, which the
// host would show raw.
std::vector<std::string> ListMistakes(const ML::IPiPL& pipl, std::span<const uint8_t> list);

// The parameter indices 0 .. count-1 that have an aPAR record in `list`,
// ascending. Walks the list once, whatever count the filter record claims.
std::vector<int32_t> PresentParameterIndices(std::span<const uint8_t> list, int32_t count);

// True when the list has a category of its own (a non-empty catg record);
// without one the host files the plug-in under "3rd Party".
bool HasOwnCategory(std::span<const uint8_t> list);

}  // namespace plugharbor_tool
