// The floor of a cold start: walk the tree; per file dlopen, dlsym and
// dlclose, read its property-list section, write the log lines of a start
// with an empty cache, and write the cache's values with bare prepared
// SQLite statements, one transaction per 100 files; with a count of module
// values (0 or 3) the module key gets as many values of its own.
//   bench_loading_floor_cold <root> <log file> <database> [<module values>]
#include <dlfcn.h>
#include <sqlite3.h>

#include <cstdlib>
#include <vector>

#include "../PropertyListSection.h"
#include "FloorCommon.h"
#include "PeakMemory.h"

namespace {

// Two of these serve the whole walk, so the SQL is parsed once per run and every row only binds,
// steps and resets. The binders return the statement itself, so a row is one chain that ends in
// Run. For each file, main's visitor inserts a key row first, then the values that need its row
// id. Both statements live in an inner block of main and are finalised before the database is
// closed.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &mStatement, nullptr); }
  ~Statement() { sqlite3_finalize(mStatement); }
  Statement& Int(int index, int64_t value) {
    sqlite3_bind_int64(mStatement, index, value);
    return *this;
  }
  Statement& Text(int index, const std::string& value) {
    // Bindings outlast sqlite3_reset, so SQLite must copy the bytes: a temporary such as
    // Lower(name) is gone once its chain ends.
    sqlite3_bind_text(mStatement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Blob(int index, const std::vector<char>& value) {
    sqlite3_bind_blob(mStatement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  void Run() {
    sqlite3_step(mStatement);
    // Without the reset, the next bind on this statement would fail. Old bindings stay, so each
    // chain sets all its parameters again.
    sqlite3_reset(mStatement);
  }

 private:
  sqlite3_stmt* mStatement = nullptr;
};

// Folds ASCII only, whatever the locale: "HasPipl" gives "haspipl", and bytes of multi-byte
// characters pass unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const int moduleValues = argc == 5 ? std::atoi(argv[4]) : 0;
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[3], &db) != SQLITE_OK) return 1;
  // Needs a fresh database: CREATE TABLE fails on an existing table, and sqlite3_exec stops at the
  // first error. Row 1 is the parent of every file key below.
  sqlite3_exec(db,
               "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
               "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER, name TEXT NOT NULL,"
               " folded TEXT NOT NULL, UNIQUE(parent, folded));"
               "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL,"
               " type INTEGER NOT NULL, data, PRIMARY KEY(key, folded)) WITHOUT ROWID;"
               "INSERT INTO keys(id, parent, name, folded) VALUES(1, NULL, 'en_US', 'en_us');",
               nullptr, nullptr, nullptr);
  {
    Statement insertKey(db, "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)");
    Statement insertValue(db, "INSERT OR REPLACE INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5)");
    const auto number = [&insertValue](int64_t key, const char* name, int64_t value) {
      insertValue.Int(1, key).Text(2, name).Text(3, Lower(name)).Int(4, 1).Int(5, value).Run();
    };

    const std::string pathName = loadingbench::Narrow(loadingbench::kModulePathValue);
    const std::string path = loadingbench::Narrow(loadingbench::kModulePath);
    const std::string versionName = loadingbench::Narrow(loadingbench::kModuleVersionValue);
    const std::string flagsName = loadingbench::Narrow(loadingbench::kModuleFlagsValue);
    loadingbench::LogFile log(argv[2]);
    log.RootLines(argv[1]);
    int inTransaction = 0;
    loadingbench::Walk(argv[1], [&](const loadingbench::FoundFile& file) {
      // Opened by the first file of a batch, so an empty tree starts no transaction. With 250
      // files, commits follow files 100 and 200, and the one after the walk takes the last 50.
      if (inTransaction == 0) sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      log.Line("Loading " + file.path + "\n");
      log.Line(loadingbench::kColdLines[0]);
      // A file that fails to load still gets its log lines and rows.
      if (void* handle = dlopen(file.path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        dlsym(handle, "DllRegisterServer");
        dlclose(handle);
      }
      std::vector<char> pipl = benchfloor::ReadPropertyListSection(file.path);
      // A 10-byte section is stored as its last 8 bytes; the size check keeps the erase within the
      // vector.
      if (pipl.size() >= 2) pipl.erase(pipl.begin(), pipl.begin() + 2);
      log.Line(loadingbench::kColdLines[1]);

      const std::string name = file.path.substr(file.path.rfind('/') + 1);
      insertKey.Int(1, 1).Text(2, name).Text(3, Lower(name)).Run();
      // Read before the module key's insert changes it. Inserts into vals don't, as that table is
      // WITHOUT ROWID.
      const int64_t fileKey = sqlite3_last_insert_rowid(db);
      insertValue.Int(1, fileKey).Text(2, "Pipl").Text(3, "pipl").Int(4, 4).Blob(5, pipl).Run();
      number(fileKey, "HasPipl", 1);
      insertKey.Int(1, fileKey).Text(2, loadingbench::kModuleName).Text(3, Lower(loadingbench::kModuleName)).Run();
      const int64_t moduleKey = sqlite3_last_insert_rowid(db);
      insertValue.Int(1, moduleKey).Text(2, "Plugin Factory Guid").Text(3, "plugin factory guid").Int(4, 3)
          .Text(5, loadingbench::kFactoryGuidText).Run();
      // Any positive count writes the same three values.
      if (moduleValues > 0) {
        insertValue.Int(1, moduleKey).Text(2, pathName).Text(3, Lower(pathName)).Int(4, 1).Text(5, path).Run();
        number(moduleKey, versionName.c_str(), loadingbench::kModuleVersion);
        number(moduleKey, flagsName.c_str(), loadingbench::kModuleFlags);
      }
      // Whole seconds in 100 ns units, split into 32-bit halves: 1000 s gives 10000000000, stored
      // as DateHigh 2 and DateLow 1410065408.
      const uint64_t time = static_cast<uint64_t>(file.info.st_mtim.tv_sec) * 10000000u;
      number(fileKey, "Ignore", 0);
      number(fileKey, "DoNotCache", 0);
      number(fileKey, "DateLow", static_cast<int64_t>(time & 0xFFFFFFFFu));
      number(fileKey, "DateHigh", static_cast<int64_t>(time >> 32));
      insertValue.Int(1, fileKey).Text(2, "Path").Text(3, "path").Int(4, 1).Text(5, file.path).Run();
      log.Line("\n");
      if (++inTransaction == 100) {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        inTransaction = 0;
      }
    });
    // Closing with the transaction still open would roll back the last partial batch.
    if (inTransaction > 0) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  loadingbench::ReportPeakMemory();
  return 0;
}
