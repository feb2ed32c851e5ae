#include "RegistryStores.h"
#include "XKT/Registry.h"

namespace XKT {

RegistryBatch::RegistryBatch(int32_t root)
    : mRoot(root), mActive(root == kRegistryRoot_User || root == kRegistryRoot_Machine) {
  if (!mActive || registry::ChangeThreadBatchDepth(mRoot, +1) > 1) return;
  if (auto store = registry::AcquireStore(mRoot)) store->BeginBatch();
}

RegistryBatch::~RegistryBatch() { Commit(); }

int32_t RegistryBatch::Commit() {
  if (!mActive) return 0;
  mActive = false;
  if (registry::ChangeThreadBatchDepth(mRoot, -1) > 0) return 0;
  // The outermost batch: the last one of the process commits what was
  // gathered.
  auto store = registry::FindStore(mRoot);
  return store ? store->EndBatch() : 0;
}

}  // namespace XKT
