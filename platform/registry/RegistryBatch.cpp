#include "RegistryStores.h"
#include "XKT/Registry.h"

namespace XKT {

RegistryBatch::RegistryBatch(int32_t root)
    : mRoot(root), mActive(root == kRegistryRoot_User || root == kRegistryRoot_Machine) {
  if (mActive) registry::ChangeThreadBatchDepth(mRoot, +1);
}

RegistryBatch::~RegistryBatch() {
  if (!mActive || registry::ChangeThreadBatchDepth(mRoot, -1) > 0) return;
  // The outermost batch commits what this thread wrote to the store.
  if (auto store = registry::FindStore(mRoot)) store->EndBatch();
}

}  // namespace XKT
