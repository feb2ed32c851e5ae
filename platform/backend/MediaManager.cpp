#include "MF/MediaManager.h"

#include <mutex>

namespace MF {
namespace {
std::mutex gMediaManagerMutex;
// Never destroyed: releasing it at exit would call into a media manager
// that plug-in code on another thread may still use.
XKT::InterfaceRef<IMediaManager>& gMediaManager = *new XKT::InterfaceRef<IMediaManager>;
}  // namespace

XKT::InterfaceRef<IMediaManager> GetMediaManager() {
  std::lock_guard lock(gMediaManagerMutex);
  return gMediaManager;
}

void SetMediaManager(XKT::InterfaceRef<IMediaManager> manager) {
  {
    std::lock_guard lock(gMediaManagerMutex);
    std::swap(gMediaManager, manager);
  }
  // The previous manager is released here, outside the lock.
}

}  // namespace MF
