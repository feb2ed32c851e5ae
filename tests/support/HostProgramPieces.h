// Pieces of the host programs that tests start as child processes, each
// linked against the shipped libplugharbor.so as a host links it.
#pragma once

#include <pthread.h>
#include <signal.h>

#include "PlugHarbor/PluginModuleFactory.h"

namespace phtest {

// A module that caches one value of its own ("Saved" = 1) and restores only
// when it finds it, as a module that keeps its state in the cache does.
class SavedValueModule final : public XKT::Counted<ML::IPluginModule> {
 public:
  explicit SavedValueModule(const char16_t* name) : mName(name) {}
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    return XKT::AnswerQuery(this, static_cast<ML::IPluginModule*>(this),
                            iid == ML::IID_IPluginModule || iid == IID_XKTUnknown, out);
  }
  UTF16String GetModuleName() override { return mName; }
  int32_t SaveToRegistry(XKT::RegistryKey& key, bool* outComplete) override {
    *outComplete = true;
    return key.SetUInt32Value(u"Saved", 1);
  }
  int32_t LoadFromRegistry(XKT::RegistryKey& key) override {
    uint32_t saved = 0;
    return key.GetUInt32Value(u"Saved", saved) == 0 && saved == 1 ? 0 : -1;
  }

 private:
  const char16_t* mName;
};

// Blocks every signal on the calling thread, as hosts do on their worker
// threads.
inline void BlockEverySignal() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace phtest
