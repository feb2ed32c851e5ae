// A plug-in module factory whose answers a test scripts, and the modules it
// makes. Every call is noted in the factory's `calls`.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "PlugHarbor/PluginModuleFactory.h"

namespace loadingtest {

struct FactoryScript {
  // RecognizePlugin's status per file name (the plug-in's path's file
  // part), by index; 0 past the end. Files not named get `otherStatuses`.
  std::map<std::u16string, std::vector<int32_t>> statuses;
  std::vector<int32_t> otherStatuses;
  // What the modules answer.
  bool saveComplete = true;
  int32_t saveResult = 0;
  int32_t loadResult = 0;
  // RecognizePlugin returns no module although it answers a status, this
  // many times.
  int nullModuleAnswers = 0;
};

class ScriptedFactory final : public XKT::Counted<ML::IPluginModuleFactory> {
 public:
  ScriptedFactory(std::string tag, FactoryScript script) : mTag(std::move(tag)), mScript(std::move(script)) {}
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override;
  XKT::InterfaceRef<ML::IPluginModule> CreatePluginModule(XKT::InterfaceRef<ML::IPlugin> plugin) override;
  XKT::InterfaceRef<ML::IPluginModule> RecognizePlugin(XKT::InterfaceRef<ML::IPlugin> plugin,
                                                       int32_t index, int32_t* status) override;
  void AddPluginModule(XKT::InterfaceRef<ML::IPluginModule> module) override;

  // "recognize <file> <index>", "create <file>", "add <module name>",
  // "save <module name> in <key name>", "load <module name>".
  std::vector<std::string> calls;
  FactoryScript& Script() { return mScript; }
  const std::string& Tag() const { return mTag; }

 private:
  std::string mTag;
  FactoryScript mScript;
  std::vector<XKT::InterfaceRef<ML::IPluginModule>> mKept;
};

// Registers a new scripted factory under `guid`; the registry and the
// caller share it.
XKT::InterfaceRef<ScriptedFactory> RegisterScriptedFactory(const GUID& guid, std::string tag,
                                                          FactoryScript script);

// {0000000N-0000-0000-0000-000000000000}
GUID TestGuid(uint32_t n);

}  // namespace loadingtest
