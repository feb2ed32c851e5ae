// A complete PlugHarbor host: it names its plug-in folder, its registry store
// and its documents folder through the host settings, starts the library,
// registers its own loader and meta-plug-in handlers, watches every file's
// outcome, lets the prescan load the new files in worker processes, loads
// all plug-ins, calls one effect's entry point under the crash guard, tells
// where the loading log is and shuts the library down.
//
//   plugharbor_example_host [PLUGIN_FOLDER [STATE_FOLDER]]
//
// PLUGIN_FOLDER becomes the "plugins.localized" folder; STATE_FOLDER (made
// when missing) holds the user registry store with the plug-in cache, the
// machine store (no VST folder) and the loading log. Without them the
// host-layer settings apply as they stand: PLUGHARBOR_* variables, else the
// defaults. Run it twice: the second start restores the unchanged files from
// the cache. Exit status 0, 1 when the load failed, 2 for a usage error.
#include <PlugHarbor/GuardedCalls.h>
#include <PlugHarbor/PlugHarbor.h>
#include <PlugHarbor/PluginLoading.h>
#include <PlugHarbor/PluginOutcomes.h>
#include <PlugHarbor/Version.h>

#include <Host/Settings.h>
#include <XKT/DirectoryRegistry.h>
#include <XKT/Exception.h>
#include <kelpcore/Guid.h>
#include <kelpcore/Text.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ExampleLoader.h"

