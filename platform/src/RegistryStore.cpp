#include "RegistryStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>

#include "RegistryNames.h"
#include "RegistryStores.h"
#include "XKT/Registry.h"
#include "kelpcore/Debug.h"

namespace XKT::registry {
namespace {

// How long a write waits for another process's (or thread's) transaction.
constexpr int kBusyTimeoutMs = 15000;
constexpr int64_t kFormatVersion = 1;

// Key 1 is the root. Ids are never reused (AUTOINCREMENT), so a handle to a
// deleted key cannot reach a later one. The foreign keys make a write to a
// deleted key fail. Texts are stored as UTF-16 so that every name and
// string value comes back exactly as written.
constexpr std::string_view kSchema[] = {
    "CREATE TABLE IF NOT EXISTS keys("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER REFERENCES keys(id), "
    "name TEXT NOT NULL, folded TEXT NOT NULL, UNIQUE(parent, folded))",
    "INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES(1, NULL, '', '')",
    "CREATE TABLE IF NOT EXISTS vals("
    "key INTEGER NOT NULL REFERENCES keys(id), name TEXT NOT NULL, folded TEXT NOT NULL, "
    "type INTEGER NOT NULL, data, PRIMARY KEY(key, folded)) WITHOUT ROWID",
    "PRAGMA user_version = 1",
};

constexpr std::string_view kFindChild = "SELECT id, name FROM keys WHERE parent = ?1 AND folded = ?2";
constexpr std::string_view kInsertChild = "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)";
constexpr std::string_view kListChildren = "SELECT id, name, folded FROM keys WHERE parent = ?1";
constexpr std::string_view kKeyExists = "SELECT 1 FROM keys WHERE id = ?1";
constexpr std::string_view kDeleteTreeValues =
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
    "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
    "DELETE FROM vals WHERE key IN tree";
constexpr std::string_view kDeleteTreeKeys =
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
    "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
    "DELETE FROM keys WHERE id IN tree";
// A key's id is above its parent's (ids only grow, and a key is made below
// a key that exists), so the keys of a subtree come in id order after its
// top, each after its parent, and their values lie in one range of the
// values' primary key: one ordered range scan each, no seek per key.
constexpr std::string_view kKeysAfter = "SELECT id, parent, name FROM keys WHERE id > ?1 ORDER BY id";
constexpr std::string_view kCountKeys = "SELECT count(*) FROM keys";
constexpr std::string_view kValuesFrom = "SELECT key, name, type, data FROM vals WHERE key >= ?1 ORDER BY key";
// A subtree read takes the folded form of a plain ASCII name to be its lower
// case (as FoldName makes it) and reads it only for other names.
constexpr std::string_view kFoldedKeyName = "SELECT folded FROM keys WHERE id = ?1";
constexpr std::string_view kFoldedValueName = "SELECT folded FROM vals WHERE key = ?1 AND name = ?2";
constexpr std::string_view kLoadValues = "SELECT name, folded, type, data FROM vals WHERE key = ?1";
constexpr std::string_view kWriteValue =
    "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data";
constexpr std::string_view kDeleteValue = "DELETE FROM vals WHERE key = ?1 AND folded = ?2";

// The first bytes of every SQLite database file, and where its header
// says whether it is in WAL mode (the format's write version, 2 for WAL).
constexpr char kDatabaseMagic[16] = "SQLite format 3";
constexpr size_t kWalVersionOffset = 18;
constexpr unsigned char kWalVersion = 2;

bool PathExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

int64_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

// Failures that mean "this process may only read the store".
bool IsReadOnlyFailure(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      return true;
    default:
      return false;
  }
}

// A URI that opens `path` as immutable. Every byte outside the unreserved
// set is percent-encoded, so no character of the path can add a parameter
// or change how it is read.
std::string ImmutableUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // "file://" plus an absolute path leaves the authority empty; a relative
  // path follows "file:" directly.
  std::string uri = path.starts_with('/') ? "file://" : "file:";
  for (unsigned char byte : path) {
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '/' || byte == '-' || byte == '.' ||
                       byte == '_' || byte == '~';
    if (plain) {
      uri += static_cast<char>(byte);
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    }
  }
  return uri + "?immutable=1";
}

RawBytes TextBytes(std::u16string_view text) { return RawBytes{text.data(), text.size() * sizeof(char16_t)}; }

// Sets the type and contents of `value` from the row's columns `type` and
// `data`, its bytes copied into `cache`. A type this library does not
// write reads as bytes.
void ReadValueContents(const StatementUse& row, int type, int data, RegistryCache& cache, CachedValue& value) {
  RawBytes bytes;
  switch (static_cast<ValueType>(row.ColumnInt64(type))) {
    case ValueType::kUInt32:
      value.type = ValueType::kUInt32;
      value.number = static_cast<uint32_t>(row.ColumnInt64(data));
      return;
    case ValueType::kUInt64:
      value.type = ValueType::kUInt64;
      value.number = static_cast<uint64_t>(row.ColumnInt64(data));
      return;
    case ValueType::kString:
      value.type = ValueType::kString;
      bytes = row.ColumnTextBytes(data);
      break;
    default:
      value.type = ValueType::kBinary;
      bytes = row.ColumnBlobBytes(data);
      break;
  }
  value.data = cache.CopyBytes(bytes);
  value.dataSize = static_cast<uint32_t>(bytes.size);
}

