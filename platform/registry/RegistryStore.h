// One registry store: a SQLite database file holding a tree of keys and
// their values (each key's values packed in one record beside it, format
// 2; a store of format 1, a row per value, is read as it is and migrated by
// the first write), used through one connection guarded by a mutex, so any
// thread may call any operation. Key handles refer to keys by id; ids are
// never reused, so a handle to a deleted key fails instead of reaching
// another key.
//
// Reads are served from a cache of the store (RegistryCache) that is proven
// current at every call: a look at the WAL-index header (no system call)
// tells whether any connection committed since the last call, and only then
// does "PRAGMA data_version" tell whether that was another connection, in
// which case the cache is dropped. Own writes go through to the cache.
//
// The file is opened on first use; a file that does not exist reads as an
// empty store and is created, with its folder, by the first write. A file
// that cannot be opened or is not a store makes every call fail with
// kRegistry_StoreUnavailable after one line on the host trace; the file is
// never changed then. A store this process may only read is opened
// read-only: with SQLite's locks when it has its shared memory ("-shm") or
// is not in WAL mode, else, when there is no write-ahead log or journal
// either (so no writer and nothing outside the file), as an immutable file,
// checked at every call to be still alone and unchanged (no "-shm", same
// size and times), and opened again once a writer came. Its writes fail
// with kRegistry_AccessDenied.
//
// A store on a network file system (NFS, SMB, FUSE: the file system type
// from statfs, or the host setting RegistryStoreOnNetwork) is used in
// rollback-journal mode with SQLite's file locks, since the shared memory
// of the write-ahead log is not shared between machines; one trace line
// says so.
//
// Writes: each call is one transaction, committed before it returns (WAL
// journal, synchronous=NORMAL: durable when the process is killed). While a
// thread has a RegistryBatch open on this store's root, writes are gathered
// in memory (PendingWrites) instead; reads see them; a key created there
// gets a provisional id that the commit maps to its stored one. When the
// last open batch ends, they are written in one short transaction, so no
// write lock is held while the batch's thread does other work (opens a
// module, runs plug-in code). While writes are pending, the writes of other
// threads join them. A commit that had to wait for another connection lets
// that one have the next turn (a short pause after the commit), and a
// waiting writer looks again every millisecond, so writers of several
// processes take turns.
//
// Kept in memory: once a write is refused for good (the store cannot be
// opened or created, this process may only read it, the disk is full, an
// I/O error) on a thread that holds a RegistryMemoryFallback for this root,
// the store keeps every later write of the process in memory, above what it
// can still read, for the rest of the process; one trace line says so.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <type_traits>
#include <vector>

#include "RegistryCache.h"
#include "RegistryPending.h"
#include "RegistrySqlite.h"
#include "RegistryValue.h"
#include "RegistryWalWatch.h"

namespace XKT::registry {

struct RecordEntry;

// What tells whether a file changed: its identity, size and times.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;
  int64_t modified = 0;
  int64_t changed = 0;
  bool operator==(const FileStamp&) const = default;
};
// False when the file cannot be looked at.
bool StampFile(const std::string& path, FileStamp& out);

// A key reached by a walk: its id, its path below the root with every name
// as created, and where its own name starts in that path.
struct KeyLocation {
  static constexpr int64_t kRootKeyId = 1;
  int64_t id = kRootKeyId;
  UTF16String path;
  size_t nameStart = 0;

  std::u16string_view Name() const { return std::u16string_view(path).substr(nameStart); }
  // Steps down to the sub key `id` named `name` (as created).
  void Append(int64_t childId, std::u16string_view name) {
    if (!path.empty()) path += u'\\';
    nameStart = path.size();
    path.append(name);
    id = childId;
  }
};

// A call of a caller's function with the id and name of a key, made without
// allocating.
class ChildVisitor {
 public:
  template <class Function>
    requires(!std::is_same_v<std::remove_cv_t<Function>, ChildVisitor>)
  ChildVisitor(Function& function)  // NOLINT: made from the caller's lambda
      : mFunction(&function), mCall([](void* called, int64_t id, std::u16string_view name) {
          (*static_cast<Function*>(called))(id, name);
        }) {}
  void operator()(int64_t id, std::u16string_view name) const { mCall(mFunction, id, name); }

