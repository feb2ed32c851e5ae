// Registry costs beside the same work done with a std::map and with a bare
// SQLite prepared statement on a store of the same keys and values in the
// layout of the store's first format (a row per key, a row per value):
//   a value read of an unchanged store, a single write, ten writes in one batch;
//   a warm-start scan of every plug-in file's cache key, in a snapshot and
//   without, beside bare statements in one read transaction (x_floor);
//   the cache key's subtree read at once, beside the same two range scans
//   with bare statements (x_floor);
//   one batch of writes to several plug-in files' keys;
// and the cost of asking SQLite whether the store changed (PRAGMA
// data_version), which the registry's WAL-index check avoids on every read.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "Host/Settings.h"
#include "XKT/Registry.h"

namespace {

constexpr int kFileKeys = 200;
const char16_t* const kValueNames[] = {u"DateLow", u"DateHigh", u"DoNotCache", u"Ignore", u"Version",
                                       u"Kind",    u"Flags",    u"Category",   u"Order",  u"Match"};

UTF16String Wide(const std::string& ascii) { return UTF16String(ascii.begin(), ascii.end()); }

void MustExec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// The same keys and values with bare statements, in the layout of the
// store's first format (a row per key, a row per value) that the floors
// read: what a reader of those rows must do at the least.
void WriteFloorStore(const std::string& path, int files, const char16_t* const (&names)[10]) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
  MustExec(db,
           "PRAGMA encoding = 'UTF-16le'; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; BEGIN;"
           "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER REFERENCES keys(id),"
           " name TEXT NOT NULL, folded TEXT NOT NULL, UNIQUE(parent, folded));"
           "CREATE TABLE vals(key INTEGER NOT NULL REFERENCES keys(id), name TEXT NOT NULL, folded TEXT NOT NULL,"
           " type INTEGER NOT NULL, data, PRIMARY KEY(key, folded)) WITHOUT ROWID;"
           "INSERT INTO keys VALUES(1, NULL, '', ''), (2, 1, 'Software', 'software'),"
           " (3, 2, 'PlugHarbor', 'plugharbor'), (4, 3, 'PluginCache.32', 'plugincache.32'), (5, 4, 'en_US', 'en_us')");
  sqlite3_stmt* key = nullptr;
  sqlite3_stmt* value = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, lower(?2))", -1, &key, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO vals VALUES(?1, ?2, lower(?2), ?3, ?4)", -1, &value, nullptr);
  auto addKey = [&](int64_t parent, const UTF16String& name) {
    sqlite3_bind_int64(key, 1, parent);
    sqlite3_bind_text16(key, 2, name.data(), static_cast<int>(name.size() * 2), SQLITE_STATIC);
    if (sqlite3_step(key) != SQLITE_DONE) std::abort();
    sqlite3_reset(key);
    return sqlite3_last_insert_rowid(db);
  };
  auto addValue = [&](int64_t owner, const UTF16String& name, int type, auto bind) {
    sqlite3_bind_int64(value, 1, owner);
    sqlite3_bind_text16(value, 2, name.data(), static_cast<int>(name.size() * 2), SQLITE_STATIC);
    sqlite3_bind_int(value, 3, type);
    bind(value);
    if (sqlite3_step(value) != SQLITE_DONE) std::abort();
    sqlite3_reset(value);
  };
  const UTF16String guid = u"{6B29FC40-CA47-1067-B31D-00DD010662DA}";
  for (int file = 0; file < files; ++file) {
    const std::string number = std::to_string(file);
    const int64_t fileKey = addKey(5, u"Plugin" + UTF16String(number.begin(), number.end()) + u".tzx");
    for (uint32_t i = 0; i < 10; ++i)
      addValue(fileKey, names[i], 4, [i](sqlite3_stmt* statement) { sqlite3_bind_int64(statement, 4, i); });
    const int64_t module = addKey(fileKey, u"Module");
    addValue(module, u"FactoryGuid", 1, [&](sqlite3_stmt* statement) {
      sqlite3_bind_text16(statement, 4, guid.data(), static_cast<int>(guid.size() * 2), SQLITE_STATIC);
    });
  }
  sqlite3_finalize(key);
  sqlite3_finalize(value);
  MustExec(db, "COMMIT");
  sqlite3_close(db);
}