// The value in the row's columns `first` (name), +1 (folded name), +2
// (type) and +3 (data), its texts and bytes copied into `cache`.
CachedValue ReadRowValue(const StatementUse& row, int first, RegistryCache& cache) {
  CachedValue value{};
  const RawBytes name = row.ColumnNameBytes(first);
  value.name = cache.CopyText(name);
  value.nameSize = static_cast<uint32_t>(name.size / 2);
  const RawBytes folded = row.ColumnNameBytes(first + 1);
  value.folded = cache.CopyFolded(folded, value.name, value.nameSize);
  value.foldedSize = static_cast<uint32_t>(folded.size / 2);
  value.head = HeadOf(value.folded, value.foldedSize);
  ReadValueContents(row, first + 2, first + 3, cache, value);
  return value;
}

void BindValue(StatementUse& use, int index, const StoredValue& value) {
  if (const auto* number = std::get_if<uint32_t>(&value)) {
    use.BindInt64(index, *number);
  } else if (const auto* wide = std::get_if<uint64_t>(&value)) {
    use.BindInt64(index, static_cast<int64_t>(*wide));  // the same 64 bits
  } else if (const auto* text = std::get_if<UTF16String>(&value)) {
    use.BindText(index, *text);
  } else {
    use.BindBlob(index, std::get<std::vector<uint8_t>>(value));
  }
}

}  // namespace

bool StampFile(const std::string& path, FileStamp& out) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  out = FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                  static_cast<int64_t>(info.st_size),
                  static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                  static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
  return true;
}

RegistryStore::RegistryStore(int32_t root, std::string path) : mRoot(root), mPath(std::move(path)) {}

RegistryStore::~RegistryStore() { Close(); }

// ---------------------------------------------------------------- opening

int32_t RegistryStore::PrepareRead(bool forWrite) {
  if (mState == State::kOpen && mImmutable && !ImmutableStillHolds()) {
    // A writer came: read through its shared memory from now on.
    CloseConnection();
    mState = State::kUnopened;
  }
  switch (mState) {
    case State::kClosed:
    case State::kUnavailable:
      return kRegistry_StoreUnavailable;
    case State::kOpen:
      break;
    case State::kUnopened:
    case State::kMissing:
      if (!PathExists(mPath)) {
        mState = State::kMissing;
        return kEmpty;
      }
      if (int32_t rc = OpenExisting(); rc < 0) return rc;
      break;
  }
  if (mState == State::kMissing) return kEmpty;
  if (mState == State::kUnopened) return kRegistry_Error;  // busy: the next call tries again
  if (mState != State::kOpen) return kRegistry_StoreUnavailable;
  ProveCacheCurrent(forWrite);
  if (mState != State::kOpen) return kRegistry_StoreUnavailable;
  return mHasSchema ? 0 : kEmpty;
}

int32_t RegistryStore::OpenExisting() {
  std::error_code error;
  if (std::filesystem::is_directory(mPath, error)) return MarkUnavailable("it is a directory");
  const int32_t rc = Connect(OpenMode::kReadWrite, /*create=*/false);
  return rc == kReadOnlyNeeded ? ConnectReadOnly() : rc;
}

int32_t RegistryStore::ConnectReadOnly() {
  // A store this process may only read. SQLite reads it read-only with its
  // locks when it has shared memory (the "-shm" file, which only a process
  // that may write in the folder creates) or is not in WAL mode. A WAL store
  // without shared memory is not read that way (SQLite cannot, or would
  // leave a "-shm" of this process behind); when it has no write-ahead log
  // or rollback journal either, no writer has it open and the file holds
  // every commit, so it is read as immutable, for as long as no "-shm"
  // appears and the file stays as it was (see ImmutableStillHolds).
  for (int attempt = 0; attempt < 3; ++attempt) {
    int32_t rc = Connect(OpenMode::kReadOnly, false);
    if (rc == kReadOnlyNeeded && !PathExists(mPath + "-shm")) {
      if (FileSize(mPath + "-wal") > 0 || FileSize(mPath + "-journal") > 0)
        return MarkUnavailable(
            "it has a log of writes that this process cannot read without a shared-memory file, "
            "which it may not create");
      if (!StampFile(mPath, mImmutableStamp)) {
        mState = State::kMissing;  // removed since we looked
        return kEmpty;
      }
      rc = Connect(OpenMode::kImmutable, false);
    }
    // The shared memory came or went meanwhile: look again.
    if (rc != kReadOnlyNeeded) return rc;
  }
  return MarkUnavailable("it cannot be opened for reading");
}

int32_t RegistryStore::CreateStore() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(mPath).parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, error);
    if (error) return CreateFailed("cannot create its folder: " + error.message());
  }
  const int32_t rc = Connect(OpenMode::kReadWrite, /*create=*/true);
  if (rc != kReadOnlyNeeded) return rc;
  if (!PathExists(mPath)) return CreateFailed("this process may not create it");
  return ConnectReadOnly();
}

int32_t RegistryStore::CreateFailed(const std::string& reason) {
  // The store stays missing, so reads still answer as for an empty store.
  TraceFaultOnce("PlugHarbor registry: cannot open " + mPath + ": " + reason + "\n");
  CloseConnection();
  mState = State::kMissing;
  return kRegistry_StoreUnavailable;
}