 private:
  void* mFunction;
  void (*mCall)(void*, int64_t, std::u16string_view);
};

class RegistryStore {
 public:
  static constexpr int64_t kRootKeyId = KeyLocation::kRootKeyId;

  RegistryStore(int32_t root, std::string path);
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  int32_t Root() const { return mRoot; }
  const std::string& Path() const { return mPath; }

  // Follows `names` (each exactly one key name) down from the key `at`
  // names; on success `at` names the last key, its name as created appended
  // to the path. kRegistry_KeyNotFound when one is missing (`at` is then
  // unspecified).
  int32_t FindPath(std::span<const std::u16string_view> names, KeyLocation& at);
  // Same, creating the missing keys in one transaction: 0 when the last key
  // was created, kRegistry_KeyExisted when it was there.
  int32_t CreatePath(std::span<const std::u16string_view> names, KeyLocation& at);
  // Deletes the sub key `name` of `parent` with every key and value below it.
  int32_t DeleteChild(int64_t parent, std::u16string_view name);
  // Calls `visit(id, name as created)` for each sub key of `parent`, ordered
  // by folded name, under the store's lock: `visit` must not use the store.
  int32_t ListChildren(int64_t parent, ChildVisitor visit);
  // Inside the calling thread's snapshot (or on a file read as immutable):
  // reads `key`'s values and the keys below it with their values into the
  // cache, in ordered range scans of the keys, a part at a time: the first
  // part now, each next one when a lookup of `key`'s sub keys reaches past
  // the part before, which leaves the cache then (RegistryStoreSubtree.cpp).
  // A store of format 1 is read whole, in one scan of the keys and one of
  // the values. Elsewhere it reads nothing: 0. The read ends with the
  // snapshot.
  int32_t ReadSubtree(int64_t key);

  // Copies the value into `out` when it has the type of `out`
  // (kRegistry_WrongType when not).
  int32_t ReadValue(int64_t key, std::u16string_view name, uint32_t& out);
  int32_t ReadValue(int64_t key, std::u16string_view name, uint64_t& out);
  int32_t ReadValue(int64_t key, std::u16string_view name, UTF16String& out);
  int32_t ReadValue(int64_t key, std::u16string_view name, std::vector<uint8_t>& out);
  // Takes `value`, which a batch keeps until it commits.
  int32_t WriteValue(int64_t key, std::u16string_view name, StoredValue value);
  int32_t DeleteValue(int64_t key, std::u16string_view name);
  // The value names of `key` as created, ordered by folded name.
  int32_t ListValueNames(int64_t key, std::vector<UTF16String>& out);

  // The calling thread's outermost batch on this root began or ended. When
  // the last open batch of the process ends, the writes gathered meanwhile
  // are committed.
  void BeginBatch();
  // The commit's result when this end committed, else 0.
  int32_t EndBatch();
  // Whether writes are kept in memory for the rest of the process (see the
  // header comment); then `why` is the store's path, ": " and the reason,
  // and `readable` whether the store itself can still be read.
  bool KeptInMemory(std::string& why, bool& readable);
  // The calling thread's outermost snapshot on this root began or ended.
  // Holders share one read transaction, begun by the first read of one of
  // them and ended by the last holder's end, by any write, or by a read of
  // a thread that is not a holder.
  void BeginSnapshot();
  void EndSnapshot();
  // Commits the pending writes and closes the connection; every later call
  // fails with kRegistry_StoreUnavailable.
  void Close();
  // The same at the process's exit, leaving the cache to the process's end:
  // freeing it entry by entry would cost a good part of a short run.
  void CloseAtExit();

 private:
  enum class State { kUnopened, kMissing, kOpen, kUnavailable, kClosed };
  using Lock = std::unique_lock<std::mutex>;

