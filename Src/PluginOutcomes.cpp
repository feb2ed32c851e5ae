#include "PluginFileReports.h"

#include <utility>

#include "kelpcore/Text.h"

namespace ML {
namespace {

PlugHarbor::PluginFileObserver gObserver;
thread_local PluginFileReportScope* tScope = nullptr;

}  // namespace

namespace PlugHarbor {

const char* PluginFileOutcomeName(PluginFileOutcome outcome) {
  switch (outcome) {
    case PluginFileOutcome::kRestoredFromCache:
      return "from the cache";
    case PluginFileOutcome::kLoadedFromDisk:
      return "from disk";
    case PluginFileOutcome::kIgnored:
      return "ignored";
    case PluginFileOutcome::kCrashed:
      return "crashed";
    case PluginFileOutcome::kHung:
      return "hung";
    case PluginFileOutcome::kFailed:
      return "failed";
    case PluginFileOutcome::kBlacklisted:
      return "blacklisted";
    case PluginFileOutcome::kNotLoaded:
      return "not loaded";
  }
  return "unknown";
}

void SetPluginFileObserver(PluginFileObserver observer) { gObserver = std::move(observer); }

}  // namespace PlugHarbor

bool HasPluginFileObserver() { return static_cast<bool>(gObserver); }

void ReportPluginFile(const PluginFileReport& report) {
  if (gObserver) gObserver(report);
}

PluginFileReportScope::PluginFileReportScope(const PluginFileEntry& entry)
    : mStarted(std::chrono::steady_clock::now()), mOuter(tScope) {
  mReport.path = entry.path;
  tScope = this;
}

PluginFileReportScope::~PluginFileReportScope() { tScope = mOuter; }

PluginFileReport PluginFileReportScope::Finish() {
  mReport.duration = std::chrono::steady_clock::now() - mStarted;
  return std::move(mReport);
}

PluginFileReport* CurrentPluginFileReport() { return tScope ? &tScope->Report() : nullptr; }

void NotePluginFileOutcome(PluginFileOutcome outcome, std::u16string_view reason) {
  if (!tScope) return;
  tScope->Report().outcome = outcome;
  tScope->Report().reason = reason;
}

void NotePluginFileLoader(const kelpcore::utility::Guid& loader) {
  if (tScope) tScope->Report().loaders.push_back(loader);
}

void NotePluginFileCacheRefused() {
  if (tScope) tScope->Report().cacheRefused = true;
}

void ForgetPluginFileLoaders() {
  if (tScope) tScope->Report().loaders.clear();
}

}  // namespace ML
