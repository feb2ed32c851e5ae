// A host built against libplugharbor.so as a host links it: it starts the
// library, registers a factory that recognises every plug-in, loads all
// plug-ins on a thread that blocks every signal, and stops the library.
// The host settings come from the environment. Exit status 0 when the load
// returned; it prints the number of files not loaded and the number of
// modules its factory was handed ("not loaded: N, modules: M").

#include <cstdio>
#include <thread>
#include <vector>

#include "HostProgramPieces.h"
#include "PlugHarbor/PlugHarbor.h"
#include "PlugHarbor/PluginLoading.h"
#include "PlugHarbor/PluginModuleFactory.h"
#include "kelpcore/Guid.h"

namespace {

constexpr GUID kFactoryGuid = {0x0000000A, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x0A}};

class Factory final : public XKT::Counted<ML::IPluginModuleFactory> {
 public:
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    return XKT::AnswerQuery(this, static_cast<ML::IPluginModuleFactory*>(this),
                            iid == ML::IID_IPluginModuleFactory || iid == IID_XKTUnknown, out);
  }
  XKT::InterfaceRef<ML::IPluginModule> CreatePluginModule(XKT::InterfaceRef<ML::IPlugin>) override {
    return XKT::InterfaceRef<ML::IPluginModule>(new phtest::SavedValueModule(u"Host Module"));
  }
  XKT::InterfaceRef<ML::IPluginModule> RecognizePlugin(XKT::InterfaceRef<ML::IPlugin>, int32_t,
                                                       int32_t* status) override {
    *status = ML::kRecognizeStatus_Recognized;
    return XKT::InterfaceRef<ML::IPluginModule>(new phtest::SavedValueModule(u"Host Module"));
  }
  void AddPluginModule(XKT::InterfaceRef<ML::IPluginModule> module) override { mKept.push_back(module); }
  size_t Kept() const { return mKept.size(); }

 private:
  std::vector<XKT::InterfaceRef<ML::IPluginModule>> mKept;
};

}  // namespace

int main() {
  ML::PlugHarbor::Initialize();
  const XKT::InterfaceRef<Factory> factory(new Factory());
  ML::RegisterPluginModuleFactory(kelpcore::utility::Guid(kFactoryGuid),
                                  XKT::InterfaceRef<ML::IPluginModuleFactory>(factory));
  std::vector<UTF16String> notLoaded;
  std::thread loader([&notLoaded] {
    phtest::BlockEverySignal();
    ML::PlugHarbor::LoadAllPlugins(notLoaded, u"", {}, {});
  });
  loader.join();
  const size_t modules = factory->Kept();
  ML::PlugHarbor::Shutdown();
  std::printf("not loaded: %zu, modules: %zu\n", notLoaded.size(), modules);
  return 0;
}