int32_t RegistryStore::Connect(OpenMode mode, bool create) {
  int flags = SQLITE_OPEN_NOMUTEX;
  std::string target = mPath;
  if (mode == OpenMode::kReadWrite) {
    flags |= SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  } else {
    flags |= SQLITE_OPEN_READONLY;
  }
  if (mode == OpenMode::kImmutable) {
    flags |= SQLITE_OPEN_URI;
    target = ImmutableUri(mPath);
  }
  std::string reason;
  const int rc = mConnection.Open(target, flags, reason);
  if (rc != SQLITE_OK) {
    if (!create && !PathExists(mPath)) {  // removed since we looked
      mState = State::kMissing;
      return kEmpty;
    }
    if (mode != OpenMode::kImmutable && IsReadOnlyFailure(rc)) return kReadOnlyNeeded;
    return create ? CreateFailed(reason) : MarkUnavailable(reason);
  }
  mReadOnly = mode != OpenMode::kReadWrite;
  mImmutable = mode == OpenMode::kImmutable;
  // SQLite opens a file that it may not write read-only without saying so.
  if (!mReadOnly && sqlite3_db_readonly(mConnection.Get(), "main") == 1) {
    CloseConnection();
    return kReadOnlyNeeded;
  }
  bool walFile = false;
  if (int32_t checked = CheckFileHeader(walFile); checked < 0) return checked;
  // Read-only, a WAL store without its shared memory is read as immutable
  // (see ConnectReadOnly); SQLite would make one where it may.
  if (mode == OpenMode::kReadOnly && walFile && !PathExists(mPath + "-shm")) {
    CloseConnection();
    return kReadOnlyNeeded;
  }
  return Configure();
}

int32_t RegistryStore::CheckFileHeader(bool& walFile) {
  // SQLite reports a 1-byte file as empty and would write a new database
  // over it: only an empty file or one that starts like a database is
  // opened. The size comes from the file system (SQLite's own size is the
  // one that hides that byte); the bytes through SQLite's descriptor, since
  // closing one of our own would drop SQLite's locks on the file.
  walFile = false;
  const int64_t size = FileSize(mPath);
  if (size == 0) return 0;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(mConnection.Get(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      !file || !file->pMethods)
    return MarkUnavailable("its file cannot be read");
  unsigned char header[kWalVersionOffset + 1] = {};
  const int rc = file->pMethods->xRead(file, header, sizeof header, 0);
  if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return MarkUnavailable("its file cannot be read");
  if (std::memcmp(header, kDatabaseMagic, sizeof kDatabaseMagic) != 0)
    return MarkUnavailable("it is not a registry store");
  walFile = header[kWalVersionOffset] == kWalVersion;
  return 0;
}

int32_t RegistryStore::Configure() {
  // A store that turns out to be read-only for this process while it is
  // set up (a WAL store in a folder where no "-shm" can be made) is opened
  // again read-only; opened read-only, the same failure means a WAL store
  // without shared memory, which is then read as immutable.
  auto failed = [&](int rc) -> int32_t {
    if (!mImmutable && IsReadOnlyFailure(rc)) {
      CloseConnection();
      return kReadOnlyNeeded;
    }
    return OpenFailed(rc);
  };
  sqlite3_busy_timeout(mConnection.Get(), kBusyTimeoutMs);
  int rc = mConnection.Execute("PRAGMA foreign_keys = ON");
  if (rc != SQLITE_OK) return failed(rc);
  mState = State::kOpen;
  // The format first: a database of another program is not switched to WAL.
  int64_t version = 0;
  int64_t tables = 0;
  if ((rc = QueryFormat(version, tables)) != SQLITE_OK) return failed(rc);
  if (int32_t format = ApplyFormat(version, tables); format < 0) return format;
  // The encoding applies only to a file that holds no database yet, and
  // must be set before the switch to WAL, which writes the first page.
  if (!mReadOnly && !mHasSchema && (rc = mConnection.Execute("PRAGMA encoding = 'UTF-16le'")) != SQLITE_OK)
    return failed(rc);
  std::string journalMode;
  if (mReadOnly) {
    rc = mConnection.QueryText("PRAGMA journal_mode", journalMode);
  } else {
    rc = mConnection.QueryText("PRAGMA journal_mode = WAL", journalMode);
    if (rc == SQLITE_OK) rc = mConnection.Execute("PRAGMA synchronous = NORMAL");
  }
  mWalMode = journalMode == "wal";
  // A read in WAL mode sets up the WAL index that the watch maps.
  int64_t schemaRows = 0;
  if (rc == SQLITE_OK) rc = mConnection.QueryInt64("SELECT count(*) FROM sqlite_schema", schemaRows);
  if (rc != SQLITE_OK) return failed(rc);
  // The change markers are taken before the store is looked at again, so a
  // commit of another process (one that creates the store, say) falls
  // either before the look or after the markers, where the next call sees
  // it.
  StartWatching();
  int64_t dataVersion = -1;
  rc = mConnection.QueryInt64("PRAGMA data_version", dataVersion);
  if (rc != SQLITE_OK) return failed(rc);
  mSeenDataVersion = dataVersion;
  mCache.Clear();
  if (!mHasSchema) {
    if ((rc = QueryFormat(version, tables)) != SQLITE_OK) return failed(rc);
    if (int32_t format = ApplyFormat(version, tables); format < 0) return format;
  }
  return 0;
}

int RegistryStore::QueryFormat(int64_t& version, int64_t& tables) {
  // A store is told by its format version alone, and that pragma costs a
  // fraction of reading the number of tables as well. Any other version is
  // read again with the tables in one statement, so that both come from
  // one snapshot even while another process creates the store.
  int rc = mConnection.QueryInt64("PRAGMA user_version", version);
  if (rc != SQLITE_OK || version == kFormatVersion) return rc;
  rc = mConnection.FirstRow(
      "SELECT (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_schema)",
      kNoParameters, [&](const StatementUse& row) {
        version = row.ColumnInt64(0);
        tables = row.ColumnInt64(1);
      });
  return rc == SQLITE_ROW ? SQLITE_OK : rc;
}

int32_t RegistryStore::ReadFormat() {
  int64_t version = 0;
  int64_t tables = 0;
  // The use ends before a failure may close the connection.
  if (const int rc = QueryFormat(version, tables); rc != SQLITE_OK) return OpenFailed(rc);
  return ApplyFormat(version, tables);
}

int32_t RegistryStore::ApplyFormat(int64_t version, int64_t tables) {
  if (version == kFormatVersion) {
    mHasSchema = true;
    return 0;
  }
  if (version != 0)
    return MarkUnavailable("it has store format " + std::to_string(version) + ", this library reads " +
                           std::to_string(kFormatVersion));
  // A database of something else is left alone rather than written into.
  if (tables != 0) return MarkUnavailable("it is a database but not a registry store");
  mHasSchema = false;
  return 0;
}

bool RegistryStore::ImmutableStillHolds() const {
  FileStamp now;
  return !PathExists(mPath + "-shm") && StampFile(mPath, now) && now == mImmutableStamp;
}

int32_t RegistryStore::CreateSchema() {
  for (std::string_view statement : kSchema)
    if (int rc = mConnection.Execute(statement); rc != SQLITE_OK) return Failure(rc, "create");
  mHasSchema = true;
  return 0;
}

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

int32_t RegistryStore::RefuseWrite() {
  TraceFaultOnce("PlugHarbor registry: cannot write to " + mPath + ": this process may only read it\n");
  return kRegistry_AccessDenied;
}

void RegistryStore::TraceFaultOnce(const std::string& line) {
  if (mReportedFault) return;
  mReportedFault = true;
  kelpcore::debug::Trace(line);
}

int32_t RegistryStore::OpenFailed(int rc) {
  if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED)
    return MarkUnavailable(mConnection.ErrorMessage());
  // Another process holds the store longer than the busy timeout: the next
  // call tries again.
  CloseConnection();
  mState = State::kUnopened;
  return kRegistry_Error;
}

