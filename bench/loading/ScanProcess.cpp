// One start of a host: initialise the library, register the benchmark's
// factory (it recognises every plug-in; its module keeps no state), load
// every plug-in, shut down. With --prescan, a prescan (workers as the host
// setting PLUGHARBOR_PRESCAN_WORKERS says) comes before the load. The host
// settings come from the environment.
#include <cstdio>
#include <string>

#include "BenchNames.h"
#include "PlugHarbor/PlugHarbor.h"
#include "PlugHarbor/PluginLoading.h"
#include "PlugHarbor/PluginModuleFactory.h"
#include "kelpcore/Guid.h"
#include "kelpcore/Text.h"

namespace {

class BenchModule final : public XKT::Counted<ML::IPluginModule> {
 public:
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    return XKT::AnswerQuery(this, static_cast<ML::IPluginModule*>(this),
                            iid == ML::IID_IPluginModule || iid == IID_XKTUnknown, out);
  }
  UTF16String GetModuleName() override { return kelpcore::utility::UTF8to16(loadingbench::kModuleName); }
  int32_t SaveToRegistry(XKT::RegistryKey&, bool* outComplete) override {
    *outComplete = true;
    return 0;
  }
  int32_t LoadFromRegistry(XKT::RegistryKey&) override { return 0; }
};

class BenchFactory final : public XKT::Counted<ML::IPluginModuleFactory> {
 public:
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    return XKT::AnswerQuery(this, static_cast<ML::IPluginModuleFactory*>(this),
                            iid == ML::IID_IPluginModuleFactory || iid == IID_XKTUnknown, out);
  }
  XKT::InterfaceRef<ML::IPluginModule> CreatePluginModule(XKT::InterfaceRef<ML::IPlugin>) override {
    return XKT::InterfaceRef<ML::IPluginModule>(new BenchModule());
  }
  XKT::InterfaceRef<ML::IPluginModule> RecognizePlugin(XKT::InterfaceRef<ML::IPlugin>, int32_t,
                                                       int32_t* status) override {
    *status = ML::kRecognizeStatus_Recognized;
    return XKT::InterfaceRef<ML::IPluginModule>(new BenchModule());
  }
  void AddPluginModule(XKT::InterfaceRef<ML::IPluginModule> module) override {
    mModules.push_back(std::move(module));
  }

 private:
  std::vector<XKT::InterfaceRef<ML::IPluginModule>> mModules;
};

}  // namespace

int main(int argc, char** argv) {
  const bool prescan = argc > 1 && std::string(argv[1]) == "--prescan";
  ML::PlugHarbor::Initialize();
  const auto guid = kelpcore::utility::Guid::FromString(kelpcore::utility::UTF8to16(loadingbench::kFactoryGuidText));
  ML::RegisterPluginModuleFactory(*guid, XKT::InterfaceRef<ML::IPluginModuleFactory>(new BenchFactory()));
  if (prescan && ML::PlugHarbor::PrescanPlugins(u"", {}, {}) != 0) {
    std::fprintf(stderr, "the prescan did not decide every file\n");
    return 1;
  }
  std::vector<UTF16String> notLoaded;
  ML::PlugHarbor::LoadAllPlugins(notLoaded, u"", {}, {});
  ML::PlugHarbor::Shutdown();
  if (!notLoaded.empty()) std::fprintf(stderr, "%zu files not loaded\n", notLoaded.size());
  return notLoaded.empty() ? 0 : 1;
}
