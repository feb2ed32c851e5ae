// Snapshots and transactions. The cache is proven current at every call:
// a look at the WAL-index header tells whether any connection committed,
// and "PRAGMA data_version" whether it was another one, in which case the
// cache is dropped. Snapshot holders share one read transaction. Each write
// is one transaction committed before it returns; a thread's batch joins
// its writes into one transaction (BEGIN IMMEDIATE) that EndBatch commits,
// while other threads' writes wait for it.
#include <chrono>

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
  if (mSnapshotHolders.empty()) EndSnapshotRead();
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
  return mHasSchema || ReadFormat() >= 0;
}

// ---------------------------------------------------------------- writing

int32_t RegistryStore::WaitForOtherBatch(Lock& lock) {
  const std::thread::id self = std::this_thread::get_id();
  const bool free = mBatchEnded.wait_for(lock, std::chrono::milliseconds(kBusyTimeoutMs), [&] {
    return mState == State::kClosed || !mBatchOwner || *mBatchOwner == self;
  });
  if (mState == State::kClosed) return kRegistry_StoreUnavailable;
  return free ? 0 : kRegistry_Error;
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
}

void RegistryStore::EndBatchTransaction() {
  if (mTransactionOpen) CommitTransaction();
  mBatchOwner.reset();
  mBatchEnded.notify_all();
}

void RegistryStore::EndBatch() {
  Lock lock(mMutex);
  if (mBatchOwner != std::this_thread::get_id()) return;
  EndBatchTransaction();
}

}  // namespace XKT::registry