void RegistryStore::CloseConnection(bool keepCache) {
  mWatch.Detach();
  mWalMode = false;
  mReadOnly = false;
  mImmutable = false;
  mSnapshotReadOpen = false;  // ended with the connection
  mConnection.Close();
  if (!keepCache) mCache.Clear();
  // A transaction still open is gone with the connection.
  mTransactionOpen = false;
  mBatchOwner.reset();
  mBatchEnded.notify_all();
}

int32_t RegistryStore::MarkUnavailable(const std::string& reason) {
  kelpcore::debug::Trace("PlugHarbor registry: cannot open " + mPath + ": " + reason + "\n");
  CloseConnection();
  mState = State::kUnavailable;
  return kRegistry_StoreUnavailable;
}

int32_t RegistryStore::Failure(int rc, const char* action) {
  if (rc == SQLITE_CONSTRAINT_FOREIGNKEY) return kRegistry_KeyNotFound;  // the key was deleted
  switch (rc & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return kRegistry_AccessDenied;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kRegistry_Error;
    default:
      break;
  }
  TraceFaultOnce(std::string("PlugHarbor registry: cannot ") + action + " " + mPath + ": " + sqlite3_errstr(rc) +
                 "\n");
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
      return kRegistry_StoreUnavailable;
    default:
      return kRegistry_Error;
  }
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

template <class Body>
int32_t RegistryStore::Write(Lock& lock, Body&& body) {
  if (int32_t rc = WaitForOtherBatch(lock); rc < 0) return rc;
  int32_t rc = PrepareRead(/*forWrite=*/true);
  if (rc < 0) return rc;
  if (mState != State::kOpen && (rc = CreateStore()) < 0) return rc;
  if (mState != State::kOpen) return kRegistry_StoreUnavailable;
  if (mReadOnly) return RefuseWrite();
  const bool inBatch = ThreadBatchDepth(mRoot) > 0;
  if (!mTransactionOpen) {
    if ((rc = BeginTransaction()) < 0) return rc;
    if (inBatch) mBatchOwner = std::this_thread::get_id();
  }
  RefreshCache();  // the write lock is held: this is the latest state
  if (mState != State::kOpen) return kRegistry_StoreUnavailable;
  int32_t result = mHasSchema ? 0 : CreateSchema();
  if (result >= 0) result = body();
  if (!mConnection.InTransaction()) {
    // SQLite rolled the transaction back (an I/O error, a full disk).
    AbandonTransaction();
    if (inBatch) EndBatchTransaction();
    return result < 0 ? result : kRegistry_StoreUnavailable;
  }
  if (inBatch) return result;
  if (result < 0) {
    AbandonTransaction();
    return result;
  }
  if ((rc = CommitTransaction()) < 0) return rc;
  return result;
}

void RegistryStore::EndBatch() {
  Lock lock(mMutex);
  if (mBatchOwner != std::this_thread::get_id()) return;
  EndBatchTransaction();
}

void RegistryStore::Close() {
  Lock lock(mMutex);
  if (mState == State::kOpen && mTransactionOpen) CommitTransaction();
  CloseConnection();
  mState = State::kClosed;
}

void RegistryStore::CloseAtExit() {
  Lock lock(mMutex);
  if (mState == State::kOpen && mTransactionOpen) CommitTransaction();
  CloseConnection(/*keepCache=*/true);
  mState = State::kClosed;
}

// ---------------------------------------------------------------- keys

