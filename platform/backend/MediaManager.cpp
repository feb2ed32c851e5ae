#include "MF/MediaManager.h"

#include <mutex>

namespace MF {
namespace {
std::mutex gMediaManagerMutex;
XKT::InterfaceRef<IMediaManager> gMediaManager;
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
