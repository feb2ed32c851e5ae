// Host error raising, the contract report and the debugger.
#pragma once

#include <string_view>
#include <vector>

#include "XKT/Exception.h"
#include "kelpcore/StringTypes.h"

namespace kelpcore::config {

// The host error. `what()` is the localised message in UTF-8.
class HostError : public XKT::Exception {
 public:
  HostError(int level, UTF16String key, UTF16String message, std::vector<UTF16String> values);
  int GetLevel() const { return mLevel; }
  // The message key as given, e.g. "$$$/a/b=Default".
  const UTF16String& GetKey() const { return mKey; }
  // The key resolved by the localizer.
  const UTF16String& GetMessage() const { return mMessage; }
  const std::vector<UTF16String>& GetValues() const { return mValues; }

 private:
  int mLevel;
  UTF16String mKey;
  UTF16String mMessage;
  std::vector<UTF16String> mValues;
};

// Throws HostError for the message key, localised, with the further values.
[[noreturn]] void ThrowError(int level, std::u16string_view messageKey,
                             std::vector<UTF16String> values = {});

}  // namespace kelpcore::config

namespace kelpcore::debug {

// The contract report hook: shows the failed condition and answers whether
// to break into the debugger. The default writes
// "Contract violation: <condition> (<file>:<line>)" to standard error and
// answers false.
using ContractDialogHook = bool (*)(const char* condition, const char* file, int line);
void SetContractDialogHook(ContractDialogHook hook);  // null restores the default
bool BreakAfterContractDialog(const char* condition, const char* file, int line);

// True when a tracer (a debugger) is attached to this process.
bool IsDebuggerAttached();
// Stops in the attached debugger (SIGTRAP); does nothing without one.
void DebugBreak();

}  // namespace kelpcore::debug