int32_t RegistryStore::Fold(std::u16string_view name) {
  try {
    FoldName(name, mFolded);
    return 0;
  } catch (...) {
    return kRegistry_InvalidArgument;
  }
}

int32_t RegistryStore::LookupChild(int64_t parent, std::u16string_view name, const CachedKey*& out) {
  // A plain ASCII name is looked up without being folded first.
  const bool ascii = IsAsciiText(TextBytes(name));
  if (ascii && (out = mCache.FindAsciiChild(parent, name))) return 0;
  if (ascii && mCache.AllChildren(parent)) return kRegistry_KeyNotFound;
  if (int32_t rc = Fold(name); rc < 0) return rc;
  if (!ascii && (out = mCache.FindChild(parent, mFolded))) return 0;
  if (!ascii && mCache.AllChildren(parent)) return kRegistry_KeyNotFound;
  const int rc = mConnection.FirstRow(
      kFindChild,
      [&](StatementUse& use) {
        use.BindInt64(1, parent);
        use.BindText(2, mFolded);
      },
      [&](const StatementUse& row) {
        out = &mCache.PutChild(parent, row.ColumnInt64(0), row.ColumnNameBytes(1), TextBytes(mFolded));
      });
  if (rc == SQLITE_DONE) return kRegistry_KeyNotFound;
  if (rc != SQLITE_ROW) return Failure(rc, "read");
  return 0;
}

int32_t RegistryStore::InsertChild(int64_t parent, std::u16string_view name, const CachedKey*& out) {
  if (int32_t rc = Fold(name); rc < 0) return rc;
  const int rc = mConnection.Run(kInsertChild, [&](StatementUse& use) {
    use.BindInt64(1, parent);
    use.BindText(2, name);
    use.BindText(3, mFolded);
  });
  if (rc != SQLITE_DONE) return Failure(rc, "write to");
  CachedKey& created =
      mCache.PutChild(parent, sqlite3_last_insert_rowid(mConnection.Get()), TextBytes(name), TextBytes(mFolded));
  mCache.SetValues(created, {});        // a new key has no values
  mCache.MarkAllChildrenKnown(created);  // nor sub keys
  out = &created;
  return 0;
}

int32_t RegistryStore::KeyExists(int64_t key, bool& exists) {
  if (const CachedKey* cached = mCache.FindValues(key)) {
    exists = !cached->Has(CachedKey::kDeleted);
    return 0;
  }
  if (mCache.IsKnownKey(key)) {
    exists = true;
    return 0;
  }
  const int rc =
      mConnection.FirstRow(kKeyExists, [&](StatementUse& use) { use.BindInt64(1, key); }, kIgnoreRow);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failure(rc, "read");
  exists = rc == SQLITE_ROW;
  return 0;
}

int32_t RegistryStore::FindPath(std::span<const std::u16string_view> names, KeyLocation& at) {
  Lock lock(mMutex);
  int32_t rc = PrepareRead();
  if (rc < 0) return rc;
  if (rc == kEmpty) return names.empty() ? 0 : kRegistry_KeyNotFound;
  for (std::u16string_view name : names) {
    const CachedKey* child = nullptr;
    if ((rc = LookupChild(at.id, name, child)) < 0) return rc;
    at.Append(child->id, child->Name());
  }
  return 0;
}

int32_t RegistryStore::CreatePath(std::span<const std::u16string_view> names, KeyLocation& at) {
  Lock lock(mMutex);
  const KeyLocation start{at.id, UTF16String(), at.nameStart};
  const size_t startLength = at.path.size();
  auto walk = [&](bool create) -> int32_t {
    at.id = start.id;
    at.nameStart = start.nameStart;
    at.path.resize(startLength);
    bool created = false;
    for (std::u16string_view name : names) {
      const CachedKey* child = nullptr;
      int32_t rc = LookupChild(at.id, name, child);
      if (rc == kRegistry_KeyNotFound && create) {
        rc = InsertChild(at.id, name, child);
        created = true;
      }
      if (rc < 0) return rc;
      at.Append(child->id, child->Name());
    }
    return created ? kRegistry_Success : kRegistry_KeyExisted;
  };
  // A key that is there already needs no write (nor a store file).
  int32_t rc = PrepareRead();
  if (rc < 0) return rc;
  if (names.empty()) return kRegistry_KeyExisted;  // the starting key itself
  if (rc == 0 && (rc = walk(false)) != kRegistry_KeyNotFound) return rc;
  return Write(lock, [&] { return walk(true); });
}

int32_t RegistryStore::DeleteChild(int64_t parent, std::u16string_view name) {
  Lock lock(mMutex);
  int32_t rc = PrepareRead();
  if (rc < 0) return rc;
  if (rc == kEmpty) return kRegistry_KeyNotFound;
  const CachedKey* child = nullptr;
  if ((rc = LookupChild(parent, name, child)) < 0) return rc;
  return Write(lock, [&]() -> int32_t {
    // The write may have found the cache stale: look again.
    int32_t found = LookupChild(parent, name, child);
    if (found < 0) return found;
    const int64_t id = child->id;
    for (std::string_view sql : {kDeleteTreeValues, kDeleteTreeKeys}) {
      const int sqlRc = mConnection.Run(sql, [&](StatementUse& use) { use.BindInt64(1, id); });
      if (sqlRc != SQLITE_DONE) return Failure(sqlRc, "write to");
    }
    mCache.Clear();  // the tree's keys are not known one by one
    return 0;
  });
}

