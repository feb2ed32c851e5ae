#include "RegistryStores.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <string>

#include "Host/Settings.h"
#include "XKT/Registry.h"

namespace XKT::registry {
namespace {

constexpr size_t kRootCount = 2;

bool IsValidRoot(int32_t root) { return root >= 0 && static_cast<size_t>(root) < kRootCount; }

struct StoreTable {
  std::mutex mutex;
  std::array<std::shared_ptr<RegistryStore>, kRootCount> stores;
};

void CloseStoresAtExit();

// Never destroyed: at exit the stores are closed (an open batch commits),
// but what they cached stays until the process is gone.
StoreTable& Table() {
  static StoreTable* const table = [] {
    auto* made = new StoreTable;
    std::atexit(CloseStoresAtExit);
    return made;
  }();
  return *table;
}

void CloseStoresAtExit() {
  StoreTable& table = Table();
  std::lock_guard lock(table.mutex);
  for (auto& store : table.stores)
    if (store) store->CloseAtExit();
}

std::string StorePath(int32_t root) {
  return Host::GetSetting(root == kRegistryRoot_User ? Host::Setting::UserRegistryStore
                                                     : Host::Setting::MachineRegistryStore);
}

thread_local std::array<int, kRootCount> tBatchDepth{};
thread_local std::array<int, kRootCount> tSnapshotDepth{};

}  // namespace

std::shared_ptr<RegistryStore> AcquireStore(int32_t root) {
  if (!IsValidRoot(root)) return nullptr;
  StoreTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto& store = table.stores[static_cast<size_t>(root)];
  if (!store) store = std::make_shared<RegistryStore>(root, StorePath(root));
  return store;
}

std::shared_ptr<RegistryStore> FindStore(int32_t root) {
  if (!IsValidRoot(root)) return nullptr;
  StoreTable& table = Table();
  std::lock_guard lock(table.mutex);
  return table.stores[static_cast<size_t>(root)];
}

int ThreadBatchDepth(int32_t root) {
  return IsValidRoot(root) ? tBatchDepth[static_cast<size_t>(root)] : 0;
}

int ChangeThreadBatchDepth(int32_t root, int delta) {
  if (!IsValidRoot(root)) return 0;
  return tBatchDepth[static_cast<size_t>(root)] += delta;
}

int ChangeThreadSnapshotDepth(int32_t root, int delta) {
  if (!IsValidRoot(root)) return 0;
  return tSnapshotDepth[static_cast<size_t>(root)] += delta;
}

}  // namespace XKT::registry

namespace XKT {

void ResetRegistryStores() {
  std::array<std::shared_ptr<registry::RegistryStore>, registry::kRootCount> closing;
  {
    registry::StoreTable& table = registry::Table();
    std::lock_guard lock(table.mutex);
    closing.swap(table.stores);
  }
  // Handles still holding a store see it closed; the next use opens anew.
  for (auto& store : closing)
    if (store) store->Close();
}

}  // namespace XKT
