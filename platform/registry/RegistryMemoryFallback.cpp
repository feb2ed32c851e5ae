#include "RegistryStores.h"
#include "XKT/Registry.h"

namespace XKT {

RegistryMemoryFallback::RegistryMemoryFallback(int32_t root) : mActive(root == kRegistryRoot_User) {
  if (mActive) registry::ChangeThreadMemoryFallbackDepth(kRegistryRoot_User, +1);
}

RegistryMemoryFallback::~RegistryMemoryFallback() {
  if (mActive) registry::ChangeThreadMemoryFallbackDepth(kRegistryRoot_User, -1);
}

bool RegistryWritesKeptInMemory(int32_t root, RegistryMemoryReport& report) {
  if (!registry::AnyStoreKeepsWritesInMemory()) return false;
  auto store = registry::FindStore(root);
  return store && store->KeptInMemory(report.why, report.storeReadable);
}

}  // namespace XKT
