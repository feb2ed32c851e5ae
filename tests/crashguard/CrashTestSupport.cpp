/*
 * Backs the recorders with file-level state, because the hooks are plain functions that get no
 * object to write to. A recorder's constructor resets that state and then installs its hook, the
 * hook writes to it from whichever thread reports or faults, and the accessors read it back.
 * Recorders of one kind therefore share one record, and destroying either clears the hook for
 * both.
 */
#include "CrashTestSupport.h"

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "CrashReport.h"
#include "kelpcore/Debug.h"

namespace crashtest {
namespace {

using kelpcore::utility::exceptions::FilterDisposition;

std::mutex gDialogMutex;
std::vector<Dialog> gDialogs;
std::atomic<int> gDialogAnswer{1};

int RecordDialog(const char* title, const char* message) {
  std::lock_guard lock(gDialogMutex);
  gDialogs.push_back({title, message});
  return gDialogAnswer.load();
}

// The filter's record: only atomics, written from signal handlers.
constexpr size_t kMaxAsked = 8;
std::atomic<FilterDisposition> gFilterAnswer{FilterDisposition::ExecuteHandler};
std::atomic<const char*> gPassOnFunction{nullptr};
std::atomic<int> gFilterCalls{0};
std::atomic<uint32_t> gLastCode{0};
std::atomic<const char*> gLastFile{nullptr};
std::atomic<int> gLastLine{0};
std::array<std::atomic<const char*>, kMaxAsked> gAsked{};

FilterDisposition RecordFilter(uint32_t code, const char* file, int line, const char* function) {
  // Claims a slot for this call alone, even when threads fault together; calls from index 8 on are
  // counted, but their function is not kept.
  const int call = gFilterCalls.fetch_add(1);
  if (call < static_cast<int>(kMaxAsked)) gAsked[call].store(function);
  gLastCode = code;
  gLastFile = file;
  gLastLine = line;
  const char* passOn = gPassOnFunction.load();
  // Compares the text, since equal names need not share an address.
  if (passOn && std::strcmp(passOn, function) == 0) return FilterDisposition::ContinueSearch;
  return gFilterAnswer.load();
}

}  // namespace

DialogRecorder::DialogRecorder(int answer) {
  {
    std::lock_guard lock(gDialogMutex);
    gDialogs.clear();
  }
  gDialogAnswer = answer;
  kelpcore::debug::SetAssertDialogHook(&RecordDialog);
}

DialogRecorder::~DialogRecorder() { kelpcore::debug::SetAssertDialogHook(nullptr); }

std::vector<Dialog> DialogRecorder::Dialogs() const {
  std::lock_guard lock(gDialogMutex);
  return gDialogs;
}

FilterRecorder::FilterRecorder(FilterDisposition answer) {
  gFilterAnswer = answer;
  gPassOnFunction = nullptr;
  gFilterCalls = 0;
  for (auto& asked : gAsked) asked = nullptr;
  kelpcore::utility::exceptions::SetFilterHook(&RecordFilter);
}

FilterRecorder::~FilterRecorder() { kelpcore::utility::exceptions::SetFilterHook(nullptr); }

// Keeps the pointer, not a copy, so the name must outlive its use. The constructor resets it, so a
// new recorder needs its own call.
void FilterRecorder::PassOn(const char* function) { gPassOnFunction = function; }
int FilterRecorder::Calls() const { return gFilterCalls; }
uint32_t FilterRecorder::LastCode() const { return gLastCode; }
std::string FilterRecorder::LastFile() const { return gLastFile ? gLastFile.load() : ""; }
int FilterRecorder::LastLine() const { return gLastLine; }

std::string FilterRecorder::FunctionsAsked() const {
  std::string joined;
  for (const auto& asked : gAsked) {
    const char* function = asked.load();
    // Slots fill from index 0, so the first null ends the list.
    if (!function) break;
    if (!joined.empty()) joined += " / ";
    joined += function;
  }
  return joined;
}

void CrashGuardTest::SetUp() {
  // Suppression lasts beyond a test, so one test's answer 2 or 4 would silence the dialogs of the
  // next.
  ML::detail::ResetCrashReportSuppressionForTesting();
  ML::SDKErrors::ClearEventBuffer(false);
  // Read only for its side effect of emptying the last error text.
  static_cast<void>(ML::SDKErrors::GetSDKErrorString());
}

std::vector<ML::SDKErrors::Event> CrashGuardTest::Events() const {
  std::vector<ML::SDKErrors::Event> events;
  ML::SDKErrors::GetEventBuffer(events);
  return events;
}

void DisableCoreDumps() {
  // Zeroes the hard limit too, which an unprivileged process cannot raise again, so this belongs
  // in a death test's child.
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

}  // namespace crashtest
