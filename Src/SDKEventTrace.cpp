/*
 * Turns SDK reports into single trace lines and hands them to the host's trace. TraceSDKReport
 * asks the category first, so a report that is not traced costs no formatting or text conversion.
 */
#include "SDKEventTrace.h"

#include <locale>
#include <sstream>
#include <utility>

#include "kelpcore/Debug.h"
#include "kelpcore/Text.h"
#include "kelpcore/Threads.h"

namespace ML {

bool SDKTraceCategory::Enabled() {
  // Read before the host is asked: if the settings change in between, the older count is stored
  // and the next call asks again.
  const int32_t changeCount = kelpcore::debug::TraceChangeCount();
  if (mAskedAtChangeCount.load(std::memory_order_acquire) != changeCount) {
    mEnabled.store(kelpcore::debug::TraceEnabled(mName, kSDKReportTraceLevel, true),
                   std::memory_order_relaxed);
    // Stored after the answer, with release order, so a thread that sees the new count also sees
    // the answer that belongs to it.
    mAskedAtChangeCount.store(changeCount, std::memory_order_release);
  }
  return mEnabled.load(std::memory_order_relaxed);
}

std::string FormatSDKTraceLine(uint32_t threadID, std::string_view category, int level,
                               std::u16string_view text) {
  std::ostringstream line;
  // The numbers are plain decimal whatever global locale the host has set
  // (a locale with digit grouping would write "12,345").
  line.imbue(std::locale::classic());
  line << '<' << threadID << "> <" << category << "> <" << level << "> "
       << kelpcore::utility::UTF16to8(text) << "\r\n";
  return std::move(line).str();
}

void TraceSDKReport(SDKTraceCategory& category, std::u16string_view text) {
  if (!category.Enabled()) return;
  kelpcore::debug::Trace(FormatSDKTraceLine(kelpcore::threads::GetCurrentThreadID(),
                                            category.Name(), kSDKReportTraceLevel, text));
}

}  // namespace ML
