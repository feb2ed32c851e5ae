/*
 * Loads the fixture plug-in and resolves its exports into one table that every caller of Plugin()
 * shares, aborting the process if the module or a symbol is missing.
 */
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FaultingPlugin.h"
#include "TestEnvironment.h"

namespace crashtest {
namespace {

void* Require(void* module, const char* name) {
  // With glibc a null handle would search the whole process, so it counts as a missing symbol
  // instead.
  void* symbol = module ? dlsym(module, name) : nullptr;
  if (!symbol) {
    std::fprintf(stderr, "fixture symbol %s missing: %s\n", name, dlerror());
    std::abort();
  }
  return symbol;
}

template <class Function>
Function Get(void* module, const char* name) {
  return reinterpret_cast<Function>(Require(module, name));
}

FaultingPlugin Load() {
  const std::string path = phtest::FixtureDir() + "/crashguard_faulting_plugin.so";
  // Never closed: the plug-in stays mapped for the whole test process.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // Only reports the failure; the abort comes from the first Get below.
  if (!module) std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
  using Com = ML::ComModuleEntryPoint;
  // Filled by position: the order must match the struct, and swapping two entries of the same type
  // would still compile.
  return FaultingPlugin{
      Get<Com>(module, "ReturnNormally"),
      Get<Com>(module, "FaultNullPointer"),
      Get<Com>(module, "FaultBadAddress"),
      Get<Com>(module, "FaultBusError"),
      Get<Com>(module, "FaultIllegalInstruction"),
      Get<Com>(module, "FaultDivideByZero"),
      Get<Com>(module, "FaultStackOverflow"),
      Get<Com>(module, "RendezvousThenFault"),
      Get<void (*)(int)>(module, "SetRendezvousParties"),
      Get<ML::MetaPluginEntryPoint>(module, "MVMetaPlugin"),
  };
}

}  // namespace

const FaultingPlugin& Plugin() {
  // Initialised once, even when several threads make the first call together.
  static const FaultingPlugin plugin = Load();
  return plugin;
}

}  // namespace crashtest
