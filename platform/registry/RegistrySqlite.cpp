#include "RegistrySqlite.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <climits>
#include <thread>

namespace XKT::registry {
namespace {

// A statement that answers SQLITE_BUSY outside a transaction may be stepped
// again. The busy timeout already waits for locks; these few retries cover
// the cases SQLite reports without calling the busy handler (WAL recovery).
constexpr int kBusyRetries = 5;
constexpr auto kBusyRetryPause = std::chrono::milliseconds(10);

bool StartsWithByteOrderMark(std::u16string_view text) {
  return !text.empty() && (text[0] == u'\uFEFF' || text[0] == u'\uFFFE');
}

bool IsBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

}  // namespace

StatementUse::~StatementUse() {
  sqlite3_reset(mStatement);
  sqlite3_clear_bindings(mStatement);
}

void StatementUse::BindInt64(int index, int64_t value) {
  const int rc = sqlite3_bind_int64(mStatement, index, value);
  if (mBindError == SQLITE_OK) mBindError = rc;
}

void StatementUse::BindText(int index, std::u16string_view text) {
  int rc = SQLITE_TOOBIG;
  if (text.size() <= static_cast<size_t>(INT_MAX / 2)) {
    const int bytes = static_cast<int>(text.size() * 2);
    if (StartsWithByteOrderMark(text)) {
      // SQLite takes a leading U+FEFF or U+FFFE of UTF-16 text for a byte
      // order mark: it drops it, or swaps every byte after it. Such text
      // goes in as the blob of its code units; ColumnText reads it back.
      rc = sqlite3_bind_blob(mStatement, index, text.data(), bytes, SQLITE_STATIC);
    } else {
      // A null pointer would bind SQL NULL; an empty text must stay a text.
      const char16_t* data = text.empty() ? u"" : text.data();
      rc = sqlite3_bind_text16(mStatement, index, data, bytes, SQLITE_STATIC);
    }
  }
  if (mBindError == SQLITE_OK) mBindError = rc;
}

void StatementUse::BindBytes(int index, RawBytes bytes) {
  int rc = SQLITE_TOOBIG;
  if (bytes.size == 0) {
    // A null pointer would bind SQL NULL; an empty blob must stay a blob.
    rc = sqlite3_bind_zeroblob(mStatement, index, 0);
  } else if (bytes.size <= static_cast<size_t>(INT_MAX)) {
    rc = sqlite3_bind_blob(mStatement, index, bytes.data, static_cast<int>(bytes.size), SQLITE_STATIC);
  }
  if (mBindError == SQLITE_OK) mBindError = rc;
}

int StatementUse::Step() {
  if (mBindError != SQLITE_OK) return mBindError;
  sqlite3* db = sqlite3_db_handle(mStatement);
  for (int attempt = 0;; ++attempt) {
    const int rc = sqlite3_step(mStatement);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
    const int extended = sqlite3_extended_errcode(db);
    if (!IsBusy(extended) || attempt == kBusyRetries || !sqlite3_get_autocommit(db)) return extended;
    sqlite3_reset(mStatement);
    std::this_thread::sleep_for(kBusyRetryPause);
  }
}

int StatementUse::Run() {
  int rc;
  while ((rc = Step()) == SQLITE_ROW) {
  }
  return rc;
}

UTF16String StatementUse::ColumnText(int column) const {
  if (sqlite3_column_type(mStatement, column) == SQLITE_BLOB) {
    // Text bound as the blob of its code units (see BindText).
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(mStatement, column));
    const int bytes = sqlite3_column_bytes(mStatement, column);
    UTF16String text(static_cast<size_t>(std::max(bytes, 0)) / 2, u'\0');
    if (data && !text.empty()) std::memcpy(text.data(), data, text.size() * 2);
    return text;
  }
  const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(mStatement, column));
  const int bytes = sqlite3_column_bytes16(mStatement, column);
  if (!text || bytes <= 0) return {};
  return UTF16String(text, static_cast<size_t>(bytes) / 2);
}

