// The loader's way of writing the loading log: one message and its line
// ends at a time.
#pragma once

#include <string_view>

#include "PluginLoaderLog.h"

namespace ML {

// Writes `text` followed by `lineEnds` line ends, with one write.
inline void LogLine(std::u16string_view text, int lineEnds = 1) { WritePluginLoaderLogLine(text, lineEnds); }

}  // namespace ML