void RegistryStore::VisitChildren(const CachedKey& parent, ChildVisitor visit) {
  const CachedKey* first = parent.firstChild;
  if (!first) return;
  if (!first->nextSibling) {  // nothing to order
    visit(first->id, first->Name());
    return;
  }
  mOrdered.clear();
  for (const CachedKey* child = first; child; child = child->nextSibling) mOrdered.push_back(child);
  std::sort(mOrdered.begin(), mOrdered.end(), [](const CachedKey* a, const CachedKey* b) {
    return a->Folded() != b->Folded() ? a->Folded() < b->Folded() : a->Name() < b->Name();
  });
  for (const CachedKey* child : mOrdered) visit(child->id, child->Name());
}

int32_t RegistryStore::ListChildren(int64_t parent, ChildVisitor visit) {
  Lock lock(mMutex);
  int32_t rc = PrepareRead();
  if (rc < 0) return rc;
  if (rc == kEmpty) return parent == kRootKeyId ? 0 : kRegistry_KeyNotFound;
  if (const CachedKey* known = mCache.AllChildren(parent)) {
    VisitChildren(*known, visit);
    return 0;
  }
  bool exists = false;
  if ((rc = KeyExists(parent, exists)) < 0) return rc;
  if (!exists) return kRegistry_KeyNotFound;
  // The listed keys are known to exist and reachable by name from now on.
  const int sqlRc = mConnection.ForEachRow(
      kListChildren, [&](StatementUse& use) { use.BindInt64(1, parent); },
      [&](const StatementUse& row) {
        mCache.PutChild(parent, row.ColumnInt64(0), row.ColumnNameBytes(1), row.ColumnNameBytes(2));
      });
  if (sqlRc != SQLITE_DONE) return Failure(sqlRc, "read");
  CachedKey& listed = mCache.FindOrAdd(parent);
  mCache.MarkAllChildrenKnown(listed);
  VisitChildren(listed, visit);
  return 0;
}

int32_t RegistryStore::ReadSubtree(int64_t key) {
  Lock lock(mMutex);
  int32_t rc = PrepareRead();
  if (rc < 0) return rc;
  if (rc == kEmpty) return key == kRootKeyId ? 0 : kRegistry_KeyNotFound;
  // Its statements must see one state of the store.
  if (!mSnapshotReadOpen && !mImmutable) return 0;
  bool exists = false;
  if ((rc = KeyExists(key, exists)) < 0) return rc;
  if (!exists) return kRegistry_KeyNotFound;
  // Every key of the subtree gets its values (none, if it has none) and all
  // its sub keys; a key already read keeps what the cache holds, which is as
  // current (own writes go through to it). The keys come in id order, each
  // after its parent: a key is in the subtree when its parent was marked.
  // The subtree has at most as many keys as the store (SQLite counts them
  // by its pages, not its rows): room for them, up to a bound for a large
  // store whose subtree may be small, saves growing the cache's tables key
  // by key.
  constexpr int64_t kMostKeysReserved = 16384;
  int64_t storeKeys = 0;
  if (mConnection.QueryInt64(kCountKeys, storeKeys) == SQLITE_OK && storeKeys > 0)
    mCache.Reserve(static_cast<size_t>(std::min(storeKeys, kMostKeysReserved)));
  const uint32_t mark = mCache.NextMark();
  CachedKey& top = mCache.FindOrAdd(key);
  top.mark = mark;
  mSubtree.clear();
  mSubtree.push_back(&top);
  int failed = SQLITE_OK;
  int sqlRc = mConnection.ForEachRow(
      kKeysAfter, [&](StatementUse& use) { use.BindInt64(1, key); },
      [&](const StatementUse& row) {
        CachedKey* above = mCache.Find(row.ColumnInt64(1));
        if (!above || above->mark != mark) return true;
        CachedKey* child = nullptr;
        if ((failed = PutSubtreeKey(*above, row.ColumnInt64(0), row.ColumnNameBytes(2), child)) != SQLITE_OK)
          return false;
        child->mark = mark;
        mSubtree.push_back(child);
        return true;
      });
  if (sqlRc == SQLITE_DONE && failed != SQLITE_OK) sqlRc = failed;
  if (sqlRc != SQLITE_DONE) {
    mCache.Clear();  // keys marked as fully known may lack sub keys
    return Failure(sqlRc, "read");
  }
  for (CachedKey* member : mSubtree) mCache.MarkAllChildrenKnown(*member);
  // The values come ordered by key: each key's rows are gathered and put in
  // at once. `at` follows the keys (ascending, as the rows come).
  const int64_t last = mSubtree.back()->id;  // the highest id of the subtree
  size_t at = 0;
  CachedKey* gathering = nullptr;
  mRowValues.clear();
  auto putGathered = [&] {
    if (gathering) mCache.SetValues(*gathering, mRowValues);
    gathering = nullptr;
    mRowValues.clear();
  };
  sqlRc = mConnection.ForEachRow(
      kValuesFrom, [&](StatementUse& use) { use.BindInt64(1, key); },
      [&](const StatementUse& row) {
        const int64_t id = row.ColumnInt64(0);
        if (id > last) return false;
        if (!gathering || gathering->id != id) {
          putGathered();
          while (at < mSubtree.size() && mSubtree[at]->id < id) ++at;
          if (mSubtree[at]->id != id || mSubtree[at]->Has(CachedKey::kValuesRead)) return true;
          gathering = mSubtree[at];
        }
        CachedValue& value = mRowValues.emplace_back();
        return (failed = ReadSubtreeValue(row, id, value)) == SQLITE_OK;
      });
  if (sqlRc == SQLITE_DONE && failed != SQLITE_OK) sqlRc = failed;
  if (sqlRc != SQLITE_DONE) {
    mCache.Clear();  // the keys put in without their values must not be read
    return Failure(sqlRc, "read");
  }
  putGathered();
  for (CachedKey* member : mSubtree)
    if (!member->Has(CachedKey::kValuesRead)) mCache.SetValues(*member, {});
  return 0;
}

