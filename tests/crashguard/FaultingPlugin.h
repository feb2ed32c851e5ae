// The test's view of the faulting fixture plug-in, loaded once per process.
#pragma once

#include "PlugHarbor/GuardedCalls.h"

namespace crashtest {

inline constexpr int32_t kFaultingSelector = 99;

struct FaultingPlugin {
  ML::ComModuleEntryPoint returnNormally;
  ML::ComModuleEntryPoint nullPointer;
  ML::ComModuleEntryPoint badAddress;
  ML::ComModuleEntryPoint busError;
  ML::ComModuleEntryPoint illegalInstruction;
  ML::ComModuleEntryPoint divideByZero;
  ML::ComModuleEntryPoint stackOverflow;
  ML::ComModuleEntryPoint rendezvousThenFault;
  void (*setRendezvousParties)(int parties);
  ML::MetaPluginEntryPoint metaPlugin;
};

// Loads the fixture on first use; a missing fixture or symbol fails the
// calling test with a fatal assertion's message and aborts.
const FaultingPlugin& Plugin();

}  // namespace crashtest
