#include "ExampleLoader.h"

namespace example_host {
namespace {

constexpr char16_t kEntryPointValue[] = u"Entry Point";

// What the factory remembers about one plug-in: the plug-in object and its
// entry point's name, which it keeps in the cache so that a restored plug-in
// needs no look at its file.
class ExampleModule final : public XKT::Counted<ML::IPluginModule> {
 public:
  ExampleModule(XKT::InterfaceRef<ML::IPlugin> plugin, UTF16String entryPointName)
      : mPlugin(std::move(plugin)), mEntryPointName(std::move(entryPointName)) {}

  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    return XKT::AnswerQuery(this, static_cast<ML::IPluginModule*>(this),
                            iid == ML::IID_IPluginModule || iid == IID_XKTUnknown, out);
  }
  UTF16String GetModuleName() override { return kExampleModuleName; }
  int32_t SaveToRegistry(XKT::RegistryKey& key, bool* outComplete) override {
    const int32_t result = key.SetStringValue(kEntryPointValue, mEntryPointName);
    // Only a complete save lets the next start restore the file from the
    // cache; an incomplete one makes it load from disk again.
    *outComplete = XKT::RegistrySucceeded(result);
    return result;
  }
  int32_t LoadFromRegistry(XKT::RegistryKey& key) override {
    mRestored = true;
    return key.GetStringValue(kEntryPointValue, mEntryPointName);
  }

  TakenPlugin Taken() const { return {mPlugin, mEntryPointName, mRestored}; }

 private:
  XKT::InterfaceRef<ML::IPlugin> mPlugin;
  UTF16String mEntryPointName;
  bool mRestored = false;
};

class ExampleLoader final : public XKT::Counted<ML::IPluginModuleFactory> {
 public:
  explicit ExampleLoader(std::vector<TakenPlugin>& taken) : mTaken(taken) {}

  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    return XKT::AnswerQuery(this, static_cast<ML::IPluginModuleFactory*>(this),
                            iid == ML::IID_IPluginModuleFactory || iid == IID_XKTUnknown, out);
  }
  // The cache says the plug-in is ours: an empty module that LoadFromRegistry fills.
  XKT::InterfaceRef<ML::IPluginModule> CreatePluginModule(XKT::InterfaceRef<ML::IPlugin> plugin) override {
    return XKT::InterfaceRef<ML::IPluginModule>(new ExampleModule(std::move(plugin), {}));
  }
  // Takes effect modules and quick filters that name an entry point; one
  // module per plug-in, so the status is 2 ("recognised, no further module").
  XKT::InterfaceRef<ML::IPluginModule> RecognizePlugin(XKT::InterfaceRef<ML::IPlugin> plugin, int32_t index,
                                                       int32_t* status) override {
    *status = ML::kRecognizeStatus_NotRecognized;
    if (index != 0 || !plugin) return {};
    XKT::InterfaceRef<ML::IPiPL> pipl = plugin->GetPiPL();
    if (!pipl || pipl->IsEmpty()) return {};
    const int32_t kind = pipl->GetKind();
    if (kind != ML::kPiPLKind_Effect && kind != ML::kPiPLKind_QuickFilter) return {};
    UTF16String entryPointName = pipl->GetEntryPointName();
    if (entryPointName.empty()) return {};
    *status = ML::kRecognizeStatus_Recognized;
    return XKT::InterfaceRef<ML::IPluginModule>(new ExampleModule(std::move(plugin), std::move(entryPointName)));
  }
  // A ready module, just recognised and cached or just restored: keep it.
  void AddPluginModule(XKT::InterfaceRef<ML::IPluginModule> module) override {
    if (auto* ours = dynamic_cast<ExampleModule*>(module.GetRaw())) mTaken.push_back(ours->Taken());
  }

 private:
  std::vector<TakenPlugin>& mTaken;
};

std::vector<TakenMetaPlugin>* gTakenMetaPlugins = nullptr;

// A meta-plug-in handler is a plain function: it finds its state in a
// variable of its own. Keeping `module` keeps the meta-plug-in loaded.
void TakeMetaPlugin(XKT::ObjectPtr<ML::MetaPluginModule> module, const MVRPGetPluginParam& record) {
  if (gTakenMetaPlugins) gTakenMetaPlugins->push_back({std::move(module), record});
}

}  // namespace

XKT::InterfaceRef<ML::IPluginModuleFactory> MakeExampleLoader(std::vector<TakenPlugin>& taken) {
  return XKT::InterfaceRef<ML::IPluginModuleFactory>(new ExampleLoader(taken));
}

void RegisterExampleMetaPluginHandlers(std::vector<TakenMetaPlugin>& taken) {
  gTakenMetaPlugins = &taken;
  ML::MetaPluginLoader::RegisterMetaPluginHandlerFunction(kGeneratorType, &TakeMetaPlugin);
  ML::MetaPluginLoader::RegisterMetaPluginHandlerFunction(kTransitionType, &TakeMetaPlugin);
}

}  // namespace example_host