int RegistryStore::PutSubtreeKey(CachedKey& parent, int64_t id, RawBytes name, CachedKey*& out) {
  if ((out = mCache.PutAsciiChild(parent, id, name))) return SQLITE_OK;
  // Another name's folded form is the one stored.
  const int rc = mConnection.FirstRow(
      kFoldedKeyName, [&](StatementUse& use) { use.BindInt64(1, id); },
      [&](const StatementUse& row) { out = &mCache.PutChild(parent.id, id, name, row.ColumnNameBytes(0)); });
  if (rc == SQLITE_ROW) return SQLITE_OK;
  return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;  // the snapshot holds the key
}

int RegistryStore::ReadSubtreeValue(const StatementUse& row, int64_t key, CachedValue& value) {
  const RawBytes name = row.ColumnNameBytes(1);
  const bool plain = mCache.PutAsciiName(name, mRowValues.size() - 1, value);
  if (!plain) {
    value.name = mCache.CopyText(name);
    value.nameSize = static_cast<uint32_t>(name.size / 2);
  }
  ReadValueContents(row, 2, 3, mCache, value);
  if (plain) return SQLITE_OK;
  // Another name's folded form is the one stored.
  const int rc = mConnection.FirstRow(
      kFoldedValueName,
      [&](StatementUse& use) {
        use.BindInt64(1, key);
        use.BindText(2, value.Name());
      },
      [&](const StatementUse& folded) {
        const RawBytes bytes = folded.ColumnNameBytes(0);
        value.folded = mCache.CopyText(bytes);
        value.foldedSize = static_cast<uint32_t>(bytes.size / 2);
        value.head = HeadOf(value.folded, value.foldedSize);
      });
  if (rc == SQLITE_ROW) return SQLITE_OK;
  return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;  // the snapshot holds the value
}

// ---------------------------------------------------------------- values

int32_t RegistryStore::LoadValues(int64_t key, CachedKey*& out) {
  if ((out = mCache.FindValues(key))) return 0;
  mRowValues.clear();
  const int rc = mConnection.ForEachRow(
      kLoadValues, [&](StatementUse& use) { use.BindInt64(1, key); },
      [&](const StatementUse& row) { mRowValues.push_back(ReadRowValue(row, 0, mCache)); });
  if (rc != SQLITE_DONE) return Failure(rc, "read");
  // Values exist only with their key (the foreign key); a key without any
  // may be gone, unless it was just found.
  bool exists = true;
  if (mRowValues.empty())
    if (int32_t result = KeyExists(key, exists); result < 0) return result;
  out = &mCache.FindOrAdd(key);
  mCache.SetValues(*out, mRowValues, exists);
  return 0;
}

int32_t RegistryStore::FindValue(CachedKey& key, std::u16string_view name, CachedValue*& out) {
  out = nullptr;
  // An ASCII name's folded form is its lower case: it is compared as such,
  // without being folded first. Values of another size or head are passed
  // over at one comparison each.
  const size_t size = name.size();
  if (IsAsciiText(TextBytes(name))) {
    const uint64_t head = LowerAsciiWord(HeadOf(name.data(), size));
    for (CachedValue& value : key.Values()) {
      if (value.head != head || value.foldedSize != size) continue;
      if (size <= 4 || EqualsAsciiFolded(name, value.folded)) {
        out = &value;
        break;
      }
    }
    return 0;
  }
  if (int32_t rc = Fold(name); rc < 0) return rc;
  const uint64_t head = HeadOf(mFolded.data(), mFolded.size());
  for (CachedValue& value : key.Values())
    if (value.head == head && value.Folded() == std::u16string_view(mFolded)) {
      out = &value;
      break;
    }
  return 0;
}

template <class Copy>
int32_t RegistryStore::ReadCachedValue(int64_t key, std::u16string_view name, ValueType wanted, Copy&& copy) {
  Lock lock(mMutex);
  int32_t rc = PrepareRead();
  if (rc < 0) return rc;
  if (rc == kEmpty) return key == kRootKeyId ? kRegistry_ValueNotFound : kRegistry_KeyNotFound;
  CachedKey* values = mCache.FindValues(key);
  if (!values && (rc = LoadValues(key, values)) < 0) return rc;
  if (values->Has(CachedKey::kDeleted)) return kRegistry_KeyNotFound;
  CachedValue* found = nullptr;
  if ((rc = FindValue(*values, name, found)) < 0) return rc;
  if (!found) return kRegistry_ValueNotFound;
  if (found->type != wanted) return kRegistry_WrongType;
  copy(*found);
  return 0;
}

int32_t RegistryStore::ReadValue(int64_t key, std::u16string_view name, uint32_t& out) {
  return ReadCachedValue(key, name, ValueType::kUInt32,
                         [&](const CachedValue& value) { out = static_cast<uint32_t>(value.number); });
}

int32_t RegistryStore::ReadValue(int64_t key, std::u16string_view name, uint64_t& out) {
  return ReadCachedValue(key, name, ValueType::kUInt64, [&](const CachedValue& value) { out = value.number; });
}

