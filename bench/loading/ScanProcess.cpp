// One start of a host: initialise the library, register the benchmark's
// factory (it recognises every plug-in), load every plug-in, shut down. With
// --prescan, a prescan (workers as the host setting
// PLUGHARBOR_PRESCAN_WORKERS says) comes before the load. The host settings
// come from the environment.
//   bench_loading_scan [--prescan] [<module values>]
// With a count of module values (0 or 3, default 0), each module keeps that
// many values of its own under its module key, as real modules do: they
// are written by SaveToRegistry and read back by LoadFromRegistry, which
// fails when one is missing or different, so that the file loads from disk.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchNames.h"
#include "PeakMemory.h"
#include "PlugHarbor/PlugHarbor.h"
#include "PlugHarbor/PluginLoading.h"
#include "PlugHarbor/PluginModuleFactory.h"
#include "kelpcore/Guid.h"
#include "kelpcore/Text.h"

namespace {

int gModuleValues = 0;

class BenchModule final : public XKT::Counted<ML::IPluginModule> {
 public:
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    return XKT::AnswerQuery(this, static_cast<ML::IPluginModule*>(this),
                            iid == ML::IID_IPluginModule || iid == IID_XKTUnknown, out);
  }
  UTF16String GetModuleName() override { return kelpcore::utility::UTF8to16(loadingbench::kModuleName); }
  int32_t SaveToRegistry(XKT::RegistryKey& key, bool* outComplete) override {
    *outComplete = true;
    if (gModuleValues == 0) return 0;
    int32_t rc = key.SetStringValue(loadingbench::kModulePathValue, loadingbench::kModulePath);
    if (rc >= 0) rc = key.SetUInt32Value(loadingbench::kModuleVersionValue, loadingbench::kModuleVersion);
    if (rc >= 0) rc = key.SetUInt32Value(loadingbench::kModuleFlagsValue, loadingbench::kModuleFlags);
    return rc < 0 ? rc : 0;
  }
  int32_t LoadFromRegistry(XKT::RegistryKey& key) override {
    if (gModuleValues == 0) return 0;
    if (key.GetStringValue(loadingbench::kModulePathValue, mPath) < 0 || mPath != loadingbench::kModulePath)
      return -1;
    if (key.GetUInt32Value(loadingbench::kModuleVersionValue, mVersion) < 0 ||
        mVersion != loadingbench::kModuleVersion)
      return -1;
    if (key.GetUInt32Value(loadingbench::kModuleFlagsValue, mFlags) < 0 || mFlags != loadingbench::kModuleFlags)
      return -1;
    return 0;
  }

 private:
  UTF16String mPath;
  uint32_t mVersion = 0;
  uint32_t mFlags = 0;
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
  // The plug-in and the number are ignored: each call sets the recognised status and returns a
  // newly made module, so no two calls share one.
  XKT::InterfaceRef<ML::IPluginModule> RecognizePlugin(XKT::InterfaceRef<ML::IPlugin>, int32_t,
                                                       int32_t* status) override {
    *status = ML::kRecognizeStatus_Recognized;
    return XKT::InterfaceRef<ML::IPluginModule>(new BenchModule());
  }
  void AddPluginModule(XKT::InterfaceRef<ML::IPluginModule> module) override {
    mModules.push_back(std::move(module));
  }

 private:
  // Holds a reference to each module added, until the factory is destroyed.
  std::vector<XKT::InterfaceRef<ML::IPluginModule>> mModules;
};

}  // namespace

int main(int argc, char** argv) {
  bool prescan = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--prescan")
      prescan = true;
    else
      gModuleValues = std::atoi(argv[i]);
  }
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
  loadingbench::ReportPeakMemory();
  return notLoaded.empty() ? 0 : 1;
}