  // Opens the store if needed and proves the cache current. 0: readable;
  // kEmpty: no store (or no keys table) yet; negative: unusable.
  static constexpr int32_t kEmpty = 1;
  int32_t PrepareRead(bool forWrite = false);
  int32_t OpenExisting();
  int32_t CreateStore();
  // How a connection reads the file: normally, read-only through the
  // store's shared memory, or read-only as a file nobody changes.
  enum class OpenMode { kReadWrite, kReadOnly, kImmutable };
  // Opens and sets up the connection. kReadOnlyNeeded: the store can only
  // be read by this process; open it with ConnectReadOnly.
  static constexpr int32_t kReadOnlyNeeded = 2;
  int32_t Connect(OpenMode mode, bool create);
  int32_t ConnectReadOnly();
  // Refuses a file that is neither empty nor a database; `walFile` tells
  // whether its header says WAL mode.
  int32_t CheckFileHeader(bool& walFile);
  int32_t Configure();
  int32_t CreateFailed(const std::string& reason);
  int32_t RefuseWrite();
  // Traces `line` unless a fault of this store was traced already: a store
  // that keeps failing writes one line, not one per call.
  void TraceFaultOnce(const std::string& line);
  // Whether the file read as immutable is still alone and unchanged.
  bool ImmutableStillHolds() const;
  // SQLite result; `version` and `tables` from one snapshot.
  int QueryFormat(int64_t& version, int64_t& tables);
  int32_t ApplyFormat(int64_t version, int64_t tables);
  int32_t ReadFormat();
  int32_t CreateSchema();
  // Inside a write transaction, before its body: creates the schema of a
  // new store, or migrates a store of format 1 to records.
  int32_t PrepareSchemaForWrite();
  int32_t MigrateToRecords();
  void StartWatching();
  // Proves the cache current for a read (inside the snapshot transaction
  // when the calling thread holds a snapshot) or for a write (outside it).
  void ProveCacheCurrent(bool forWrite);
  void RefreshCache();
  // Takes `dataVersion` (PRAGMA data_version) as the state the cache stands
  // for, dropping the cache when another connection committed since the one
  // last seen; false when the store turned unusable meanwhile.
  bool AdoptDataVersion(int64_t dataVersion);
  bool IsSnapshotHolder() const;
  void BeginSnapshotRead();
  void EndSnapshotRead();

  // Runs `body` (which returns a registry result) inside a write
  // transaction of its own, committed when `body` succeeds. Defined in
  // RegistryStoreDetail.h.
  template <class Body>
  int32_t Write(Lock& lock, Body&& body);
  int32_t BeginTransaction();
  int32_t CommitTransaction();
  void AbandonTransaction();
  // The busy handler: looks again every millisecond or so until the busy
  // timeout, noting that another connection held the store.
  static int WaitWhileBusy(void* store, int attempt);
  // After a commit that had to wait: a short pause (without the mutex) so
  // that a waiting writer of another process takes its turn.
  void YieldTurnIfContended(Lock& lock);

  // ---- pending writes (RegistryStorePending.cpp)
  // A provisional id mapped to the key's stored id once it was committed
  // (0 once it is lost); any other id as it is.
  int64_t Resolve(int64_t id) const;
  // Whether a write goes to the pending writes: a batch of this thread is
  // open, writes are pending already, or they are kept in memory.
  bool WritesPending();
  // PrepareRead, answering kEmpty for a store that cannot be read while
  // writes are kept in memory.
  int32_t PrepareLayeredRead();
  // The same before a write: a store refused for good turns to keeping
  // writes in memory when this thread allows it.
  int32_t PrepareLayeredWrite();
  // Whether `rc` refuses writes for good.
  static bool RefusedForGood(int32_t rc);
  // Turns to keeping writes in memory, when this thread holds a
  // RegistryMemoryFallback for this root; false otherwise.
  bool KeepInMemory();
  // A sub key as a walk sees it: its id and name as created (valid until
  // the cache or the pending writes change).
  struct ChildRef {
    int64_t id = 0;
    std::u16string_view name;
  };
  // The sub key `name` of `parent` as this process sees it: made or deleted
  // among the pending writes, else in the store when `inStore`.
  int32_t FindChild(int64_t parent, std::u16string_view name, bool inStore, ChildRef& out);
  // Pending variants of the writes.
  int32_t MakePending(std::span<const std::u16string_view> names, KeyLocation& at);
  int32_t DeletePending(int64_t id, bool inStore);
  int32_t WritePendingValue(int64_t key, std::u16string_view name, std::optional<StoredValue> value);
  // A read of a value answered by the pending writes: true with `result`
  // (and `out` when 0) when they hold the key or the value, false when the
  // store must answer.
  bool ReadPendingValue(int64_t key, std::u16string_view name, ValueType wanted, CachedValue& out,
                        int32_t& result);
  int32_t ListLayeredChildren(int64_t parent, ChildVisitor visit);
  int32_t ListLayeredValueNames(int64_t key, std::vector<UTF16String>& out);
  // Writes the pending writes in one transaction. 0 when they are stored
  // (or kept in memory); kRegistry_Error when the store stayed busy (they
  // stay pending for the next try); another error when they were lost.
  int32_t CommitPending(Lock& lock);
  int32_t ReplayPending(const PendingWrites& pending, std::unordered_map<int64_t, int64_t>& resolved);
  // Forgets the pending writes; handles to keys made there then fail.
  void DropPending();
  // After a write `rc` that went to the pending writes: commits them at
  // once when no batch is open (a write outside batches is durable when it
  // returns).
  int32_t SettlePending(Lock& lock, int32_t rc);