// A user store shaped like a plug-in cache: kFileKeys file keys of ten
// values and one module sub key each, in a temporary folder for the whole
// run, and the same in the first format's layout for the bare floors.
class BenchStore {
 public:
  BenchStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plugharbor-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    mFolder = pattern;
    mPath = mFolder + "/user.sqlite";
    mFloorPath = mFolder + "/floor.sqlite";
    WriteFloorStore(mFloorPath, kFileKeys, kValueNames);
    Host::SetSetting(Host::Setting::UserRegistryStore, mPath);
    XKT::ResetRegistryStores();
    XKT::RegistryBatch batch(XKT::kRegistryRoot_User);
    for (int file = 0; file < kFileKeys; ++file) {
      XKT::RegistryKey key;
      key.Create(XKT::kRegistryRoot_User, FileKeyPath(file));
      for (uint32_t i = 0; i < 10; ++i) key.SetUInt32Value(kValueNames[i], i);
      XKT::RegistryKey module;
      module.Create(key, u"Module");
      module.SetStringValue(u"FactoryGuid", u"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    }
  }
  ~BenchStore() {
    XKT::ResetRegistryStores();
    std::filesystem::remove_all(mFolder);
  }
  static UTF16String CacheKeyPath() { return u"Software\\PlugHarbor\\PluginCache.32\\en_US"; }
  static UTF16String FileKeyName(int file) { return u"Plugin" + Wide(std::to_string(file)) + u".tzx"; }
  static UTF16String FileKeyPath(int file) { return CacheKeyPath() + u"\\" + FileKeyName(file); }
  const std::string& Path() const { return mPath; }
  const std::string& FloorPath() const { return mFloorPath; }

 private:
  std::string mFolder;
  std::string mPath;
  std::string mFloorPath;
};

BenchStore& Store() {
  static BenchStore store;
  return store;
}

XKT::RegistryKey OpenFileKey(int file) {
  XKT::RegistryKey key;
  if (key.Open(XKT::kRegistryRoot_User, BenchStore::FileKeyPath(file)) != 0) std::abort();
  return key;
}

// A bare connection with the settings the registry uses.
struct BareConnection {
  sqlite3* db = nullptr;
  explicit BareConnection(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 15000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  }
  ~BareConnection() { sqlite3_close_v2(db); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
      std::abort();
    return statement;
  }
  int64_t KeyId(int file) {
    // The file key's id, found once (the bare statement then reads by id).
    sqlite3_stmt* find = Prepare("SELECT id FROM keys WHERE name = ?1");
    const UTF16String name = BenchStore::FileKeyName(file);
    sqlite3_bind_text16(find, 1, name.data(), static_cast<int>(name.size() * 2), SQLITE_STATIC);
    const int64_t id = sqlite3_step(find) == SQLITE_ROW ? sqlite3_column_int64(find, 0) : -1;
    sqlite3_finalize(find);
    return id;
  }
  // The cache key's id: the parent of every file key.
  int64_t CacheKeyId() {
    sqlite3_stmt* find = Prepare("SELECT parent FROM keys WHERE id = ?1");
    sqlite3_bind_int64(find, 1, KeyId(0));
    const int64_t id = sqlite3_step(find) == SQLITE_ROW ? sqlite3_column_int64(find, 0) : -1;
    sqlite3_finalize(find);
    return id;
  }
};

std::map<UTF16String, uint32_t> MapOfOneKey() {
  std::map<UTF16String, uint32_t> values;
  for (uint32_t i = 0; i < 10; ++i) values[kValueNames[i]] = i;
  return values;
}

// ---------------------------------------------------------------- reads

void BM_Read_Registry(benchmark::State& state) {
  Store();
  XKT::RegistryKey key = OpenFileKey(7);
  uint32_t value = 0;
  for (auto _ : state) {
    key.GetUInt32Value(u"DoNotCache", value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_Read_Registry);

void BM_Read_RegistryInSnapshot(benchmark::State& state) {
  Store();
  XKT::RegistryKey key = OpenFileKey(7);
  XKT::RegistrySnapshot snapshot(XKT::kRegistryRoot_User);
  uint32_t value = 0;
  for (auto _ : state) {
    key.GetUInt32Value(u"DoNotCache", value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_Read_RegistryInSnapshot);

void BM_Read_Map(benchmark::State& state) {
  const auto values = MapOfOneKey();
  const UTF16String name = u"DoNotCache";
  for (auto _ : state) {
    auto found = values.find(name);
    benchmark::DoNotOptimize(found->second);
  }
}
BENCHMARK(BM_Read_Map);

void BM_Read_BareSqlite(benchmark::State& state) {
  BareConnection bare(Store().FloorPath());
  const int64_t key = bare.KeyId(7);
  sqlite3_stmt* read = bare.Prepare("SELECT data FROM vals WHERE key = ?1 AND folded = ?2");
  const UTF16String folded = u"donotcache";
  for (auto _ : state) {
    sqlite3_bind_int64(read, 1, key);
    sqlite3_bind_text16(read, 2, folded.data(), static_cast<int>(folded.size() * 2), SQLITE_STATIC);
    if (sqlite3_step(read) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int64(read, 0));
    sqlite3_reset(read);
  }
  sqlite3_finalize(read);
}
BENCHMARK(BM_Read_BareSqlite);

// What a change check through SQLite costs (a read transaction each time).
void BM_ChangeCheck_DataVersionPragma(benchmark::State& state) {
  BareConnection bare(Store().FloorPath());
  sqlite3_stmt* check = bare.Prepare("PRAGMA data_version");
  for (auto _ : state) {
    if (sqlite3_step(check) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int64(check, 0));
    sqlite3_reset(check);
  }
  sqlite3_finalize(check);
}
BENCHMARK(BM_ChangeCheck_DataVersionPragma);

// ---------------------------------------------------------------- warm scan
// A loading pipeline's warm start: a process whose registry cache is empty
// opens every plug-in file's cache key and reads its values. The store's
// connection is open before the timing starts (a scan opens it once).
// Reported per file, and as a ratio to the floor: the same reads with bare
// SQLite statements in one read transaction.

const char16_t* const kScanValues[] = {u"DateLow", u"DateHigh", u"DoNotCache", u"Ignore"};

// A floor's time per file, set when the floor runs (it runs first), for
// the x_floor of the benchmarks measured against it.
struct ScanFloor {
  double nsPerFile = 0;
};
ScanFloor gScanFloor;

void ReportPerFile(benchmark::State& state, std::chrono::nanoseconds scanning, ScanFloor& floor, bool isFloor) {
  const double perFile =
      static_cast<double>(scanning.count()) / static_cast<double>(state.iterations() * kFileKeys);
  state.counters["ns_per_file"] = perFile;
  if (isFloor) floor.nsPerFile = perFile;
  if (floor.nsPerFile > 0) state.counters["x_floor"] = perFile / floor.nsPerFile;
}

// Reads one file's cache as the loading pipeline does: the file key below
// the cache key, its values, its module sub keys and their factory ids;
// false on any failure.
bool ReadFileKey(XKT::RegistryKey& cacheKey, int file) {
  XKT::RegistryKey key;
  if (key.Create(cacheKey, BenchStore::FileKeyName(file)) != XKT::kRegistry_KeyExisted) return false;
  uint32_t value = 0;
  for (const char16_t* name : kScanValues)
    if (key.GetUInt32Value(name, value) != 0) return false;
  benchmark::DoNotOptimize(value);
  std::vector<XKT::RegistryKey> modules;
  if (key.EnumerateSubKeys(modules) != 0 || modules.size() != 1) return false;
  UTF16String guid;
  for (const XKT::RegistryKey& module : modules)
    if (module.GetStringValue(u"FactoryGuid", guid) != 0) return false;
  benchmark::DoNotOptimize(guid);
  return true;
}

bool ScanFiles() {
  XKT::RegistryKey cacheKey;
  if (cacheKey.Open(XKT::kRegistryRoot_User, BenchStore::CacheKeyPath()) != 0) return false;
  for (int file = 0; file < kFileKeys; ++file)
    if (!ReadFileKey(cacheKey, file)) return false;
  return true;
}

void ColdRegistryCache() {
  XKT::ResetRegistryStores();
  XKT::RegistryKey root;
  root.Open(XKT::kRegistryRoot_User, u"");  // opens the store's connection
}

// Times `scan` after `cold` (untimed) has emptied every cache but the
// operating system's: a new process's warm start.
template <class Cold, class Scan>
void TimeScans(benchmark::State& state, Cold&& cold, Scan&& scan, ScanFloor& floor, bool isFloor) {
  std::chrono::nanoseconds scanning{0};
  for (auto _ : state) {
    state.PauseTiming();
    cold();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    scan();
    scanning += std::chrono::steady_clock::now() - start;
  }
  state.SetItemsProcessed(state.iterations() * kFileKeys);
  ReportPerFile(state, scanning, floor, isFloor);
}

// The floor's connection and statements, made anew for each scan (as the
// registry's connection is), so both start with SQLite's page cache empty.
struct BareScanner {
  std::unique_ptr<BareConnection> bare;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;
  sqlite3_stmt* child = nullptr;
  sqlite3_stmt* children = nullptr;
  sqlite3_stmt* values = nullptr;

  void Reopen() {
    Finalize();
    bare.reset();
    bare = std::make_unique<BareConnection>(Store().FloorPath());
    begin = bare->Prepare("BEGIN");
    commit = bare->Prepare("COMMIT");
    child = bare->Prepare("SELECT id, name FROM keys WHERE parent = ?1 AND folded = ?2");
    children = bare->Prepare("SELECT id, name, folded FROM keys WHERE parent = ?1");
    values = bare->Prepare("SELECT name, folded, type, data FROM vals WHERE key = ?1");
  }
  void Finalize() {
    for (sqlite3_stmt* statement : {begin, commit, child, children, values}) sqlite3_finalize(statement);
    begin = commit = child = children = values = nullptr;
  }
  // Steps through the values of `key`; their number.
  int ReadValues(int64_t key) {
    sqlite3_bind_int64(values, 1, key);
    int rows = 0;
    for (; sqlite3_step(values) == SQLITE_ROW; ++rows) {
      benchmark::DoNotOptimize(sqlite3_column_text16(values, 0));
      benchmark::DoNotOptimize(sqlite3_column_text16(values, 1));
      if (sqlite3_column_type(values, 3) == SQLITE_TEXT)
        benchmark::DoNotOptimize(sqlite3_column_text16(values, 3));
      else
        benchmark::DoNotOptimize(sqlite3_column_int64(values, 3));
    }
    sqlite3_reset(values);
    return rows;
  }
  ~BareScanner() { Finalize(); }
};

void BM_WarmScan_BareSqliteOneTransaction(benchmark::State& state) {
  BareScanner scanner;
  scanner.Reopen();
  const int64_t parent = scanner.bare->CacheKeyId();
  std::vector<UTF16String> folded;
  for (int file = 0; file < kFileKeys; ++file) folded.push_back(u"plugin" + Wide(std::to_string(file)) + u".tzx");
  auto scan = [&] {
    sqlite3_step(scanner.begin);
    sqlite3_reset(scanner.begin);
    for (int file = 0; file < kFileKeys; ++file) {
      sqlite3_stmt* child = scanner.child;
      sqlite3_bind_int64(child, 1, parent);
      sqlite3_bind_text16(child, 2, folded[file].data(), static_cast<int>(folded[file].size() * 2), SQLITE_STATIC);
      if (sqlite3_step(child) != SQLITE_ROW) std::abort();
      const int64_t key = sqlite3_column_int64(child, 0);
      sqlite3_reset(child);
      if (scanner.ReadValues(key) != 10) std::abort();
      sqlite3_stmt* children = scanner.children;
      sqlite3_bind_int64(children, 1, key);
      int64_t module = -1;
      while (sqlite3_step(children) == SQLITE_ROW) module = sqlite3_column_int64(children, 0);
      sqlite3_reset(children);
      if (scanner.ReadValues(module) != 1) std::abort();
    }
    sqlite3_step(scanner.commit);
    sqlite3_reset(scanner.commit);
  };
  TimeScans(state, [&] { scanner.Reopen(); }, scan, gScanFloor, /*isFloor=*/true);
}
BENCHMARK(BM_WarmScan_BareSqliteOneTransaction);

void BM_WarmScan_RegistrySnapshot(benchmark::State& state) {
  Store();
  auto scan = [] {
    XKT::RegistrySnapshot snapshot(XKT::kRegistryRoot_User);
    if (!ScanFiles()) std::abort();
  };
  TimeScans(state, ColdRegistryCache, scan, gScanFloor, false);
}
BENCHMARK(BM_WarmScan_RegistrySnapshot);

void BM_WarmScan_RegistryWithoutSnapshot(benchmark::State& state) {
  Store();
  auto scan = [] {
    if (!ScanFiles()) std::abort();
  };
  TimeScans(state, ColdRegistryCache, scan, gScanFloor, false);
}
BENCHMARK(BM_WarmScan_RegistryWithoutSnapshot);

// The loading pipeline's warm start reads the cache key's whole subtree at
// once (two range scans) and then every file from the registry's cache.
// Its floor: the same two range scans with bare statements in one read
// transaction, each row's columns read as texts and numbers (x_floor of the
// subtree benchmarks is to that floor).
ScanFloor gSubtreeFloor;

void BM_SubtreeRead_BareSqliteRangeScans(benchmark::State& state) {
  BareScanner scanner;
  sqlite3_stmt* keys = nullptr;
  sqlite3_stmt* values = nullptr;
  int64_t top = -1;
  auto reopen = [&] {
    sqlite3_finalize(keys);
    sqlite3_finalize(values);
    scanner.Reopen();
    keys = scanner.bare->Prepare("SELECT id, parent, name FROM keys WHERE id > ?1 ORDER BY id");
    values = scanner.bare->Prepare("SELECT key, name, type, data FROM vals WHERE key >= ?1 ORDER BY key");
    if (top < 0) top = scanner.bare->CacheKeyId();
  };
  reopen();
  auto scan = [&] {
    sqlite3_step(scanner.begin);
    sqlite3_reset(scanner.begin);
    int rows = 0;
    for (sqlite3_stmt* statement : {keys, values}) {
      sqlite3_bind_int64(statement, 1, top);
      while (sqlite3_step(statement) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
        benchmark::DoNotOptimize(sqlite3_column_int64(statement, statement == keys ? 1 : 2));
        benchmark::DoNotOptimize(sqlite3_column_blob(statement, statement == keys ? 2 : 1));
        benchmark::DoNotOptimize(sqlite3_column_bytes(statement, statement == keys ? 2 : 1));
        if (statement == values) benchmark::DoNotOptimize(sqlite3_column_int64(statement, 3));
        ++rows;
      }
      sqlite3_reset(statement);
    }
    if (rows != kFileKeys * 13) std::abort();  // two keys and eleven values a file
    sqlite3_step(scanner.commit);
    sqlite3_reset(scanner.commit);
  };
  TimeScans(state, reopen, scan, gSubtreeFloor, /*isFloor=*/true);
  sqlite3_finalize(keys);
  sqlite3_finalize(values);
}
BENCHMARK(BM_SubtreeRead_BareSqliteRangeScans);

// ReadSubtree alone, and then with every file read from the cache.
template <bool kReadFiles>
void SubtreeRead(benchmark::State& state) {
  Store();
  auto scan = [] {
    XKT::RegistrySnapshot snapshot(XKT::kRegistryRoot_User);
    XKT::RegistryKey cacheKey;
    if (cacheKey.Open(XKT::kRegistryRoot_User, BenchStore::CacheKeyPath()) != 0 || cacheKey.ReadSubtree() != 0)
      std::abort();
    for (int file = 0; kReadFiles && file < kFileKeys; ++file)
      if (!ReadFileKey(cacheKey, file)) std::abort();
  };
  TimeScans(state, ColdRegistryCache, scan, gSubtreeFloor, false);
}
void BM_SubtreeRead_Registry(benchmark::State& state) { SubtreeRead<false>(state); }
BENCHMARK(BM_SubtreeRead_Registry);
void BM_SubtreeRead_RegistryThenEveryFile(benchmark::State& state) { SubtreeRead<true>(state); }
BENCHMARK(BM_SubtreeRead_RegistryThenEveryFile);

// The same scan again with the registry's cache warm (a second scan in one
// process): no statement runs at all.
void BM_WarmScan_RegistryCached(benchmark::State& state) {
  Store();
  ColdRegistryCache();
  if (!ScanFiles()) std::abort();
  std::chrono::nanoseconds scanning{0};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    XKT::RegistrySnapshot snapshot(XKT::kRegistryRoot_User);
    if (!ScanFiles()) std::abort();
    scanning += std::chrono::steady_clock::now() - start;
  }
  state.SetItemsProcessed(state.iterations() * kFileKeys);
  ReportPerFile(state, scanning, gScanFloor, false);
}
BENCHMARK(BM_WarmScan_RegistryCached);

// ---------------------------------------------------------------- writes

void BM_Write_Registry(benchmark::State& state) {
  Store();
  XKT::RegistryKey key = OpenFileKey(8);
  uint32_t value = 0;
  for (auto _ : state) key.SetUInt32Value(u"DateLow", ++value);
}
BENCHMARK(BM_Write_Registry);

void BM_Write_Map(benchmark::State& state) {
  auto values = MapOfOneKey();
  const UTF16String name = u"DateLow";
  uint32_t value = 0;
  for (auto _ : state) {
    values[name] = ++value;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Write_Map);

constexpr const char* kBareUpsert =
    "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, 4, ?4) "
    "ON CONFLICT(key, folded) DO UPDATE SET data = excluded.data";

// Each of kValueNames with its folded form (ASCII lower case), as the bare
// statements bind them.
std::vector<std::pair<UTF16String, UTF16String>> NamesWithFoldedForms() {
  std::vector<std::pair<UTF16String, UTF16String>> names;
  for (const char16_t* name : kValueNames) {
    UTF16String folded = name;
    for (char16_t& unit : folded) unit = (unit >= u'A' && unit <= u'Z') ? unit + 32 : unit;
    names.emplace_back(name, folded);
  }
  return names;
}

void BareUpsert(sqlite3_stmt* write, int64_t key, const UTF16String& name, const UTF16String& folded,
                uint32_t value) {
  sqlite3_bind_int64(write, 1, key);
  sqlite3_bind_text16(write, 2, name.data(), static_cast<int>(name.size() * 2), SQLITE_STATIC);
  sqlite3_bind_text16(write, 3, folded.data(), static_cast<int>(folded.size() * 2), SQLITE_STATIC);
  sqlite3_bind_int64(write, 4, value);
  sqlite3_step(write);
  sqlite3_reset(write);
}

void BM_Write_BareSqlite(benchmark::State& state) {
  BareConnection bare(Store().FloorPath());
  const int64_t key = bare.KeyId(9);
  sqlite3_stmt* write = bare.Prepare(kBareUpsert);
  const UTF16String name = u"DateLow", folded = u"datelow";
  uint32_t value = 0;
  for (auto _ : state) BareUpsert(write, key, name, folded, ++value);
  sqlite3_finalize(write);
}
BENCHMARK(BM_Write_BareSqlite);

// Batches of writes: each iteration one batch of every kValueNames value
// in each of `files` file keys from `firstFile` on, one commit. Reported
// per file key.
void RegistryBatches(benchmark::State& state, int firstFile, int files) {
  Store();
  std::vector<XKT::RegistryKey> keys;
  for (int file = firstFile; file < firstFile + files; ++file) keys.push_back(OpenFileKey(file));
  uint32_t value = 0;
  for (auto _ : state) {
    XKT::RegistryBatch batch(XKT::kRegistryRoot_User);
    ++value;
    for (XKT::RegistryKey& key : keys)
      for (const char16_t* name : kValueNames) key.SetUInt32Value(name, value);
  }
  state.SetItemsProcessed(state.iterations() * files);
}

void BM_Batch10_Registry(benchmark::State& state) { RegistryBatches(state, 10, 1); }
BENCHMARK(BM_Batch10_Registry);

void BM_Batch10_Map(benchmark::State& state) {
  auto values = MapOfOneKey();
  const UTF16String names[] = {kValueNames[0], kValueNames[1], kValueNames[2], kValueNames[3],
                               kValueNames[4], kValueNames[5], kValueNames[6], kValueNames[7],
                               kValueNames[8], kValueNames[9]};
  uint32_t value = 0;
  for (auto _ : state) {
    ++value;
    for (const UTF16String& name : names) values[name] = value;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Batch10_Map);

// RegistryBatches with bare statements: one transaction an iteration.
void BareBatches(benchmark::State& state, int firstFile, int files) {
  BareConnection bare(Store().FloorPath());
  std::vector<int64_t> keys;
  for (int file = firstFile; file < firstFile + files; ++file) keys.push_back(bare.KeyId(file));
  sqlite3_stmt* begin = bare.Prepare("BEGIN IMMEDIATE");
  sqlite3_stmt* commit = bare.Prepare("COMMIT");
  sqlite3_stmt* write = bare.Prepare(kBareUpsert);
  const std::vector<std::pair<UTF16String, UTF16String>> names = NamesWithFoldedForms();
  uint32_t value = 0;
  for (auto _ : state) {
    sqlite3_step(begin);
    sqlite3_reset(begin);
    ++value;
    for (int64_t key : keys)
      for (const auto& [name, folded] : names) BareUpsert(write, key, name, folded, value);
    sqlite3_step(commit);
    sqlite3_reset(commit);
  }
  state.SetItemsProcessed(state.iterations() * files);
  for (sqlite3_stmt* statement : {begin, commit, write}) sqlite3_finalize(statement);
}

void BM_Batch10_BareSqlite(benchmark::State& state) { BareBatches(state, 11, 1); }
BENCHMARK(BM_Batch10_BareSqlite);

// One batch spanning several plug-in files: ten values in each of kBatchFiles
// file keys, one commit.
constexpr int kBatchFiles = 20;

void BM_BatchFiles_Registry(benchmark::State& state) { RegistryBatches(state, 20, kBatchFiles); }
BENCHMARK(BM_BatchFiles_Registry);

void BM_BatchFiles_BareSqlite(benchmark::State& state) { BareBatches(state, 20, kBatchFiles); }
BENCHMARK(BM_BatchFiles_BareSqlite);

}  // namespace
