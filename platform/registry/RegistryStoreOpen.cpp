// Opening a store and its modes. A missing file reads as an empty store and
// is created, with its folder, by the first write. A file that is neither
// empty nor a SQLite database is never written over: it makes every call
// fail with kRegistry_StoreUnavailable after one trace line. A store this
// process may only read is opened read-only (through the store's shared
// memory, or as an immutable file that is checked at every call to be
// still alone and unchanged). The format version is checked before the
// first use; faults are mapped to registry results and traced once.
#include "RegistryStore.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "Host/PrivateFolders.h"
#include "RegistryRecord.h"
#include "RegistryStoreDetail.h"
#include "RegistryStores.h"
#include "Host/Settings.h"
#include "XKT/Registry.h"
#include "kelpcore/Debug.h"

namespace XKT::registry {
namespace {

// Format 2 keeps a key's values in one record beside it (RegistryRecord.h);
// format 1 kept a row per value in a table of its own, and is still read.
constexpr int64_t kFormatVersion = 2;
constexpr int64_t kRowPerValueFormat = 1;

// Key 1 is the root. Ids are never reused (AUTOINCREMENT), so a handle to a
// deleted key cannot reach a later one. The foreign key makes a key made
// below a deleted key fail. Names are stored as UTF-16 so that every name
// comes back exactly as written; the values' records hold UTF-16 as bytes.
constexpr std::string_view kSchema[] = {
    "CREATE TABLE IF NOT EXISTS keys("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER REFERENCES keys(id), "
    "name TEXT NOT NULL, folded TEXT NOT NULL, vals BLOB, UNIQUE(parent, folded))",
    "INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES(1, NULL, '', '')",
    "PRAGMA user_version = 2",
};

// Format 1 to 2, in the transaction of the first write: every key's rows of
// values become its record (in the order of their folded names), then the
// table of values goes.
constexpr std::string_view kAddRecords = "ALTER TABLE keys ADD COLUMN vals BLOB";
constexpr std::string_view kAllValuesFormat1 =
    "SELECT key, name, folded, type, data FROM vals ORDER BY key, folded";
constexpr std::string_view kStoreMigratedRecord = "UPDATE keys SET vals = ?2 WHERE id = ?1";
constexpr std::string_view kDropValuesFormat1 = "DROP TABLE vals";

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

// Why this process may not write the store at `path`: the system's answer
// for the file, else for its folder (a WAL store needs to make files
// there).
std::string WhyReadOnly(const std::string& path) {
  if (access(path.c_str(), W_OK) != 0 && errno != ENOENT) return std::strerror(errno);
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) return std::strerror(errno);
  return "it was opened read-only";
}

// File system types (statfs f_type) on which the write-ahead log's shared
// memory does not reach every machine that uses the file.
struct NetworkFileSystem {
  unsigned long type;
  const char* name;
};
constexpr NetworkFileSystem kNetworkFileSystems[] = {
    {0x6969, "NFS"},          {0x517B, "SMB"},         {0xFF534D42, "CIFS"}, {0xFE534D42, "SMB2"},
    {0x65735546, "FUSE"},     {0x5346414F, "AFS"},     {0x00C36400, "Ceph"}, {0x73757245, "Coda"},
    {0x564C, "NCP"},          {0x01021997, "9P"},      {0x47504653, "GPFS"}, {0x013111A8, "IBRIX"},
    {0x0BD00BD0, "Lustre"},   {0x6B414653, "kAFS"},    {0x19830326, "FhGFS"},
};

// The network file system that holds `path` (or its nearest folder that
// exists), or null.
const char* NetworkFileSystemOf(const std::string& path) {
  std::filesystem::path at = std::filesystem::path(path).parent_path();
  struct statfs info;
  while (statfs(at.empty() ? "." : at.c_str(), &info) != 0) {
    if (at.empty() || at == at.root_path()) return nullptr;
    at = at.parent_path();
  }
  for (const NetworkFileSystem& system : kNetworkFileSystems)
    if (static_cast<unsigned long>(info.f_type) == system.type) return system.name;
  return nullptr;
}

}  // namespace

bool RegistryStore::OnNetworkFileSystem() {
  if (mOnNetwork) return *mOnNetwork;
  // "auto" (the default) asks the file system; a Boolean decides.
  std::string setting = Host::GetSetting(Host::Setting::RegistryStoreOnNetwork);
  for (char& c : setting) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string kind;
  if (setting.empty() || setting == "auto") {
    if (const char* name = NetworkFileSystemOf(mPath)) kind = name;
  } else if (Host::GetBoolSetting(Host::Setting::RegistryStoreOnNetwork)) {
    kind = "as the host settings say";
  }
  mOnNetwork = !kind.empty();
  if (*mOnNetwork)
    kelpcore::debug::Trace("PlugHarbor registry: " + mPath + " is on a network file system (" + kind +
                           "), so it is used with a rollback journal and file locks instead of a "
                           "write-ahead log\n");
  return *mOnNetwork;
}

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
  // No path (a user without a home folder): nothing is stored on disk.
  if (mPath.empty()) {
    TraceFaultOnce("PlugHarbor registry: no file is named for the store (the user has no home folder); "
                   "nothing is stored on disk\n");
    mState = State::kMissing;
    return kRegistry_StoreUnavailable;
  }
  // The folder is the user's alone (mode 0700).
  const std::string folder = std::filesystem::path(mPath).parent_path().string();
  if (std::string failure = Host::CreatePrivateFolders(folder); !failure.empty()) return CreateFailed(failure);
  const int32_t rc = Connect(OpenMode::kReadWrite, /*create=*/true);
  if (rc != kReadOnlyNeeded) return rc;
  if (!PathExists(mPath)) return CreateFailed("this process may not create it");
  return ConnectReadOnly();
}