  // Parts of the writes, run inside a write transaction: the key `id` with
  // everything below it, a value (`name` folded into mFolded first), and
  // the removal of a value.
  int32_t DeleteTree(int64_t id);
  int32_t StoreValue(int64_t key, std::u16string_view name, const StoredValue& value);
  int32_t RemoveStoredValue(int64_t key, std::u16string_view name);
  // The store's own listings, for the layered ones.
  int32_t ListStoreChildren(int64_t parent, ChildVisitor visit);
  int32_t ListStoreValueNames(int64_t key, std::vector<UTF16String>& out);
  // Whether the store lies on a network file system (asked once).
  bool OnNetworkFileSystem();

  // Folds `name` into mFolded; kRegistry_InvalidArgument if it cannot be.
  int32_t Fold(std::u16string_view name);
  // The sub key `name` of `parent`; the pointer holds until the cache
  // changes next.
  int32_t LookupChild(int64_t parent, std::u16string_view name, const CachedKey*& out);
  // Asks the store for the sub key named mFolded (folded) of `parent` and
  // puts it in the cache as `out`, unless `partFrom` is given and the key
  // is better read with the subtree part starting there: `out` then stays
  // null and `*partFrom` names the part. A SQLite result (SQLITE_ROW when
  // the key was found).
  int QueryChild(int64_t parent, int64_t* partFrom, const CachedKey*& out);
  // A lookup's end when the sub key was found.
  int32_t FoundChild(int64_t parent, const CachedKey* child);
  int32_t InsertChild(int64_t parent, std::u16string_view name, const CachedKey*& out);
  int32_t KeyExists(int64_t key, bool& exists);
  // The key's values in the cache (read if need be); a key found gone is
  // cached as deleted.
  int32_t LoadValues(int64_t key, CachedKey*& out);
  int32_t LoadValuesFormat1(int64_t key, CachedKey*& out);
  // ---- the subtree read (RegistryStoreSubtree.cpp)
  // Reads the part of mStream's subtree that starts at the id `from`, in
  // place of the part read before.
  int32_t ReadSubtreePart(int64_t from);
  // After a part's rows: marks which of its keys know all their sub keys.
  int32_t FinishSubtreePart(bool first);
  // Takes mPartChildren as the stream's sub keys of the top.
  void TakePartChildren();
  // Whether the lookup of the sub key `id` of `parent`, missed by the
  // cache, is to read the part starting at `from` first.
  bool SubtreePartFor(int64_t parent, int64_t id, int64_t& from) const;
  // Notes that the sub key `id` of `parent` was looked up.
  void NoteSubtreeLookup(int64_t parent, int64_t id);
  void EndSubtreeRead();
  int32_t ReadWholeSubtreeFormat1(int64_t key);
  // Parts of a subtree read: the sub key in the row (id, parent, name,
  // values, folded name) below `parent`; the same with its record, marked
  // `mark` and added to mSubtree (false for a malformed record); and, in a
  // store of format 1, the values of mSubtree's keys (a SQLite result).
  CachedKey& PutSubtreeKey(CachedKey& parent, const StatementUse& row);
  bool PutSubtreeKeyWithRecord(CachedKey& parent, const StatementUse& row, uint32_t mark);
  int ReadSubtreeValuesFormat1(int64_t key);
  // The entry of the value `name` of a key whose values are read.
  int32_t FindValue(const CachedKey& key, std::u16string_view name, RecordEntry& out, bool& found);
  // `copy(const RecordEntry&)` with the value when it has the type `wanted`.
  template <class Copy>
  int32_t ReadCachedValue(int64_t key, std::u16string_view name, ValueType wanted, Copy&& copy);
  // Inside a write transaction: sets the value `name` of `key` to `value`,
  // or deletes it (null), in the cached record and the store.
  int32_t ChangeValue(int64_t key, std::u16string_view name, const StoredValue* value);
  // The same for a pending key's changes, in order, stored at once.
  int32_t ReplaceValues(int64_t key, const std::vector<PendingWrites::Value>& values);
  // The entry (in mRecord) that sets the value `name` (folded: `folded`)
  // to `value` in place of `replaced` (null: a new entry); none for a null
  // value.
  void NewEntry(std::u16string_view name, std::u16string_view folded, const RecordEntry* replaced,
                const StoredValue* value);
  // Stores the cached key's record, which changed.
  int32_t StoreRecord(const CachedKey& cached);
  void VisitChildren(const CachedKey& parent, ChildVisitor visit);

