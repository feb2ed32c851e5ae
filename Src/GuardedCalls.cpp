/*
 * Runs plug-in entry points through the fault guard, so that a fault ends in a call to the crash
 * report dialog and a plain return value. The guard takes one function and one untyped context
 * pointer, so each typed call is packed into a struct on the caller's stack and unpacked by a
 * small adapter.
 */
#include "PlugHarbor/GuardedCalls.h"

#include "Contract.h"
#include "Posix/FaultGuard.h"

namespace ML {
namespace {

struct ComCall {
  ComModuleEntryPoint entry;
};

void RunComCall(void* context) {
  auto* call = static_cast<ComCall*>(context);
  static_cast<void>(call->entry());
}

struct MetaPluginCall {
  MetaPluginEntryPoint entry;
  int32_t selector;
  void* parameter;
  // Written only when the entry point returns, so it is read only after the guard reports success.
  int32_t result;
};

void RunMetaPluginCall(void* context) {
  auto* call = static_cast<MetaPluginCall*>(context);
  call->result = call->entry(call->selector, call->parameter);
}

}  // namespace

void CallComModuleGuarded(ComModuleEntryPoint entry, const UTF16String& pluginName) {
  static constexpr posix::GuardSite kSite{"ML::CallComModuleGuarded", __FILE__, __LINE__};
  ComCall call{entry};
  if (!posix::RunWithFaultGuard(kSite, &RunComCall, &call))
    ShowPluginCrashReportDialog("ComModule", pluginName);
}

int32_t CallMetaPluginModuleGuarded(int32_t selector, MetaPluginEntryPoint entry, void* parameter,
                                    const UTF16String& pluginName) {
  bool faulted = false;
  return CallMetaPluginModuleGuarded(selector, entry, parameter, pluginName, faulted);
}

int32_t CallMetaPluginModuleGuarded(int32_t selector, MetaPluginEntryPoint entry, void* parameter,
                                    const UTF16String& pluginName, bool& faulted) {
  static constexpr posix::GuardSite kSite{"ML::CallMetaPluginModuleGuarded", __FILE__, __LINE__};
  MetaPluginCall call{entry, selector, parameter, 0};
  // Cleared before the call, so a flag left over from an earlier call cannot be mistaken for this
  // one's fault. The flag also separates a fault from a plug-in that itself returns the number
  // kMetaPluginCallFaulted.
  faulted = false;
  if (posix::RunWithFaultGuard(kSite, &RunMetaPluginCall, &call)) return call.result;
  faulted = true;
  ShowPluginCrashReportDialog("MetaPlugin", pluginName);
  return kMetaPluginCallFaulted;
}

bool CallPluginGuarded(void (*call)(void* context), void* context, const char* kind,
                       const UTF16String& pluginName) {
  static constexpr posix::GuardSite kSite{"ML::CallPluginGuarded", __FILE__, __LINE__};
  // A null function throws here, outside the guard; a null context is passed on as it is.
  ML_INPUT_CONTRACT(call != nullptr, "GuardedCalls", __LINE__);
  if (posix::RunWithFaultGuard(kSite, call, context)) return true;
  ShowPluginCrashReportDialog(kind, pluginName);
  return false;
}

}  // namespace ML
