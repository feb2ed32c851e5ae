// The floor of a warm start: read every key and value of a store in the
// layout the cold floor writes (one row per key, one row per value) with two
// ordered range scans of bare prepared statements in one read transaction,
// each row's columns read as a reader must; then walk the tree, stat each
// file and write the log lines that a start with every file cached writes.
//   bench_loading_floor_warm <root> <log file> <database>
#include <sqlite3.h>

#include "FloorCommon.h"
#include "PeakMemory.h"

namespace {

// Steps `sql` to its end, reading `columns` columns of each row; the rows.
long ReadRows(sqlite3* db, const char* sql, int columns) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return -1;
  long rows = 0;
  volatile int64_t sink = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    for (int column = 0; column < columns; ++column) {
      sqlite3_value* value = sqlite3_column_value(statement, column);
      if (sqlite3_value_type(value) == SQLITE_INTEGER) {
        sink = sink + sqlite3_value_int64(value);
      } else {
        const void* bytes = sqlite3_value_blob(value);
        sink = sink + sqlite3_value_bytes(value) + (bytes != nullptr);
      }
    }
    ++rows;
  }
  sqlite3_finalize(statement);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[3], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 1;
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; BEGIN", nullptr, nullptr, nullptr);
  const long keys = ReadRows(db, "SELECT id, parent, name FROM keys WHERE id > 1 ORDER BY id", 3);
  const long values = ReadRows(db, "SELECT key, name, type, data FROM vals WHERE key >= 1 ORDER BY key", 4);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  if (keys <= 0 || values <= 0) return 1;

  loadingbench::LogFile log(argv[2]);
  log.RootLines(argv[1]);
  loadingbench::Walk(argv[1], [&log](const loadingbench::FoundFile& file) {
    log.Line("Loading " + file.path + "\n");
    for (const char* line : loadingbench::kWarmLines) log.Line(line);
    log.Line("\n");
  });
  loadingbench::ReportPeakMemory();
  return 0;
}
