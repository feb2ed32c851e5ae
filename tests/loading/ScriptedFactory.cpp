/*
 * Answers the plug-in loader from a FactoryScript and notes the calls as text, so that a test can
 * compare their order with plain strings. The factory hands out modules that write into its own
 * `calls` and read its script at the moment they are asked, so a test may change the script
 * between loads. Interface queries and name requests leave no note. RegisterScriptedFactory gives
 * the test a reference to the same object that the registry uses.
 */
#include "ScriptedFactory.h"

#include "XKT/PathUtils.h"
#include "kelpcore/Guid.h"
#include "kelpcore/Text.h"

namespace loadingtest {
namespace {

std::string Narrow(const UTF16String& text) { return kelpcore::utility::UTF16to8(text); }

// A module named "<factory tag> <index>" that stores its index as "Index".
class ScriptedModule final : public XKT::Counted<ML::IPluginModule> {
 public:
  // The factory is held by plain reference and must outlive the module. A counted reference would
  // form a cycle with the modules the factory keeps.
  ScriptedModule(ScriptedFactory& factory, std::string name) : mFactory(factory), mName(std::move(name)) {}
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    return XKT::AnswerQuery(this, static_cast<ML::IPluginModule*>(this),
                            iid == ML::IID_IPluginModule || iid == IID_XKTUnknown, out);
  }
  UTF16String GetModuleName() override { return kelpcore::utility::UTF8to16(mName); }
  // Stores the whole module name under "Module", whatever result the script then gives, so a
  // scripted failure still leaves the value in the key.
  int32_t SaveToRegistry(XKT::RegistryKey& key, bool* outComplete) override {
    mFactory.calls.push_back("save " + mName + " in " + Narrow(key.GetName()));
    key.SetStringValue(u"Module", GetModuleName());
    *outComplete = mFactory.Script().saveComplete;
    return mFactory.Script().saveResult;
  }
  int32_t LoadFromRegistry(XKT::RegistryKey& key) override {
    UTF16String stored;
    key.GetStringValue(u"Module", stored);
    // The stored name replaces the constructed one before the call is noted, so a module created
    // as "A ?" logs "load A 1" if that was saved.
    mName = Narrow(stored);
    mFactory.calls.push_back("load " + mName);
    return mFactory.Script().loadResult;
  }

 private:
  ScriptedFactory& mFactory;
  std::string mName;
};

std::u16string FileOf(const XKT::InterfaceRef<ML::IPlugin>& plugin) {
  // A null plug-in is noted as "(null)" instead of being dereferenced.
  return plugin ? XKT::PathUtils::GetFilePart(plugin->GetFullPath()) : u"(null)";
}

}  // namespace

XKT::XKTRESULT ScriptedFactory::QueryInterface(const GUID& iid, void** out) {
  return XKT::AnswerQuery(this, static_cast<ML::IPluginModuleFactory*>(this),
                          iid == ML::IID_IPluginModuleFactory || iid == IID_XKTUnknown, out);
}

XKT::InterfaceRef<ML::IPluginModule> ScriptedFactory::CreatePluginModule(
    XKT::InterfaceRef<ML::IPlugin> plugin) {
  calls.push_back("create " + Narrow(FileOf(plugin)));
  return XKT::InterfaceRef<ML::IPluginModule>(new ScriptedModule(*this, mTag + " ?"));
}

XKT::InterfaceRef<ML::IPluginModule> ScriptedFactory::RecognizePlugin(
    XKT::InterfaceRef<ML::IPlugin> plugin, int32_t index, int32_t* status) {
  const std::u16string file = FileOf(plugin);
  calls.push_back("recognize " + Narrow(file) + " " + std::to_string(index));
  const auto found = mScript.statuses.find(file);
  // A file named in the script never falls back to otherStatuses, even if its list is empty. With
  // answers {5, 0}, index 0 gives status 5 and a module, while index 1 and everything past the end
  // give 0 and none.
  const std::vector<int32_t>& answers = found == mScript.statuses.end() ? mScript.otherStatuses : found->second;
  *status = index < static_cast<int32_t>(answers.size()) ? answers[static_cast<size_t>(index)] : 0;
  if (*status == 0) return {};
  // Reached for nonzero statuses alone, so a 0 answer does not use up the count. The status stays
  // set although no module is returned.
  if (mScript.nullModuleAnswers > 0) {
    --mScript.nullModuleAnswers;
    return {};
  }
  return XKT::InterfaceRef<ML::IPluginModule>(new ScriptedModule(*this, mTag + " " + std::to_string(index)));
}

void ScriptedFactory::AddPluginModule(XKT::InterfaceRef<ML::IPluginModule> module) {
  // The name must be read before the move below empties the reference.
  calls.push_back("add " + Narrow(module->GetModuleName()));
  mKept.push_back(std::move(module));
}

XKT::InterfaceRef<ScriptedFactory> RegisterScriptedFactory(const GUID& guid, std::string tag,
                                                          FactoryScript script) {
  XKT::InterfaceRef<ScriptedFactory> factory(new ScriptedFactory(std::move(tag), std::move(script)));
  ML::RegisterPluginModuleFactory(kelpcore::utility::Guid(guid), factory);
  return factory;
}

GUID TestGuid(uint32_t n) { return GUID{n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}; }

}  // namespace loadingtest
