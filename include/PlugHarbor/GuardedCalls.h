// Guarded calls into plug-in code and the crash report.
//
// A guard makes one call into a plug-in on the calling thread. When the call
// faults (an access violation, an illegal instruction, an integer division
// by zero or another low-level exception) and the host's exception filter
// (kelpcore::utility::exceptions::InternalHiddenFilterWindowsSEHException)
// accepts the fault, the guard reports it with ShowPluginCrashReportDialog
// and returns as though the call had ended. A fault the filter passes on
// leaves the guard as if it were not there. Whatever the plug-in left half
// done stays so: the guard neither unloads nor marks it.
#pragma once

#include <cstdint>

#include "PlugHarbor/Export.h"
#include "kelpcore/StringTypes.h"

namespace ML {

// A COM self-registration entry ("DllRegisterServer"): no arguments, a
// signed 32-bit result.
using ComModuleEntryPoint = int32_t (*)();
// A meta-plug-in entry ("MVMetaPlugin"): a selector and the selector's
// parameter block, a signed 32-bit result.
using MetaPluginEntryPoint = int32_t (*)(int32_t selector, void* parameter);

// The meta guard's result when the entry faulted. An entry may return the
// same value itself; the caller cannot tell the two apart.
inline constexpr int32_t kMetaPluginCallFaulted = -2;

// Internal to the library (not exported): calls `entry` under the guard and
// drops its result; a caught fault is reported with kind "ComModule" and
// `pluginName`.
void CallComModuleGuarded(ComModuleEntryPoint entry, const UTF16String& pluginName);

// Internal to the library (not exported): calls entry(selector, parameter)
// under the guard and answers its result, or kMetaPluginCallFaulted after a
// caught fault, reported with kind "MetaPlugin" and `pluginName`.
int32_t CallMetaPluginModuleGuarded(int32_t selector, MetaPluginEntryPoint entry, void* parameter,
                                    const UTF16String& pluginName);
// The same, and `faulted` tells a caught fault from an entry that answered
// kMetaPluginCallFaulted itself.
int32_t CallMetaPluginModuleGuarded(int32_t selector, MetaPluginEntryPoint entry, void* parameter,
                                    const UTF16String& pluginName, bool& faulted);

// For hosts: runs call(context) on the calling thread (any thread, also one
// that blocks every signal) under the same guard as the library's own calls
// into plug-ins. Answers true when the call returned; false when it faulted,
// after the fault was reported with ShowPluginCrashReportDialog(kind,
// pluginName). The host's filter is asked with the function text
// "ML::CallPluginGuarded"; a fault it passes on is not caught. Guards nest
// (also inside the library's own) and run on many threads at once; the
// calling thread's signal mask is as it was when the guard returns. A C++
// exception leaving the call passes through. After a caught fault, whatever
// the plug-in left half done stays so (its locks stay held, no destructors
// ran in its frames). A null `call` fails the input contract "call != NULL"
// (kelpcore::config::HostError) and calls nothing.
PLUGHARBOR_EXPORT bool CallPluginGuarded(void (*call)(void* context), void* context, const char* kind,
                                         const UTF16String& pluginName);

// The same for any callable, e.g.
//   int32_t result = 0;
//   bool ok = ML::CallPluginGuarded([&] { result = entry(selector, data); }, "Effect", name);
template <class Function>
bool CallPluginGuarded(Function&& function, const char* kind, const UTF16String& pluginName) {
  auto* callable = &function;
  return CallPluginGuarded([](void* context) { (*static_cast<decltype(callable)>(context))(); }, callable,
                           kind, pluginName);
}

// Reports a crash in plug-in code: records the SDK error event
// "A low-level exception occurred in: <name> (<kind>)" (every call), then,
// unless dialogs are suppressed, shows the host's assertion dialog
// "Exception Occurred!" with that message. The dialog's answer 2 or 4
// suppresses every later dialog for the rest of the process; 0 breaks into
// an attached debugger. `kind` is 8-bit text, each byte widened to one
// UTF-16 unit. Runs on the calling thread; thread-safe.
PLUGHARBOR_EXPORT void ShowPluginCrashReportDialog(const char* kind, const UTF16String& pluginName);

}  // namespace ML
