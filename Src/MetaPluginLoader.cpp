// The meta-plug-in handler table and the load of one meta-plug-in file.
#include "PlugHarbor/MetaPluginLoader.h"

#include <vector>

#include "Contract.h"

namespace ML {

MetaPluginLoader MetaPluginLoader::sInstance;

MetaPluginLoader::MetaPluginLoader() = default;
MetaPluginLoader::~MetaPluginLoader() = default;

MetaPluginLoader& MetaPluginLoader::Instance() { return sInstance; }

void MetaPluginLoader::RegisterMetaPluginHandlerFunction(MVPluginType type,
                                                         MetaPluginHandlerFunction inHandler) {
  if (!inHandler) FailInputContract("inHandler != NULL", "MetaPluginLoader", __LINE__);
  sInstance.mHandlers.emplace(type, inHandler);  // keeps the first handler of a type
}

void MetaPluginLoader::LoadPlugin(const UTF16String& path) {
  XKT::ObjectPtr<MetaPluginModule> module;
  if (MetaPluginModule::Load(path, module) < 0) return;

  std::vector<MVRPGetPluginParam> records;
  module->EnumeratePlugins(records);
  module->CachePiPLs(records);
  for (const MVRPGetPluginParam& record : records) {
    const auto handler = mHandlers.find(record.type);
    if (handler != mHandlers.end()) handler->second(module, record);
  }
  // `module` goes last: when no handler kept it, this shuts the
  // meta-plug-in down and unloads it.
}

}  // namespace ML
