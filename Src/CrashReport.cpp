/*
 * Turns a plug-in crash into a message, records it as the SDK error string and shows it in a
 * dialog unless an earlier answer switched dialogs off. The answer feeds back into the one shared
 * flag, which later reports on any thread consult.
 */
#include "CrashReport.h"

#include <atomic>

#include "PlugHarbor/GuardedCalls.h"
#include "PlugHarbor/SDKErrors.h"
#include "kelpcore/Debug.h"
#include "kelpcore/Errors.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

// Once set, never cleared for the rest of the process. Atomic because
// crashes may be reported on several threads at once.
std::atomic<bool> gDialogsSuppressed{false};

constexpr int kAnswerDebug = 0;
constexpr int kAnswerSuppressA = 2;
constexpr int kAnswerSuppressB = 4;

UTF16String ComposeCrashMessage(const char* kind, const UTF16String& pluginName) {
  UTF16String message = u"A low-level exception occurred in: ";
  message += pluginName;
  message += u" (";
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
  // U+00E9, not U+FFE9. A null kind gives empty parentheses.
  for (const char* c = kind ? kind : ""; *c; ++c) message += char16_t(static_cast<unsigned char>(*c));
  message += u")";
  return message;
}

// Answers other than 0, 2 and 4 have no effect, and neither does 0 without an attached debugger.
void ActOnDialogAnswer(int answer) {
  if (answer == kAnswerSuppressA || answer == kAnswerSuppressB) {
    gDialogsSuppressed.store(true, std::memory_order_relaxed);
  } else if (answer == kAnswerDebug && kelpcore::debug::IsDebuggerAttached()) {
    kelpcore::debug::DebugBreak();
  }
}

}  // namespace

void ShowPluginCrashReportDialog(const char* kind, const UTF16String& pluginName) {
  const UTF16String message = ComposeCrashMessage(kind, pluginName);
  // Recorded before the flag is checked, so a crash whose dialog is suppressed still leaves its
  // error text.
  SDKErrors::SetSDKErrorString(message, UTF16String());
  if (gDialogsSuppressed.load(std::memory_order_relaxed)) return;
  const UTF8String text = kelpcore::utility::UTF16to8(message);
  ActOnDialogAnswer(kelpcore::debug::DisplayAssert("Exception Occurred!", text.c_str()));
}

namespace detail {

bool CrashReportDialogsSuppressed() { return gDialogsSuppressed.load(std::memory_order_relaxed); }

void ResetCrashReportSuppressionForTesting() {
  gDialogsSuppressed.store(false, std::memory_order_relaxed);
}

}  // namespace detail
}  // namespace ML
