// Thin RAII layer over SQLite for the registry stores: an owned connection
// with a cache of prepared statements, and a scoped use of one statement
// that resets it (and drops its bindings) when the use ends.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "RegistryText.h"
#include "kelpcore/StringTypes.h"

namespace XKT::registry {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct SqliteFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// One use of a prepared statement. Bind errors are kept and reported by the
// first Step, so callers check one result. Bound text and blobs are not
// copied: they must outlive the use.
class StatementUse {
 public:
  // How the database stores texts, when known (see TextEncoding below); a
  // text column read while it is unknown asks the database and keeps the
  // answer there.
  enum class TextEncoding { kUnknown, kUtf16Native, kOther };
  explicit StatementUse(sqlite3_stmt* statement, TextEncoding* encoding = nullptr)
      : mStatement(statement), mEncoding(encoding) {}
  ~StatementUse();
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

  void BindInt64(int index, int64_t value);
  void BindText(int index, std::u16string_view text);
  void BindBytes(int index, RawBytes bytes);
  // SQLITE_ROW, SQLITE_DONE or an error code (extended).
  int Step();
  // Steps to the end; SQLITE_DONE or an error code.
  int Run();

  int ColumnType(int column) const { return sqlite3_column_type(mStatement, column); }
  int64_t ColumnInt64(int column) const { return sqlite3_column_int64(mStatement, column); }
  UTF16String ColumnText(int column) const;
  // The column as UTF-8, "" for NULL; valid until the next step.
  const char* ColumnUtf8(int column) const;
  std::vector<uint8_t> ColumnBlob(int column) const;
  // The column as UTF-16 code units (the bytes of text bound as a blob, see
  // BindText), without a copy where the database allows; valid until the
  // next step. The address may be odd: copy it with memcpy.
  RawBytes ColumnTextBytes(int column) const;
  // The same for a column of TEXT affinity, which holds only texts and
  // blobs (SQLite turns numbers stored there into text).
  RawBytes ColumnNameBytes(int column) const {
    return StoresNativeUtf16() ? ColumnBlobBytes(column) : ColumnTextBytes(column);
  }
  // The column's bytes; valid until the next step. (Read through the
  // sqlite3_value calls, as ColumnTextBytes explains.)
  RawBytes ColumnBlobBytes(int column) const {
    sqlite3_value* value = sqlite3_column_value(mStatement, column);
    const void* data = sqlite3_value_blob(value);
    const int bytes = sqlite3_value_bytes(value);
    if (!data || bytes <= 0) return {};
    return RawBytes{data, static_cast<size_t>(bytes)};
  }

 private:
  // Whether texts lie in the pages as UTF-16 in this machine's byte order,
  // so that they are read without a conversion.
  bool StoresNativeUtf16() const {
    return mEncoding && (*mEncoding == TextEncoding::kUtf16Native ||
                         (*mEncoding == TextEncoding::kUnknown && AskTextEncoding()));
  }
  // Asks the database how it stores texts and keeps the answer.
  bool AskTextEncoding() const;

  sqlite3_stmt* mStatement;
  TextEncoding* mEncoding;
  int mBindError = SQLITE_OK;
};

// An open connection and the statements prepared on it, each prepared once
// and reused (keyed by its SQL text).
class SqliteConnection {
 public:
  // Opens `path` with sqlite3_open_v2 `flags`; on failure the connection
  // stays closed and `reason` says why.
  int Open(const std::string& path, int flags, std::string& reason);
  void Close();
  bool IsOpen() const { return mDb != nullptr; }
  sqlite3* Get() const { return mDb.get(); }

  // The cached statement for `sql`, prepared on first use; null on failure
  // (`rc` then holds the error).
  sqlite3_stmt* Statement(std::string_view sql, int& rc);

  // One use of the cached statement for `sql`: `bind(StatementUse&)` sets
  // its parameters, then `row(const StatementUse&)` sees each row it yields
  // (a `row` that returns bool ends the use early by returning false).
  // SQLITE_DONE, or the error of preparing, binding or stepping it.
  template <class Bind, class Row>
  int ForEachRow(std::string_view sql, Bind&& bind, Row&& row);
  // The same, ignoring its rows: SQLITE_DONE or the error.
  template <class Bind>
  int Run(std::string_view sql, Bind&& bind);
  // The same, stepping once: SQLITE_ROW (which `row` saw), SQLITE_DONE when
  // it yields no row, or the error.
  template <class Bind, class Row>
  int FirstRow(std::string_view sql, Bind&& bind, Row&& row);

  // Runs one statement that returns no rows worth reading.
  int Execute(std::string_view sql);
  // Runs a statement that yields one integer (a pragma); `out` gets it.
  int QueryInt64(std::string_view sql, int64_t& out);
  // Runs a statement that yields one text (a pragma); `out` gets it as UTF-8.
  int QueryText(std::string_view sql, std::string& out);

  std::string ErrorMessage() const;
  bool InTransaction() const { return mDb && sqlite3_get_autocommit(mDb.get()) == 0; }

 private:
  // `body(StatementUse&)` with a use of the cached statement for `sql`; the
  // error when it cannot be prepared.
  template <class Body>
  int Use(std::string_view sql, Body&& body);

  // Declared after the handle so that statements are finalized first.
  SqliteHandle mDb;
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, StatementHandle, TextHash, std::equal_to<>> mStatements;
  // Asked by the first text read: a text read means the database has
  // content, whose encoding never changes.
  StatementUse::TextEncoding mTextEncoding = StatementUse::TextEncoding::kUnknown;
};

// The `bind` of a statement without parameters.
inline constexpr auto kNoParameters = [](StatementUse&) {};
// The `row` of a statement whose rows are not read.
inline constexpr auto kIgnoreRow = [](const StatementUse&) {};

template <class Body>
int SqliteConnection::Use(std::string_view sql, Body&& body) {
  int rc;
  sqlite3_stmt* statement = Statement(sql, rc);
  if (!statement) return rc;
  StatementUse use(statement, &mTextEncoding);
  return body(use);
}

template <class Bind, class Row>
int SqliteConnection::ForEachRow(std::string_view sql, Bind&& bind, Row&& row) {
  return Use(sql, [&](StatementUse& use) {
    bind(use);
    int rc;
    while ((rc = use.Step()) == SQLITE_ROW) {
      if constexpr (std::is_same_v<std::invoke_result_t<Row&, const StatementUse&>, bool>) {
        if (!row(std::as_const(use))) return SQLITE_DONE;
      } else {
        row(std::as_const(use));
      }
    }
    return rc;
  });
}

template <class Bind>
int SqliteConnection::Run(std::string_view sql, Bind&& bind) {
  return Use(sql, [&](StatementUse& use) {
    bind(use);
    return use.Run();
  });
}

template <class Bind, class Row>
int SqliteConnection::FirstRow(std::string_view sql, Bind&& bind, Row&& row) {
  return Use(sql, [&](StatementUse& use) {
    bind(use);
    const int rc = use.Step();
    if (rc == SQLITE_ROW) row(std::as_const(use));
    return rc;
  });
}

}  // namespace XKT::registry
