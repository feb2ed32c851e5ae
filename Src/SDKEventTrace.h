// Trace lines for SDK reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "kelpcore/StringTypes.h"

namespace ML {

// The level at which SDK reports are traced.
inline constexpr int kSDKReportTraceLevel = 6;

// A trace category with its cached "enabled" answer. The host is asked again
// only when its trace change count has moved since the last question. The
// cache is atomic: reports trace from any thread without a lock, and a stale
// answer lasts at most until the next change is seen.
class SDKTraceCategory {
 public:
  explicit constexpr SDKTraceCategory(const char* name) : mName(name) {}
  const char* Name() const { return mName; }
  bool Enabled();

 private:
  const char* mName;
  std::atomic<int32_t> mAskedAtChangeCount{-1};
  std::atomic<bool> mEnabled{false};
};

// "<thread id> <category> <level> text\r\n" with every field in angle
// brackets except the text, which is the report's first text in UTF-8.
std::string FormatSDKTraceLine(uint32_t threadID, std::string_view category, int level,
                               std::u16string_view text);

// Writes the trace line for `text` when `category` is enabled.
void TraceSDKReport(SDKTraceCategory& category, std::u16string_view text);

}  // namespace ML
