#include "RegistryStores.h"

#include <array>
#include <atomic>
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
// but what they cached stays until the process is gone. Replaced, never
// freed, in the child of a fork.
StoreTable* gTable = nullptr;

StoreTable& Table() {
  static StoreTable* const first = [] {
    auto* made = new StoreTable;
    std::atexit(CloseStoresAtExit);
    gTable = made;
    return made;
  }();
  static_cast<void>(first);
  return *gTable;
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

std::atomic<bool> gAnyKeepsWritesInMemory{false};

thread_local std::array<int, kRootCount> tBatchDepth{};
thread_local std::array<int, kRootCount> tSnapshotDepth{};
thread_local std::array<int, kRootCount> tMemoryFallbackDepth{};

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

bool AnyStoreKeepsWritesInMemory() { return gAnyKeepsWritesInMemory.load(std::memory_order_acquire); }

void NoteStoreKeepsWritesInMemory() { gAnyKeepsWritesInMemory.store(true, std::memory_order_release); }

int ThreadMemoryFallbackDepth(int32_t root) {
  return IsValidRoot(root) ? tMemoryFallbackDepth[static_cast<size_t>(root)] : 0;
}

int ChangeThreadMemoryFallbackDepth(int32_t root, int delta) {
  if (!IsValidRoot(root)) return 0;
  return tMemoryFallbackDepth[static_cast<size_t>(root)] += delta;
}

}  // namespace XKT::registry

namespace XKT {

void AbandonRegistryStoresInForkedChild() {
  // The table, the stores and their connections are the parent's copies;
  // their mutexes may be held by threads that do not exist here. Nothing of
  // them is touched (SQLite's rule for a fork), and no descriptor of theirs
  // is closed, since closing one would drop this process's own locks on the
  // same files. A fresh table opens fresh connections on first use.
  registry::Table();
  registry::gTable = new registry::StoreTable;
  registry::tBatchDepth = {};
  registry::tSnapshotDepth = {};
}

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