int32_t RegistryStore::CreateFailed(const std::string& reason) {
  // The store stays missing, so reads still answer as for an empty store.
  mLastRefusal = reason;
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
  sqlite3_busy_handler(mConnection.Get(), &RegistryStore::WaitWhileBusy, this);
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
  } else if (OnNetworkFileSystem()) {
    // The write-ahead log's shared memory is not shared between machines:
    // rollback journal with SQLite's file locks.
    rc = mConnection.QueryText("PRAGMA journal_mode = DELETE", journalMode);
    if (rc == SQLITE_OK) rc = mConnection.Execute("PRAGMA synchronous = FULL");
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
  if (version == kFormatVersion || version == kRowPerValueFormat) {
    mHasSchema = true;
    mFormat = version;
    return 0;
  }
  if (version > kFormatVersion)
    return MarkUnavailable("it has store format " + std::to_string(version) +
                           ", newer than this library's format " + std::to_string(kFormatVersion) +
                           "; it is left as it is");
  if (version != 0)
    return MarkUnavailable("it has store format " + std::to_string(version) + ", this library reads formats " +
                           std::to_string(kRowPerValueFormat) + " and " + std::to_string(kFormatVersion));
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
  mFormat = kFormatVersion;
  return 0;
}

int32_t RegistryStore::PrepareSchemaForWrite() {
  if (!mHasSchema) return CreateSchema();
  return mFormat == kRowPerValueFormat ? MigrateToRecords() : 0;
}

int32_t RegistryStore::MigrateToRecords() {
  // A failure leaves the transaction to be rolled back by the caller, with
  // the store as it was.
  int rc = mConnection.Execute(kAddRecords);
  int64_t gathering = 0;
  mRecord.clear();
  auto store = [&]() -> int {
    if (gathering == 0) return SQLITE_DONE;
    return mConnection.Run(kStoreMigratedRecord, [&](StatementUse& use) {
      use.BindInt64(1, gathering);
      use.BindBytes(2, RawBytes{mRecord.data(), mRecord.size()});
    });
  };
  int stored = SQLITE_DONE;
  if (rc == SQLITE_OK)
    rc = mConnection.ForEachRow(kAllValuesFormat1, kNoParameters, [&](const StatementUse& row) {
      const int64_t key = row.ColumnInt64(0);
      if (key != gathering) {
        if ((stored = store()) != SQLITE_DONE) return false;
        gathering = key;
        mRecord.clear();
      }
      AppendFormat1Row(row, 1, mRecord);
      return true;
    });
  if (rc == SQLITE_DONE) rc = stored;
  if (rc == SQLITE_DONE) rc = store();
  if (rc == SQLITE_DONE) rc = mConnection.Execute(kDropValuesFormat1);
  if (rc == SQLITE_OK) rc = mConnection.Execute("PRAGMA user_version = 2");
  if (rc != SQLITE_OK) return Failure(rc, "migrate");
  mFormat = kFormatVersion;
  mCache.Clear();  // its records were gathered from rows: read them as stored
  kelpcore::debug::Trace("PlugHarbor registry: " + mPath + " is migrated from store format 1 to format 2\n");
  return 0;
}

int32_t RegistryStore::RefuseWrite() {
  mLastRefusal = WhyReadOnly(mPath);
  TraceFaultOnce("PlugHarbor registry: cannot write to " + mPath + ": this process may only read it (" +
                 mLastRefusal + ")\n");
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
  EndSubtreeRead();
  mConnection.Close();
  if (!keepCache) mCache.Clear();
  // A transaction still open is gone with the connection.
  mTransactionOpen = false;
}

int32_t RegistryStore::MarkUnavailable(const std::string& reason) {
  mLastRefusal = reason;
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
  mLastRefusal = sqlite3_errstr(rc);
  const int systemError = mConnection.IsOpen() ? sqlite3_system_errno(mConnection.Get()) : 0;
  if (systemError != 0) mLastRefusal += std::string(" (") + std::strerror(systemError) + ")";
  TraceFaultOnce(std::string("PlugHarbor registry: cannot ") + action + " " + mPath + ": " + mLastRefusal +
                 "; what it did not take is not stored\n");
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

void RegistryStore::Close() {
  Lock lock(mMutex);
  CommitPending(lock);
  if (mState == State::kOpen && mTransactionOpen) CommitTransaction();
  CloseConnection();
  mState = State::kClosed;
}

void RegistryStore::CloseAtExit() {
  Lock lock(mMutex);
  CommitPending(lock);
  if (mState == State::kOpen && mTransactionOpen) CommitTransaction();
  CloseConnection(/*keepCache=*/true);
  mState = State::kClosed;
}

}  // namespace XKT::registry
