// The factory registry: one process-wide map from GUID to factory, ordered
// by the GUID's less-than order. The map holds one reference to each
// factory from its registration (or start-up) until the last shut-down.
#include "PluginLoaderRegistry.h"

#include <map>
#include <utility>

#include "Contract.h"
#include "LifecycleSteps.h"
#include "Posix/ComModuleFactory.h"

namespace ML {
namespace {

using kelpcore::utility::Guid;
using FactoryMap = std::map<Guid, PluginModuleFactoryRef>;

// Exists from library load to unload; filled and emptied by the calls below.
// Never destroyed (see Host/NoDestructor.h): plug-in code may end the
// process on one thread while another still uses it.
FactoryMap& gFactories = *new FactoryMap;

// Keeps the factory registered first under `guid`; a refused `factory` is
// released when the caller's reference goes.
void InsertUnique(const Guid& guid, PluginModuleFactoryRef factory) {
  gFactories.try_emplace(guid, std::move(factory));
}

PluginModuleFactoryRef ComModuleFactoryInterface() {
  return XKT::Query<IPluginModuleFactory>(*ComModuleFactory::Create(), IID_IPluginModuleFactory);
}

// Asks one factory with the indexes 0, 1, ... while it answers status 1.
int32_t ProbeFactory(const Guid& guid, IPluginModuleFactory& factory,
                     const XKT::InterfaceRef<IPlugin>& plugin,
                     const RecognizedModuleHandler& onRecognized) {
  int32_t recognized = 0;
  for (int32_t index = 0;; ++index) {
    int32_t status = kRecognizeStatus_NotRecognized;
    XKT::InterfaceRef<IPluginModule> module = factory.RecognizePlugin(plugin, index, &status);
    if (status == kRecognizeStatus_NotRecognized) return recognized;
    ++recognized;
    onRecognized(guid, factory, std::move(module));
    if (status != kRecognizeStatus_RecognizedMore) return recognized;
  }
}

}  // namespace

void RegisterPluginModuleFactory(const Guid& guid, PluginModuleFactoryRef inFactory) {
  if (!inFactory) FailInputContract("inFactory != NULL", __FILE__, __LINE__);
  InsertUnique(guid, std::move(inFactory));
}

int32_t InitializePluginLoaderRegistry() {
  if (PluginModuleFactoryRef factory = ComModuleFactoryInterface())
    InsertUnique(Guid(CLSID_ComModuleFactory), std::move(factory));
  return 0;
}

int32_t ShutdownPluginLoaderRegistry() {
  // The factories are released only once the map is empty, so a factory
  // whose destructor registers another finds a consistent map.
  FactoryMap released = std::exchange(gFactories, FactoryMap());
  return 0;
}

PluginModuleFactoryRef FindPluginModuleFactory(const Guid& guid) {
  const auto found = gFactories.find(guid);
  return found == gFactories.end() ? PluginModuleFactoryRef() : found->second;
}

std::vector<std::pair<Guid, PluginModuleFactoryRef>> PluginModuleFactories() {
  return {gFactories.begin(), gFactories.end()};
}

int32_t ProbePluginModuleFactories(const XKT::InterfaceRef<IPlugin>& plugin,
                                   const RecognizedModuleHandler& onRecognized) {
  int32_t recognized = 0;
  for (const auto& [guid, factory] : PluginModuleFactories())
    recognized += ProbeFactory(guid, *factory, plugin, onRecognized);
  return recognized;
}

}  // namespace ML