namespace {

using kelpcore::utility::UTF16to8;
using kelpcore::utility::UTF8to16;

// Names the cache ("ExamplePluginCache.32") and the log ("ExamplePlugin Loading.log").
const UTF16String kNamePrefix = u"Example";

// Settings win over the PLUGHARBOR_* variables, so a host sets only what it
// decides itself. Folders end with "/".
void NameFolders(const std::filesystem::path& plugins, const std::filesystem::path& state) {
  std::filesystem::create_directories(state);
  const std::string stateDir = std::filesystem::absolute(state).string() + "/";
  Host::SetSetting(Host::Setting::PluginsLocalizedDir, std::filesystem::absolute(plugins).string() + "/");
  Host::SetSetting(Host::Setting::DocumentsDir, stateDir);
  Host::SetSetting(Host::Setting::UserRegistryStore, stateDir + "registry.sqlite");
  Host::SetSetting(Host::Setting::MachineRegistryStore, stateDir + "machine.sqlite");
  // The shared product folders are looked for below these; none exists here.
  Host::SetSetting(Host::Setting::AllUserPluginsDir, stateDir + "shared-plugins/");
  Host::SetSetting(Host::Setting::UserPluginsDir, stateDir + "user-plugins/");
}

// The headers this host was built with against the library it runs with: a
// library of another major version is not the interface compiled in.
bool SameMajorVersion() {
  const char* library = ML::PlugHarbor::GetVersionString();
  std::printf("PlugHarbor %s (headers %s)\n", library, PLUGHARBOR_VERSION_STRING);
  return std::atoi(library) == PLUGHARBOR_VERSION_MAJOR;
}

// Progress, one line per file, from the reports the library makes as it
// decides each file (a host with a start-up screen would show them there).
void ShowProgress() {
  static int shown = 0;
  ML::PlugHarbor::SetPluginFileObserver([](const ML::PlugHarbor::PluginFileReport& report) {
    std::string line = "  [" + std::to_string(++shown) + "] " + (report.prescan ? "prescan " : "") +
                       ML::PlugHarbor::PluginFileOutcomeName(report.outcome) + ": " + UTF16to8(report.path);
    for (const kelpcore::utility::Guid& loader : report.loaders) line += " loader " + UTF16to8(loader.AsString());
    for (const ML::PlugHarbor::MetaPluginEntryReport& entry : report.metaPlugins)
      line += " [" + UTF16to8(entry.name) + "]";
    if (!report.reason.empty()) line += " (" + UTF16to8(report.reason) + ")";
    if (report.cacheRefused) line += " (not kept: the cache refused it)";
    std::printf("%s\n", line.c_str());
  });
}

// The guard catches a fault in the plug-in's code, reports it and returns
// false; the host goes on.
void CallFirstEffect(const std::vector<example_host::TakenPlugin>& taken) {
  for (const example_host::TakenPlugin& one : taken) {
    ML::PluginEntryPoint entry = one.plugin->GetEntryPoint(one.entryPointName);
    if (!entry) continue;
    const UTF16String title = one.plugin->GetTitle();
    int32_t result = 0;
    const bool returned = ML::CallPluginGuarded([&] { result = entry(); }, "Effect", title);
    if (returned)
      std::printf("guarded call: %s of %s returned %d\n", UTF16to8(one.entryPointName).c_str(),
                  UTF16to8(title).c_str(), result);
    else
      std::printf("guarded call: %s crashed; reported, the host goes on\n", UTF16to8(title).c_str());
    return;
  }
  std::printf("guarded call: no plug-in with an entry point was loaded\n");
}

void ListTaken(const std::vector<example_host::TakenPlugin>& plugins,
               const std::vector<example_host::TakenMetaPlugin>& metaPlugins) {
  std::printf("taken by the example loader: %zu\n", plugins.size());
  for (const example_host::TakenPlugin& one : plugins)
    std::printf("  %s (%s), entry point %s, %s\n", UTF16to8(one.plugin->GetTitle()).c_str(),
                one.plugin->GetMatchName().c_str() ? one.plugin->GetMatchName().c_str() : "",
                UTF16to8(one.entryPointName).c_str(), one.restored ? "from the cache" : "from disk");
  std::printf("taken by the meta-plug-in handlers: %zu\n", metaPlugins.size());
  for (const example_host::TakenMetaPlugin& one : metaPlugins)
    std::printf("  type %d, index %u, private data %u\n", one.record.type, one.record.index,
                one.record.privateData1);
}

// The new and changed files are loaded in worker processes first, which
// write what they learn to the cache: a plug-in that crashes or hangs
// there costs a worker, and the load that follows restores the others.
void Prescan() {
  switch (ML::PlugHarbor::PrescanPlugins(kNamePrefix, {}, {})) {
    case 0:
      return;
    case ML::PlugHarbor::kPrescanNotAllDecided:
      std::printf("  not every file was decided in a worker; the load opens the rest itself\n");
      return;
    case ML::PlugHarbor::kPrescanLogNotWritten:
      std::printf("  the prescan log could not be written in full\n");
      return;
    default:  // kPrescanCacheNotWritten
      std::printf("  the plug-in cache refused what was learnt; the load opens those files again\n");
      return;
  }
}

// What the host's loaders took; it outlives the factory, which the library
// keeps until the last Shutdown.
struct Taken {
  std::vector<example_host::TakenPlugin> plugins;
  std::vector<example_host::TakenMetaPlugin> metaPlugins;
};

// Everything between Initialize and Shutdown; false when the load failed.
bool LoadAndUsePlugins(Taken& taken) {
  std::vector<example_host::TakenPlugin>& plugins = taken.plugins;
  std::vector<example_host::TakenMetaPlugin>& metaPlugins = taken.metaPlugins;
  ML::RegisterPluginModuleFactory(kelpcore::utility::Guid(example_host::kExampleLoaderGuid),
                                  example_host::MakeExampleLoader(plugins));
  example_host::RegisterExampleMetaPluginHandlers(metaPlugins);
  ShowProgress();

  bool loaded = true;
  try {
    std::printf("prescan:\n");
    Prescan();
    std::printf("load:\n");
    std::vector<UTF16String> notLoaded;
    ML::PlugHarbor::LoadAllPlugins(notLoaded, kNamePrefix, {}, {});
    for (const UTF16String& path : notLoaded) std::printf("not loaded: %s\n", UTF16to8(path).c_str());
    ListTaken(plugins, metaPlugins);
    CallFirstEffect(plugins);
  } catch (const XKT::Exception& error) {  // e.g. the plug-in cache could not be re-created
    std::fprintf(stderr, "loading failed: %s\n", error.what());
    loaded = false;
  }
  // The log's folder is the documents folder; its lines are for people.
  std::printf("loading log: %s%sPlugin Loading.log\n",
              UTF16to8(XKT::DirectoryRegistry::FindDirectory(u"morvanedocuments")).c_str(),
              UTF16to8(kNamePrefix).c_str());
  ML::PlugHarbor::SetPluginFileObserver({});
  return loaded;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 || (argc > 1 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: plugharbor_example_host [PLUGIN_FOLDER [STATE_FOLDER]]\n");
    return 2;
  }
  try {
    if (argc > 1) NameFolders(argv[1], argc > 2 ? argv[2] : "example-host-state");
  } catch (const std::filesystem::filesystem_error& error) {  // e.g. a state folder it may not make
    std::fprintf(stderr, "plugharbor_example_host: %s\n", error.what());
    return 1;
  }
  if (!SameMajorVersion()) {
    std::fprintf(stderr, "this host needs PlugHarbor %d.x\n", PLUGHARBOR_VERSION_MAJOR);
    return 1;
  }
  Taken taken;
  ML::PlugHarbor::Initialize();
  const bool loaded = LoadAndUsePlugins(taken);
  // The plug-ins go before the library stops (the meta-plug-ins are
  // unloaded here); the factory and its modules go at the last Shutdown.
  taken = Taken();
  ML::PlugHarbor::Shutdown();
  return loaded ? 0 : 1;
}
