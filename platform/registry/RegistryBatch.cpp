#include "RegistryStores.h"
#include "XKT/Registry.h"

namespace XKT {

RegistryBatch::RegistryBatch(int32_t root)
    : mRoot(root), mActive(root == kRegistryRoot_User || root == kRegistryRoot_Machine) {
  if (!mActive || registry::ChangeThreadBatchDepth(mRoot, +1) > 1) return;
  if (auto store = registry::AcquireStore(mRoot)) store->BeginBatch();
}

RegistryBatch::~RegistryBatch() {
  if (!mActive || registry::ChangeThreadBatchDepth(mRoot, -1) > 0) return;
  // The outermost batch: the last one of the process commits what was
  // gathered.
  if (auto store = registry::FindStore(mRoot)) store->EndBatch();
}

}  // namespace XKT
