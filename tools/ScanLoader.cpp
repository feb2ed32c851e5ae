/*
 * Recognises a plug-in by its property list alone and answers with a placeholder module that has a
 * name but no state. The cache hooks of that module write and read nothing and report success.
 * Recognition and direct creation both build a fresh module, and the loader holds on to none of
 * them.
 */
#include "ScanLoader.h"

namespace plugharbor_tool {
namespace {

// Remembers nothing beyond being this loader's: the cache keeps the file's
// property list itself.
class ScanModule final : public XKT::Counted<ML::IPluginModule> {
 public:
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    return XKT::AnswerQuery(this, static_cast<ML::IPluginModule*>(this),
                            iid == ML::IID_IPluginModule || iid == IID_XKTUnknown, out);
  }
  UTF16String GetModuleName() override { return kScanModuleName; }
  // Reports a complete save although nothing is written under the key, which matches a load that
  // reads nothing back.
  int32_t SaveToRegistry(XKT::RegistryKey&, bool* outComplete) override {
    *outComplete = true;
    return 0;
  }
  int32_t LoadFromRegistry(XKT::RegistryKey&) override { return 0; }
};

class ScanLoader final : public XKT::Counted<ML::IPluginModuleFactory> {
 public:
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    return XKT::AnswerQuery(this, static_cast<ML::IPluginModuleFactory*>(this),
                            iid == ML::IID_IPluginModuleFactory || iid == IID_XKTUnknown, out);
  }
  XKT::InterfaceRef<ML::IPluginModule> CreatePluginModule(XKT::InterfaceRef<ML::IPlugin>) override {
    return XKT::InterfaceRef<ML::IPluginModule>(new ScanModule());
  }
  XKT::InterfaceRef<ML::IPluginModule> RecognizePlugin(XKT::InterfaceRef<ML::IPlugin> plugin, int32_t index,
                                                       int32_t* status) override {
    *status = ML::kRecognizeStatus_NotRecognized;
    // The status is already set to not recognised, so each early return leaves it defined. Only
    // index 0 can match, which limits a plug-in to one recognised module.
    if (index != 0 || !plugin) return {};
    XKT::InterfaceRef<ML::IPiPL> pipl = plugin->GetPiPL();
    if (!pipl || pipl->IsEmpty()) return {};
    *status = ML::kRecognizeStatus_Recognized;
    return XKT::InterfaceRef<ML::IPluginModule>(new ScanModule());
  }
  // The modules are not kept: the scan only wants the decisions.
  void AddPluginModule(XKT::InterfaceRef<ML::IPluginModule>) override {}
};

}  // namespace

XKT::InterfaceRef<ML::IPluginModuleFactory> MakeScanLoader() {
  return XKT::InterfaceRef<ML::IPluginModuleFactory>(new ScanLoader());
}

}  // namespace plugharbor_tool
