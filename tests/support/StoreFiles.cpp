/*
 * Runs one statement on a store file through a short-lived SQLite connection and returns the first
 * column of its first row, or a fallback value when any step fails.
 */
#include "StoreFiles.h"

#include <sqlite3.h>

namespace phtest {

long long QueryStore(const std::string& storePath, const std::string& sql) {
  sqlite3* db = nullptr;
  long long result = -1;
  if (sqlite3_open_v2(storePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      result = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
  }
  // SQLite usually hands out a handle even when opening fails, so it is closed on both paths.
  sqlite3_close(db);
  return result;
}

std::string IntegrityCheck(const std::string& storePath) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  // Without the create flag, a missing file is reported, not made.
  if (sqlite3_open_v2(storePath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return result;
}

}  // namespace phtest
