// Writing to the plug-in loading log. The loader runs on one thread, and so
// do these functions: they take no lock. Before the first
// ML::ResetPluginLoaderLog, and while the log file could not be opened,
// writes go nowhere.
#pragma once

#include <string_view>

#include "kelpcore/StringTypes.h"

namespace ML {

// The prefix given to the last ML::ResetPluginLoaderLog (empty before).
const UTF16String& PluginLoaderLogNamePrefix();

// The file the next ML::ResetPluginLoaderLog opens: the "morvanedocuments"
// folder, the prefix and "Plugin Loading.log" (no separator added).
UTF16String PluginLoaderLogPath(const UTF16String& namePrefix);

// Appends the text in UTF-8 and flushes.
void WritePluginLoaderLog(std::u16string_view text);
// Appends `count` line ends and flushes.
void WritePluginLoaderLogLineEnd(int count = 1);

// Appends the text in UTF-8 and `lineEnds` line ends with one write, and
// flushes: the line is in the file when the call returns.
void WritePluginLoaderLogLine(std::u16string_view text, int lineEnds = 1);

// Closes the log file (the library is unloading, or a test is done).
void ClosePluginLoaderLog();

}  // namespace ML
