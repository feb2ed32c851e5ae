// A host program on the shipped libplugharbor.so, as a host links it: it
// starts the library, registers a loader that takes every plug-in with a
// property list, blocks every signal on its threads, and, while a second
// thread keeps working, runs (per its arguments) a prescan, a start
// (LoadAllPlugins), or a prescan and then a start. Settings come from the
// environment.
//
// It prints a line for every file the observer hears of:
//   <P for the prescan, L for the start> TAB <outcome> TAB <file name> TAB
//   <reason> TAB <number of loaders>
// and "prescan <result>" after the prescan, "second thread <rounds>" at the
// end. Exit status 0 when it got to the end.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostProgramPieces.h"
#include "PlugHarbor/PlugHarbor.h"
#include "PlugHarbor/PluginLoading.h"
#include "PlugHarbor/PluginModuleFactory.h"
#include "PlugHarbor/PluginOutcomes.h"
#include "XKT/Messaging.h"
#include "kelpcore/Guid.h"
#include "kelpcore/Text.h"

namespace {

constexpr GUID kFactoryGuid = {0x0000000B, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x0B}};

class Factory final : public XKT::Counted<ML::IPluginModuleFactory> {
 public:
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    return XKT::AnswerQuery(this, static_cast<ML::IPluginModuleFactory*>(this),
                            iid == ML::IID_IPluginModuleFactory || iid == IID_XKTUnknown, out);
  }
  XKT::InterfaceRef<ML::IPluginModule> CreatePluginModule(XKT::InterfaceRef<ML::IPlugin>) override {
    return XKT::InterfaceRef<ML::IPluginModule>(new phtest::SavedValueModule(u"Prescan Host Module"));
  }
  XKT::InterfaceRef<ML::IPluginModule> RecognizePlugin(XKT::InterfaceRef<ML::IPlugin> plugin, int32_t index,
                                                       int32_t* status) override {
    *status = ML::kRecognizeStatus_NotRecognized;
    if (index != 0 || !plugin) return {};
    const XKT::InterfaceRef<ML::IPiPL> pipl = plugin->GetPiPL();
    if (!pipl || pipl->IsEmpty()) return {};
    *status = ML::kRecognizeStatus_Recognized;
    return XKT::InterfaceRef<ML::IPluginModule>(new phtest::SavedValueModule(u"Prescan Host Module"));
  }
  void AddPluginModule(XKT::InterfaceRef<ML::IPluginModule>) override {}
};

void Print(const std::string& line) {
  // One write per line: the worker processes never print, but keep it whole.
  std::string text = line + "\n";
  if (write(STDOUT_FILENO, text.data(), text.size()) < 0) _exit(3);
}

void PrintReport(const ML::PlugHarbor::PluginFileReport& report) {
  const std::string path = kelpcore::utility::UTF16to8(report.path);
  Print(std::string(report.prescan ? "P" : "L") + "\t" + ML::PlugHarbor::PluginFileOutcomeName(report.outcome) +
        "\t" + path.substr(path.rfind('/') + 1) + "\t" + kelpcore::utility::UTF16to8(report.reason) + "\t" +
        std::to_string(report.loaders.size()));
}


// Another thread of the host, busy with its own work and its own lock, and
// delivering posted messages, for as long as plug-ins are found.
class SecondThread {
 public:
  SecondThread()
      : mThread([this] {
          phtest::BlockEverySignal();
          while (!mStop) {
            std::lock_guard lock(mMutex);
            mWork.assign(1000, static_cast<char>(mRounds % 128));
            ++mRounds;
            // As a user-interface thread does: it delivers the status texts
            // that the loading posts, holding the message queue's lock
            // while the workers are forked.
            XKT::StationUtils::FlushPostedMessagesOnUIThread();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  ~SecondThread() {
    mStop = true;
    mThread.join();
    Print("second thread " + std::string(mRounds > 0 ? "ran" : "did not run"));
  }

 private:
  std::atomic<bool> mStop{false};
  std::mutex mMutex;
  std::string mWork;
  long mRounds = 0;
  std::thread mThread;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "prescan-and-start";
  phtest::BlockEverySignal();
  ML::PlugHarbor::Initialize();
  ML::RegisterPluginModuleFactory(kelpcore::utility::Guid(kFactoryGuid),
                                  XKT::InterfaceRef<ML::IPluginModuleFactory>(new Factory()));
  ML::PlugHarbor::SetPluginFileObserver(&PrintReport);
  {
    const SecondThread second;
    if (mode != "start") Print("prescan " + std::to_string(ML::PlugHarbor::PrescanPlugins(u"", {}, {})));
    if (mode != "prescan") ML::PlugHarbor::LoadAllPlugins(u"", {}, {});
  }
  ML::PlugHarbor::SetPluginFileObserver({});
  ML::PlugHarbor::Shutdown();
  return 0;
}
