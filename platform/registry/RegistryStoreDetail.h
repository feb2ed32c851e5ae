// What the units of RegistryStore share: the busy timeout, a text's bytes
// as SQLite binds them, and the write transaction that every write that
// reaches the store runs its body in.
#pragma once

#include <string_view>

#include "RegistryStore.h"
#include "RegistryStores.h"
#include "XKT/Registry.h"

namespace XKT::registry {

// How long a write waits for another process's transaction.
inline constexpr int kBusyTimeoutMs = 15000;

inline RawBytes TextBytes(std::u16string_view text) {
  return RawBytes{text.data(), text.size() * sizeof(char16_t)};
}

template <class Body>
int32_t RegistryStore::Write(Lock& lock, Body&& body) {
  int32_t rc = PrepareRead(/*forWrite=*/true);
  if (rc < 0) return rc;
  if (mState != State::kOpen && (rc = CreateStore()) < 0) return rc;
  if (mState != State::kOpen) return kRegistry_StoreUnavailable;
  if (mReadOnly) return RefuseWrite();
  if ((rc = BeginTransaction()) < 0) return rc;
  RefreshCache();  // the write lock is held: this is the latest state
  if (mState != State::kOpen) return kRegistry_StoreUnavailable;
  int32_t result = PrepareSchemaForWrite();
  if (result >= 0) result = body();
  if (!mConnection.InTransaction()) {
    // SQLite rolled the transaction back (an I/O error, a full disk).
    AbandonTransaction();
    return result < 0 ? result : kRegistry_StoreUnavailable;
  }
  if (result < 0) {
    AbandonTransaction();
    return result;
  }
  if ((rc = CommitTransaction()) < 0) return rc;
  YieldTurnIfContended(lock);
  return result;
}

}  // namespace XKT::registry
