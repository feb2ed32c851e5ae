// The loader's way of writing the loading log: one message and its line
// ends at a time.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "PluginLoaderLog.h"

namespace ML {

// Writes `text` followed by `lineEnds` line ends, with one write.
inline void LogLine(std::u16string_view text, int lineEnds = 1) { WritePluginLoaderLogLine(text, lineEnds); }

// The same for a text written in the code (a literal or a constant array
// holding one text): its length is known here, so it is not counted each
// time the line is written.
template <size_t N>
inline void LogLine(const char16_t (&literal)[N], int lineEnds = 1) {
  static_assert(N > 0);
  WritePluginLoaderLogLine(std::u16string_view(literal, N - 1), lineEnds);
}

// Writes the pieces one after the other (for instance {u"Loading ", path})
// followed by `lineEnds` line ends, with one write, without building the
// joined text first.
inline void LogLine(std::initializer_list<std::u16string_view> pieces, int lineEnds = 1) {
  WritePluginLoaderLogLine(std::span<const std::u16string_view>(pieces.begin(), pieces.size()), lineEnds);
}

}  // namespace ML
