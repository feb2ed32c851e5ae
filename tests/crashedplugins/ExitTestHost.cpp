// A host on the shipped libplugharbor.so whose user-interface (main) thread
// keeps delivering posted messages and reporting SDK events while another
// thread loads every plug-in, as a host's start-up screen does. A plug-in
// may end the process while it loads (exit() on the loading thread): the
// process then ends with the plug-in's status, while this thread still runs
// on the library's process-wide objects. Exit status 3 when the load
// returned instead.
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "PlugHarbor/PlugHarbor.h"
#include "PlugHarbor/PluginLoading.h"
#include "PlugHarbor/SDKErrors.h"
#include "XKT/Messaging.h"

int main() {
  // A process that cannot end (a sanitizer's report meeting exit() on the
  // other thread) is ended after this many seconds, and the test fails.
  alarm(60);
  ML::PlugHarbor::Initialize();
  std::atomic<bool> loaded{false};
  std::atomic<long> delivered{0};
  XKT::StationRegistry::RegisterStation(XKT::kStation_AboutDialog);
  XKT::StationRegistry::AddListener(XKT::kStation_AboutDialog, [&delivered](const XKT::Message&) { ++delivered; });
  std::thread loader([&loaded] {
    ML::PlugHarbor::LoadAllPlugins(u"", {}, {});
    loaded = true;
  });
  while (!loaded) {
    XKT::StationUtils::PostMessageToUIThread(
        XKT::kStation_AboutDialog, std::make_shared<XKT::SetStatusTextMessage>(u"main thread"), false);
    XKT::StationUtils::FlushPostedMessagesOnUIThread();
    ML::SDKErrors::SetSDKInfoString(u"still running", u"");
  }
  loader.join();
  ML::PlugHarbor::Shutdown();
  return 3;
}
