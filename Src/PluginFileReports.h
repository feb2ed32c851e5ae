// The per-file reports that PluginOutcomes.h's observer receives, and the
// notes the loading code makes into the report of the file it is deciding.
//
// The driver (LoadPluginFiles) opens a report scope for each file; the
// decision, the meta-plug-in loader and the crash markers note what they
// find into the scope's report on the same thread. Notes made outside a
// scope go nowhere, so the decision works unchanged when nobody listens.
#pragma once

#include <chrono>
#include <string_view>

#include "PlugHarbor/PluginOutcomes.h"
#include "PluginFileList.h"

namespace ML {

using PlugHarbor::PluginFileOutcome;
using PlugHarbor::PluginFileReport;

// The reasons of the outcomes that the loading code itself decides.
inline constexpr char16_t kCrashedTheHostReason[] = u"it took its host down the last time it was loaded";

// Whether a host observer is registered.
bool HasPluginFileObserver();
// Hands a finished report to the host's observer, if one is registered.
// The observer's exceptions pass on to the caller.
void ReportPluginFile(const PluginFileReport& report);

// The report of the file being decided on this thread while it lives: its
// path, its outcome (kLoadedFromDisk until a note says otherwise) and the
// time from the scope's start. Scopes nest; the innermost gets the notes.
class PluginFileReportScope {
 public:
  explicit PluginFileReportScope(const PluginFileEntry& entry);
  ~PluginFileReportScope();
  PluginFileReportScope(const PluginFileReportScope&) = delete;
  PluginFileReportScope& operator=(const PluginFileReportScope&) = delete;

  PluginFileReport& Report() { return mReport; }
  // Sets the duration from the scope's start and gives the report away.
  PluginFileReport Finish();

 private:
  PluginFileReport mReport;
  std::chrono::steady_clock::time_point mStarted;
  PluginFileReportScope* mOuter;
};

// The report of the innermost scope on this thread, or null.
PluginFileReport* CurrentPluginFileReport();

// Notes into the current report; no effect without one.
void NotePluginFileOutcome(PluginFileOutcome outcome, std::u16string_view reason = {});
void NotePluginFileLoader(const kelpcore::utility::Guid& loader);
void ForgetPluginFileLoaders();
void NotePluginFileCacheRefused();

}  // namespace ML
