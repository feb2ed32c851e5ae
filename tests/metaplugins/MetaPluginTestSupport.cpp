/*
 * Supplies the recorders and the clean starting state that the meta-plug-in tests rely on. The
 * hooks are plain functions, so what they record goes into file-level vectors guarded by one
 * mutex, and tests read copies of them. SetUp empties the logs before it installs the hooks, and
 * TearDown removes the hooks again.
 */
#include "MetaPluginTestSupport.h"

#include <mutex>

#include "Host/Settings.h"
#include "kelpcore/Debug.h"
#include "kelpcore/Errors.h"

namespace metatest {
namespace {

std::mutex gMutex;
std::vector<std::string> gDialogs;
std::vector<ContractReport> gContractReports;

int RecordDialog(const char*, const char* message) {
  std::lock_guard lock(gMutex);
  gDialogs.emplace_back(message);
  return 1;
}

// Keeps the condition and file but drops the line number, so the expectations do not depend on
// where a check stands in its source.
bool RecordContract(const char* condition, const char* file, int) {
  std::lock_guard lock(gMutex);
  gContractReports.push_back({condition, file});
  return false;
}

}  // namespace

UTF16String FixturePath(const std::string& fileName) {
  const std::string path = META_FIXTURE_DIR + fileName;
  return UTF16String(path.begin(), path.end());  // the fixture folder's path is ASCII
}

// The language is set before a test loads anything, since start-up passes it on. A test may
// override it afterwards.
void MetaPluginTest::SetUp() {
  metafixture::ClearCalls();
  Host::SetSetting(Host::Setting::Language, "en_US");
  ML::SDKErrors::ClearEventBuffer(false);
  {
    std::lock_guard lock(gMutex);
    gDialogs.clear();
    gContractReports.clear();
  }
  kelpcore::debug::SetAssertDialogHook(&RecordDialog);
  kelpcore::debug::SetContractDialogHook(&RecordContract);
}

void MetaPluginTest::TearDown() {
  kelpcore::debug::SetContractDialogHook(nullptr);
  kelpcore::debug::SetAssertDialogHook(nullptr);
  Host::ClearSetting(Host::Setting::Language);
}

std::vector<ML::SDKErrors::Event> MetaPluginTest::Events() {
  std::vector<ML::SDKErrors::Event> events;
  ML::SDKErrors::GetEventBuffer(events);
  return events;
}

std::vector<std::string> MetaPluginTest::Dialogs() {
  std::lock_guard lock(gMutex);
  return gDialogs;
}

std::vector<ContractReport> MetaPluginTest::ContractReports() {
  std::lock_guard lock(gMutex);
  return gContractReports;
}

// With an empty middle and the default language this gives kLoaded, {1, 0x0409}, {2}, kUnloaded.
std::vector<LoggedCall> StartedAndShutDown(std::vector<LoggedCall> middle, uint16_t language) {
  using namespace metafixture;
  std::vector<LoggedCall> calls{{kLoaded}, {1, language}};
  calls.insert(calls.end(), middle.begin(), middle.end());
  calls.push_back({2});
  calls.push_back({kUnloaded});
  return calls;
}

}  // namespace metatest
