// The process's registry stores, one per root, opened on first use from the
// path that the host settings give at that moment, and the calling thread's
// batch, snapshot and memory fallback depths per root.
#pragma once

#include <cstdint>
#include <memory>

#include "RegistryStore.h"

namespace XKT::registry {

// The store of `root` (0 user, 1 machine), made on first use; null for any
// other root.
std::shared_ptr<RegistryStore> AcquireStore(int32_t root);
// The store of `root` if one is in use, else null.
std::shared_ptr<RegistryStore> FindStore(int32_t root);

// How many RegistryBatch objects of `root` the calling thread has open; 0
// for an invalid root.
int ThreadBatchDepth(int32_t root);
// Adds `delta` to it; returns the new depth.
int ChangeThreadBatchDepth(int32_t root, int delta);
// The same for RegistrySnapshot objects.
int ChangeThreadSnapshotDepth(int32_t root, int delta);
// Whether some store of the process keeps writes in memory (a cheap look
// before the store is asked), and the note that one does.
bool AnyStoreKeepsWritesInMemory();
void NoteStoreKeepsWritesInMemory();
// The same for RegistryMemoryFallback objects.
int ThreadMemoryFallbackDepth(int32_t root);
int ChangeThreadMemoryFallbackDepth(int32_t root, int delta);

}  // namespace XKT::registry