int32_t RegistryStore::ReadValue(int64_t key, std::u16string_view name, UTF16String& out) {
  return ReadCachedValue(key, name, ValueType::kString, [&](const CachedValue& value) {
    out.resize(value.dataSize / sizeof(char16_t));
    if (!out.empty()) std::memcpy(out.data(), value.data, out.size() * sizeof(char16_t));
  });
}

int32_t RegistryStore::ReadValue(int64_t key, std::u16string_view name, std::vector<uint8_t>& out) {
  return ReadCachedValue(key, name, ValueType::kBinary, [&](const CachedValue& value) {
    const auto* bytes = static_cast<const uint8_t*>(value.data);
    out.assign(bytes, bytes + value.dataSize);
  });
}

CachedValue RegistryStore::CacheContents(const StoredValue& value) {
  CachedValue contents{};
  contents.type = TypeOf(value);
  if (const auto* number = std::get_if<uint32_t>(&value)) {
    contents.number = *number;
  } else if (const auto* wide = std::get_if<uint64_t>(&value)) {
    contents.number = *wide;
  } else if (const auto* text = std::get_if<UTF16String>(&value)) {
    contents.data = mCache.CopyBytes(TextBytes(*text));
    contents.dataSize = static_cast<uint32_t>(text->size() * sizeof(char16_t));
  } else {
    const auto& bytes = std::get<std::vector<uint8_t>>(value);
    contents.data = mCache.CopyBytes(RawBytes{bytes.data(), bytes.size()});
    contents.dataSize = static_cast<uint32_t>(bytes.size());
  }
  return contents;
}

int32_t RegistryStore::WriteValue(int64_t key, std::u16string_view name, const StoredValue& value) {
  Lock lock(mMutex);
  return Write(lock, [&]() -> int32_t {
    if (int32_t folded = Fold(name); folded < 0) return folded;
    const int rc = mConnection.Run(kWriteValue, [&](StatementUse& use) {
      use.BindInt64(1, key);
      use.BindText(2, name);
      use.BindText(3, mFolded);
      use.BindInt64(4, static_cast<int64_t>(TypeOf(value)));
      BindValue(use, 5, value);
    });
    if (rc != SQLITE_DONE) return Failure(rc, "write to");
    if (CachedKey* cached = mCache.FindValues(key)) {
      const CachedValue contents = CacheContents(value);
      auto values = cached->Values();
      auto found = std::find_if(values.begin(), values.end(), [&](const CachedValue& held) {
        return held.Folded() == std::u16string_view(mFolded);
      });
      if (found != values.end()) {
        mCache.ReplaceContents(*found, contents);  // the name keeps the case it was created with
      } else {
        CachedValue added = contents;
        added.name = mCache.CopyText(TextBytes(name));
        added.nameSize = static_cast<uint32_t>(name.size());
        added.folded = mCache.CopyFolded(TextBytes(mFolded), added.name, added.nameSize);
        added.foldedSize = static_cast<uint32_t>(mFolded.size());
        mCache.AddValue(*cached, added);
      }
      if (mCache.TooMuchWaste()) mCache.Clear();
    }
    return 0;
  });
}

int32_t RegistryStore::DeleteValue(int64_t key, std::u16string_view name) {
  Lock lock(mMutex);
  int32_t rc = PrepareRead();
  if (rc < 0) return rc;
  if (rc == kEmpty) return key == kRootKeyId ? kRegistry_ValueNotFound : kRegistry_KeyNotFound;
  CachedKey* values = nullptr;
  if ((rc = LoadValues(key, values)) < 0) return rc;
  if (values->Has(CachedKey::kDeleted)) return kRegistry_KeyNotFound;
  CachedValue* found = nullptr;
  if ((rc = FindValue(*values, name, found)) < 0) return rc;
  if (!found) return kRegistry_ValueNotFound;
  return Write(lock, [&]() -> int32_t {
    if (int32_t folded = Fold(name); folded < 0) return folded;
    const int sqlRc = mConnection.Run(kDeleteValue, [&](StatementUse& use) {
      use.BindInt64(1, key);
      use.BindText(2, mFolded);
    });
    if (sqlRc != SQLITE_DONE) return Failure(sqlRc, "write to");
    if (sqlite3_changes(mConnection.Get()) == 0) return kRegistry_ValueNotFound;
    // The write may have dropped the cache: look again.
    if (CachedKey* cached = mCache.FindValues(key)) {
      for (CachedValue& held : cached->Values())
        if (held.Folded() == std::u16string_view(mFolded)) {
          mCache.RemoveValue(*cached, held);
          break;
        }
      if (mCache.TooMuchWaste()) mCache.Clear();
    }
    return 0;
  });
}

int32_t RegistryStore::ListValueNames(int64_t key, std::vector<UTF16String>& out) {
  Lock lock(mMutex);
  out.clear();
  int32_t rc = PrepareRead();
  if (rc < 0) return rc;
  if (rc == kEmpty) return key == kRootKeyId ? 0 : kRegistry_KeyNotFound;
  CachedKey* values = nullptr;
  if ((rc = LoadValues(key, values)) < 0) return rc;
  if (values->Has(CachedKey::kDeleted)) return kRegistry_KeyNotFound;
  std::vector<std::pair<std::u16string_view, std::u16string_view>> names;
  names.reserve(values->valueCount);
  for (const CachedValue& value : values->Values()) names.emplace_back(value.Folded(), value.Name());
  std::sort(names.begin(), names.end());
  out.reserve(names.size());
  for (const auto& name : names) out.emplace_back(name.second);
  return 0;
}

}  // namespace XKT::registry