// The column's value is read through sqlite3_value calls, which skip the
// per-call statement checks of the sqlite3_column ones; SQLite leaves them
// unguarded by its own mutex, and none is needed: a connection is only used
// under its store's lock.
RawBytes StatementUse::ColumnTextBytes(int column) const {
  sqlite3_value* value = sqlite3_column_value(mStatement, column);
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_BLOB || (type == SQLITE_TEXT && StoresNativeUtf16())) {
    // The bytes as stored: a blob's (text bound as one), or UTF-16LE text.
    const void* data = sqlite3_value_blob(value);
    const int bytes = sqlite3_value_bytes(value);
    if (!data || bytes <= 0) return {};
    return RawBytes{data, static_cast<size_t>(bytes) & ~size_t{1}};
  }
  const void* text = sqlite3_value_text16(value);
  const int bytes = sqlite3_value_bytes16(value);
  if (!text || bytes <= 0) return {};
  return RawBytes{text, static_cast<size_t>(bytes)};
}

bool StatementUse::AskTextEncoding() const {
  *mEncoding = TextEncoding::kOther;
  sqlite3_stmt* pragma = nullptr;
  if (sqlite3_prepare_v2(sqlite3_db_handle(mStatement), "PRAGMA encoding", -1, &pragma, nullptr) == SQLITE_OK &&
      sqlite3_step(pragma) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(pragma, 0));
    if (name && std::strcmp(name, "UTF-16le") == 0 && std::endian::native == std::endian::little)
      *mEncoding = TextEncoding::kUtf16Native;
  }
  sqlite3_finalize(pragma);
  return *mEncoding == TextEncoding::kUtf16Native;
}

const char* StatementUse::ColumnUtf8(int column) const {
  const auto* text = sqlite3_column_text(mStatement, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

std::vector<uint8_t> StatementUse::ColumnBlob(int column) const {
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(mStatement, column));
  const int bytes = sqlite3_column_bytes(mStatement, column);
  if (!data || bytes <= 0) return {};
  return std::vector<uint8_t>(data, data + bytes);
}

int SqliteConnection::Open(const std::string& path, int flags, std::string& reason) {
  Close();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_EXRESCODE, nullptr);
  SqliteHandle handle(db);
  if (rc != SQLITE_OK) {
    reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return rc;
  }
  mDb = std::move(handle);
  mTextEncoding = StatementUse::TextEncoding::kUnknown;
  return SQLITE_OK;
}

void SqliteConnection::Close() {
  mStatements.clear();
  mDb.reset();
  mTextEncoding = StatementUse::TextEncoding::kUnknown;
}

sqlite3_stmt* SqliteConnection::Statement(std::string_view sql, int& rc) {
  rc = SQLITE_OK;
  if (!mDb) {
    rc = SQLITE_MISUSE;
    return nullptr;
  }
  auto found = mStatements.find(sql);
  if (found != mStatements.end()) return found->second.get();
  sqlite3_stmt* statement = nullptr;
  rc = sqlite3_prepare_v3(mDb.get(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                          &statement, nullptr);
  StatementHandle handle(statement);
  if (rc != SQLITE_OK) return nullptr;
  if (!statement) {
    rc = SQLITE_MISUSE;  // the text held no statement
    return nullptr;
  }
  mStatements.emplace(std::string(sql), std::move(handle));
  return statement;
}

int SqliteConnection::Execute(std::string_view sql) {
  const int rc = Run(sql, kNoParameters);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int SqliteConnection::QueryInt64(std::string_view sql, int64_t& out) {
  const int rc = FirstRow(sql, kNoParameters, [&](const StatementUse& row) { out = row.ColumnInt64(0); });
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
  return SQLITE_OK;
}

int SqliteConnection::QueryText(std::string_view sql, std::string& out) {
  const int rc = FirstRow(sql, kNoParameters, [&](const StatementUse& row) { out = row.ColumnUtf8(0); });
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
  return SQLITE_OK;
}

std::string SqliteConnection::ErrorMessage() const {
  return mDb ? sqlite3_errmsg(mDb.get()) : "no connection";
}

}  // namespace XKT::registry
