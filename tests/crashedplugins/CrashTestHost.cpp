// A host program on the shipped libplugharbor.so that starts once: its
// settings come from the environment, it loads every plug-in and ends.
#include "PlugHarbor/PlugHarbor.h"
#include "PlugHarbor/PluginLoading.h"

int main() {
  ML::PlugHarbor::Initialize();
  ML::PlugHarbor::LoadAllPlugins(u"", {}, {});
  ML::PlugHarbor::Shutdown();
  return 0;
}
