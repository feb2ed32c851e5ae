// Snapshots and transactions. The cache is proven current at every call:
// a look at the WAL-index header tells whether any connection committed,
// and "PRAGMA data_version" whether it was another one, in which case the
// cache is dropped. Snapshot holders share one read transaction. Each write
// that reaches the store is one transaction (BEGIN IMMEDIATE) committed
// before it returns; the writes gathered while batches are open are
// committed when the last one ends (RegistryStorePending.cpp). Writers of
// several processes take turns: a waiting one looks again every
// millisecond, and one that had to wait pauses briefly after its commit.
#include <chrono>
#include <thread>

#include "RegistryStore.h"
#include "RegistryStoreDetail.h"
#include "RegistryStores.h"
#include "XKT/Registry.h"

namespace XKT::registry {

void RegistryStore::StartWatching() {
  // The header must be read before the data version it stands for.
  if (mWalMode && !mWatch.Attached() && mWatch.Attach(mConnection.Get())) mSeenHeader = mWatch.Read();
}

void RegistryStore::ProveCacheCurrent(bool forWrite) {
  if (mImmutable) return;  // PrepareRead saw the file unchanged
  if (mTransactionOpen) {  // a batch's write transaction: the latest state
    RefreshCache();
    return;
  }
  const bool holder = !forWrite && IsSnapshotHolder();
  if (mSnapshotReadOpen) {
    if (holder) return;  // nothing changes inside the transaction but own writes
    EndSnapshotRead();
  }
  // Without WAL a long read transaction would hold off writers.
  if (holder && mWalMode) {
    BeginSnapshotRead();
    return;
  }
  RefreshCache();
}

bool RegistryStore::IsSnapshotHolder() const {
  if (mSnapshotHolders.empty()) return false;
  const std::thread::id self = std::this_thread::get_id();
  if (mSnapshotHolders.front() == self) return true;
  return std::find(mSnapshotHolders.begin() + 1, mSnapshotHolders.end(), self) != mSnapshotHolders.end();
}

void RegistryStore::BeginSnapshotRead() {
  // The header is taken before the transaction starts, so a commit that
  // the transaction does not see still differs from it afterwards.
  const bool watching = mWatch.Attached() || mWatch.Attach(mConnection.Get());
  const WalIndexWatch::Header header = watching ? mWatch.Read() : WalIndexWatch::Header{};
  int64_t dataVersion = -1;
  if (mConnection.Execute("BEGIN") != SQLITE_OK) {
    RefreshCache();
    return;
  }
  // The first read starts the transaction; its data version is the state
  // every read inside sees.
  if (mConnection.QueryInt64("PRAGMA data_version", dataVersion) != SQLITE_OK) {
    if (mConnection.InTransaction()) mConnection.Execute("ROLLBACK");
    mCache.Clear();
    return;
  }
  mSnapshotReadOpen = true;
  if (!AdoptDataVersion(dataVersion)) return;
  if (watching) mSeenHeader = header;
}

void RegistryStore::EndSnapshotRead() {
  if (!mSnapshotReadOpen) return;
  mSnapshotReadOpen = false;
  if (mConnection.InTransaction() && mConnection.Execute("COMMIT") != SQLITE_OK)
    mConnection.Execute("ROLLBACK");
}

void RegistryStore::BeginSnapshot() {
  Lock lock(mMutex);
  if (!IsSnapshotHolder()) mSnapshotHolders.push_back(std::this_thread::get_id());
}

void RegistryStore::EndSnapshot() {
  Lock lock(mMutex);
  auto found = std::find(mSnapshotHolders.begin(), mSnapshotHolders.end(), std::this_thread::get_id());
  if (found == mSnapshotHolders.end()) return;
  mSnapshotHolders.erase(found);
  if (!mSnapshotHolders.empty()) return;
  EndSnapshotRead();
  EndSubtreeRead();  // its parts are read in the snapshot
}

void RegistryStore::RefreshCache() {
  WalIndexWatch::Header header{};
  if (mWatch.Attached()) {
    if (mWatch.Equals(mSeenHeader)) return;
    header = mWatch.Read();
  } else if (mWalMode && mWatch.Attach(mConnection.Get())) {
    header = mWatch.Read();  // the index exists now; watch from here on
  }
  int64_t dataVersion = -1;
  if (mConnection.QueryInt64("PRAGMA data_version", dataVersion) != SQLITE_OK) {
    mCache.Clear();
    return;
  }
  if (!AdoptDataVersion(dataVersion)) return;
  if (mWatch.Attached()) mSeenHeader = header;
}

bool RegistryStore::AdoptDataVersion(int64_t dataVersion) {
  // The data version moves only for commits of other connections; own
  // writes are already in the cache.
  if (dataVersion == mSeenDataVersion) return true;
  mCache.Clear();
  mSeenDataVersion = dataVersion;
  return ReadFormat() >= 0;  // another process may have made or migrated the store
}

// ---------------------------------------------------------------- writing

int RegistryStore::WaitWhileBusy(void* store, int attempt) {
  auto* self = static_cast<RegistryStore*>(store);
  const auto now = std::chrono::steady_clock::now();
  if (attempt == 0) self->mBusySince = now;
  self->mSawContention = true;
  if (now - self->mBusySince >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
  // SQLite's own handler sleeps up to 100 ms between looks, long enough for
  // a writer that just committed to take the lock again first. Looking
  // every millisecond (every few once the wait is long) finds the store
  // free within a millisecond of a commit.
  std::this_thread::sleep_for(std::chrono::microseconds(attempt < 2000 ? 1000 : 5000));
  return 1;
}

void RegistryStore::YieldTurnIfContended(Lock& lock) {
  if (!mSawContention) return;
  mSawContention = false;
  // Another writer waited for this one and may be waiting again: let it
  // take the lock before this process's next transaction can.
  constexpr auto kTurn = std::chrono::milliseconds(3);
  lock.unlock();
  std::this_thread::sleep_for(kTurn);
  lock.lock();
}

int32_t RegistryStore::BeginTransaction() {
  const int rc = mConnection.Execute("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return Failure(rc, "write to");
  mTransactionOpen = true;
  return 0;
}

int32_t RegistryStore::CommitTransaction() {
  const int rc = mConnection.Execute("COMMIT");
  if (rc != SQLITE_OK) {
    const int32_t result = Failure(rc, "commit to");
    AbandonTransaction();
    return result;
  }
  mTransactionOpen = false;
  return 0;
}

void RegistryStore::AbandonTransaction() {
  if (mConnection.InTransaction()) mConnection.Execute("ROLLBACK");
  mTransactionOpen = false;
  mCache.Clear();  // it may hold what was rolled back
  if (mConnection.IsOpen()) ReadFormat();  // so may the schema or its format
}

void RegistryStore::BeginBatch() {
  Lock lock(mMutex);
  ++mOpenBatches;
}

int32_t RegistryStore::EndBatch() {
  Lock lock(mMutex);
  if (mOpenBatches > 0) --mOpenBatches;
  return mOpenBatches == 0 ? CommitPending(lock) : 0;
}

}  // namespace XKT::registry
