#include "RegistryStores.h"
#include "XKT/Registry.h"

namespace XKT {

RegistrySnapshot::RegistrySnapshot(int32_t root)
    : mRoot(root), mActive(root == kRegistryRoot_User || root == kRegistryRoot_Machine) {
  if (!mActive || registry::ChangeThreadSnapshotDepth(mRoot, +1) > 1) return;
  // The outermost snapshot makes this thread a holder; the transaction
  // starts with its first read.
  if (auto store = registry::AcquireStore(mRoot)) store->BeginSnapshot();
}

RegistrySnapshot::~RegistrySnapshot() {
  if (!mActive || registry::ChangeThreadSnapshotDepth(mRoot, -1) > 0) return;
  if (auto store = registry::FindStore(mRoot)) store->EndSnapshot();
}

}  // namespace XKT
