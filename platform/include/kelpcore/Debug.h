// Tracing and the assertion dialog of the host core.
//
// Tracing: a category is enabled by the host setting Host::Setting::TraceCategories
// (PLUGHARBOR_TRACE), a comma-separated list of entries. An entry is a category
// name, optionally followed by ":" and the highest level it enables
// ("ML.QD:6"); without a level every level is enabled. "*" enables every
// category. Lines go to the file named by Host::Setting::TraceFile
// (PLUGHARBOR_TRACE_FILE, appended to) or to standard error when it is empty.
// Every function here is thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelpcore::debug {

// True when `category` is enabled at `level`. With `includeParents`, an entry
// naming a parent category also enables it: "ML.QD" enables
// "ML.QD.SetSDKErrorString" (categories are dot-separated, compared exactly).
bool TraceEnabled(std::string_view category, int level, bool includeParents);

// A non-negative count that changes whenever the trace settings may have
// changed; callers cache TraceEnabled answers until it moves.
int32_t TraceChangeCount();

// Writes the line to the trace sink as given (the caller supplies the line
// end). One call's line is never interleaved with another's.
void Trace(std::string_view utf8Line);

// The assertion dialog hook: shows `title` and `utf8Message` and answers the
// dialog's code. The default writes "<title>: <message>" and a new line to
// standard error and answers 1 (nobody answered).
using AssertDialogHook = int (*)(const char* title, const char* utf8Message);
void SetAssertDialogHook(AssertDialogHook hook);  // null restores the default
int DisplayAssert(const char* title, const char* utf8Message);

}  // namespace kelpcore::debug