  // Maps a SQLite error to a registry result; reports storage faults once.
  int32_t Failure(int rc, const char* action);
  int32_t MarkUnavailable(const std::string& reason);
  // A failure while opening: busy means try again later, anything else
  // makes the store unavailable.
  int32_t OpenFailed(int rc);
  // Drops the connection and all that hangs on it (cache, watch, batch).
  void CloseConnection(bool keepCache = false);

  const int32_t mRoot;
  const std::string mPath;
  std::mutex mMutex;
  State mState = State::kUnopened;
  bool mHasSchema = false;
  int64_t mFormat = 0;  // of a store with a schema: 1 a row per value, 2 a record per key
  bool mReadOnly = false;
  bool mImmutable = false;
  FileStamp mImmutableStamp{};
  bool mReportedFault = false;
  SqliteConnection mConnection;
  bool mWalMode = false;
  WalIndexWatch mWatch;
  WalIndexWatch::Header mSeenHeader{};
  int64_t mSeenDataVersion = -1;
  RegistryCache mCache;
  bool mTransactionOpen = false;
  // Batches open on this store, over all threads.
  int mOpenBatches = 0;
  PendingWrites mPending;
  int64_t mNextProvisional = -1;
  std::unordered_map<int64_t, int64_t> mResolved;
  // Writes are kept in memory for the rest of the process, and why.
  bool mMemoryOnly = false;
  std::string mMemoryReason;
  // The reason of the last refused write, for the memory's trace line.
  std::string mLastRefusal;
  // Busy handling: when the current wait began, and whether a wait was seen
  // since the last commit.
  std::chrono::steady_clock::time_point mBusySince{};
  bool mSawContention = false;
  std::optional<bool> mOnNetwork;
  std::vector<std::thread::id> mSnapshotHolders;
  bool mSnapshotReadOpen = false;  // the holders' read transaction is open
  // The subtree read in parts: its top (0: none), the ids [partStart,
  // readUpTo] of the part read last (readUpTo the largest id once the
  // store's end was reached), and the top's sub keys in that part,
  // ascending, with whether each was looked up.
  struct SubtreeStream {
    int64_t top = 0;
    int64_t partStart = 0;
    int64_t readUpTo = 0;
    bool ended = false;
    unsigned parts = 0;
    uint32_t lookupsSinceRead = 0;
    std::vector<int64_t> children;
    std::vector<bool> lookedUp;
  };
  SubtreeStream mStream;
  // Scratch, guarded by mMutex: a folded name, a record being built, the
  // keys of a subtree part and the top's among them, sub keys being ordered.
  UTF16String mFolded;
  std::vector<unsigned char> mRecord;
  std::vector<unsigned char> mReplacedRecord;
  std::vector<CachedKey*> mSubtree;
  std::vector<int64_t> mPartChildren;
  std::vector<const CachedKey*> mOrdered;
};

}  // namespace XKT::registry
