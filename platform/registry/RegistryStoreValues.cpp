// Values and the subtree read. A key's values are one record (the keys
// table's "vals" column, RegistryRecord.h), read into the cache the first
// time one is asked for; a write changes the cached record and stores it
// whole. A subtree read fills the cache with a key, every key below it and
// all their values in one ordered range scan of the keys.
//
// A store of format 1 keeps a row per value (the "vals" table). It is read
// as it is, each key's rows gathered into the same record, until the first
// write of this library migrates it (RegistryStoreOpen.cpp).
#include <algorithm>

#include "RegistryNames.h"
#include "RegistryRecord.h"
#include "RegistryStore.h"
#include "RegistryStoreDetail.h"
#include "XKT/Registry.h"

namespace XKT::registry {
namespace {

// A key's id is above its parent's (ids only grow, and a key is made below
// a key that exists), so the keys of a subtree come in id order after its
// top, each after its parent: one ordered range scan, no seek per key. The
// folded name is read only for names beyond plain ASCII, whose folded form
// is not their lower case.
constexpr std::string_view kKeysAfter = "SELECT id, parent, name, vals, folded FROM keys WHERE id > ?1 ORDER BY id";
constexpr std::string_view kKeysAfterFormat1 =
    "SELECT id, parent, name, NULL, folded FROM keys WHERE id > ?1 ORDER BY id";
constexpr std::string_view kCountKeys = "SELECT count(*) FROM keys";
constexpr std::string_view kLoadRecord = "SELECT vals FROM keys WHERE id = ?1";
constexpr std::string_view kStoreRecord = "UPDATE keys SET vals = ?2 WHERE id = ?1";
// Format 1: the values' rows of a subtree lie in one range of their primary
// key, ordered by key.
constexpr std::string_view kValuesFromFormat1 =
    "SELECT key, name, folded, type, data FROM vals WHERE key >= ?1 ORDER BY key";
constexpr std::string_view kLoadValuesFormat1 = "SELECT name, folded, type, data FROM vals WHERE key = ?1";

// The key's record in the cache's walk.
RecordReader ReaderOf(const CachedKey& key) { return RecordReader(key.record, key.recordSize); }

// An entry of a record seen as a value on its own (its bytes stay where
// they are), as the pending writes' values are seen.
CachedValue ViewOf(const RecordEntry& entry) {
  CachedValue view{};
  view.type = entry.type;
  if (entry.type == ValueType::kUInt32 || entry.type == ValueType::kUInt64) {
    view.number = entry.Number();
  } else {
    view.data = entry.data;
    view.dataSize = entry.dataSize;
  }
  return view;
}

}  // namespace

int32_t RegistryStore::ReadSubtree(int64_t key) {
  Lock lock(mMutex);
  key = Resolve(key);
  if (PendingWrites::IsProvisional(key)) return 0;  // nothing of it is in the store
  int32_t rc = PrepareLayeredRead();
  if (rc < 0) return rc;
  if (rc == kEmpty) return key == kRootKeyId ? 0 : kRegistry_KeyNotFound;
  // Its statements must see one state of the store.
  if (!mSnapshotReadOpen && !mImmutable) return 0;
  CachedKey* top = nullptr;
  if ((rc = LoadValues(key, top)) < 0) return rc;
  if (top->Has(CachedKey::kDeleted)) return kRegistry_KeyNotFound;
  // Every key of the subtree gets its values (none, if it has none) and all
  // its sub keys; a key already read keeps what the cache holds, which is as
  // current (own writes go through to it). A key is in the subtree when its
  // parent was marked. The subtree has at most as many keys as the store
  // (SQLite counts them by its pages, not its rows): room for them, up to a
  // bound (tables of 4 MiB) for a large store whose subtree may be small,
  // saves growing the cache's tables key by key.
  constexpr int64_t kMostKeysReserved = 1 << 18;
  int64_t storeKeys = 0;
  if (mConnection.QueryInt64(kCountKeys, storeKeys) == SQLITE_OK && storeKeys > 0)
    mCache.Reserve(static_cast<size_t>(std::min(storeKeys, kMostKeysReserved)));
  const uint32_t mark = mCache.NextMark();
  top->mark = mark;
  mSubtree.clear();
  mSubtree.push_back(top);
  const bool records = mFormat >= 2;
  int failed = SQLITE_OK;
  int sqlRc = mConnection.ForEachRow(
      records ? kKeysAfter : kKeysAfterFormat1, [&](StatementUse& use) { use.BindInt64(1, key); },
      [&](const StatementUse& row) {
        CachedKey* above = mCache.Find(row.ColumnInt64(1));
        if (!above || above->mark != mark) return true;
        CachedKey* child = nullptr;
        if ((failed = PutSubtreeKey(*above, row, child)) != SQLITE_OK) return false;
        child->mark = mark;
        mSubtree.push_back(child);
        if (!records || child->Has(CachedKey::kValuesRead)) return true;
        const RawBytes record = row.ColumnBlobBytes(3);
        if (!IsWellFormedRecord(record.data, record.size)) {
          failed = SQLITE_CORRUPT;
          return false;
        }
        mCache.SetRecord(*child, record);
        return true;
      });
  if (sqlRc == SQLITE_DONE && failed != SQLITE_OK) sqlRc = failed;
  if (sqlRc == SQLITE_DONE && !records) sqlRc = ReadSubtreeValuesFormat1(key);
  if (sqlRc != SQLITE_DONE) {
    mCache.Clear();  // keys marked as fully known may lack sub keys or values
    return Failure(sqlRc, "read");
  }
  for (CachedKey* member : mSubtree) {
    mCache.MarkAllChildrenKnown(*member);
    if (!member->Has(CachedKey::kValuesRead)) mCache.SetRecord(*member, {});
  }
  std::vector<CachedKey*>().swap(mSubtree);  // a warm start's is as long as the cache: give it back
  return 0;
}

int RegistryStore::ReadSubtreeValuesFormat1(int64_t key) {
  // The values come ordered by key: each key's rows are gathered into its
  // record. `at` follows the keys (ascending, as the rows come).
  const int64_t last = mSubtree.back()->id;  // the highest id of the subtree
  size_t at = 0;
  CachedKey* gathering = nullptr;
  mRecord.clear();
  auto putGathered = [&] {
    if (gathering) mCache.SetRecord(*gathering, RawBytes{mRecord.data(), mRecord.size()});
    gathering = nullptr;
    mRecord.clear();
  };
  const int rc = mConnection.ForEachRow(
      kValuesFromFormat1, [&](StatementUse& use) { use.BindInt64(1, key); },
      [&](const StatementUse& row) {
        const int64_t id = row.ColumnInt64(0);
        if (id > last) return false;
        if (!gathering || gathering->id != id) {
          putGathered();
          while (at < mSubtree.size() && mSubtree[at]->id < id) ++at;
          if (mSubtree[at]->id != id || mSubtree[at]->Has(CachedKey::kValuesRead)) return true;
          gathering = mSubtree[at];
        }
        AppendFormat1Row(row, 1, mRecord);
        return true;
      });
  if (rc == SQLITE_DONE) putGathered();
  return rc;
}

int RegistryStore::PutSubtreeKey(CachedKey& parent, const StatementUse& row, CachedKey*& out) {
  const int64_t id = row.ColumnInt64(0);
  const RawBytes name = row.ColumnNameBytes(2);
  if ((out = mCache.PutAsciiChild(parent, id, name))) return SQLITE_OK;
  // Another name's folded form is the one stored.
  out = &mCache.PutChild(parent.id, id, name, row.ColumnNameBytes(4));
  return SQLITE_OK;
}

// ---------------------------------------------------------------- values

int32_t RegistryStore::LoadValues(int64_t key, CachedKey*& out) {
  if ((out = mCache.FindValues(key))) return 0;
  if (mFormat < 2) return LoadValuesFormat1(key, out);
  bool exists = false;
  bool wellFormed = true;
  const int rc = mConnection.FirstRow(
      kLoadRecord, [&](StatementUse& use) { use.BindInt64(1, key); },
      [&](const StatementUse& row) {
        exists = true;
        const RawBytes record = row.ColumnBlobBytes(0);
        if (!(wellFormed = IsWellFormedRecord(record.data, record.size))) return;
        out = &mCache.FindOrAdd(key);
        mCache.SetRecord(*out, record);
      });
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failure(rc, "read");
  if (!wellFormed) return Failure(SQLITE_CORRUPT, "read");
  if (!exists) {
    out = &mCache.FindOrAdd(key);
    mCache.SetRecord(*out, {}, /*exists=*/false);
  }
  return 0;
}

int32_t RegistryStore::LoadValuesFormat1(int64_t key, CachedKey*& out) {
  mRecord.clear();
  const int rc = mConnection.ForEachRow(
      kLoadValuesFormat1, [&](StatementUse& use) { use.BindInt64(1, key); },
      [&](const StatementUse& row) { AppendFormat1Row(row, 0, mRecord); });
  if (rc != SQLITE_DONE) return Failure(rc, "read");
  // Values exist only with their key (the foreign key); a key without any
  // may be gone, unless it was just found.
  bool exists = true;
  if (mRecord.empty())
    if (int32_t result = KeyExists(key, exists); result < 0) return result;
  out = &mCache.FindOrAdd(key);
  mCache.SetRecord(*out, RawBytes{mRecord.data(), mRecord.size()}, exists);
  return 0;
}

int32_t RegistryStore::FindValue(const CachedKey& key, std::u16string_view name, RecordEntry& out,
                                 bool& found) {
  // An ASCII name's folded form is its lower case: it is compared as such,
  // without being folded first.
  found = false;
  RecordReader reader = ReaderOf(key);
  if (IsAsciiText(TextBytes(name))) {
    while (!found && reader.NextOfUnits(name.size(), out)) found = EntryHasAsciiName(out, name);
    return 0;
  }
  if (int32_t rc = Fold(name); rc < 0) return rc;
  while (!found && reader.Next(out)) found = EntryHasFolded(out, mFolded);
  return 0;
}

template <class Copy>
int32_t RegistryStore::ReadCachedValue(int64_t key, std::u16string_view name, ValueType wanted, Copy&& copy) {
  Lock lock(mMutex);
  key = Resolve(key);
  if (!mPending.Empty() || PendingWrites::IsProvisional(key)) {
    CachedValue pending;
    int32_t result = 0;
    if (ReadPendingValue(key, name, wanted, pending, result)) {
      if (result == 0) copy(pending);
      return result;
    }
  }
  int32_t rc = PrepareLayeredRead();
  if (rc < 0) return rc;
  if (rc == kEmpty) return key == kRootKeyId ? kRegistry_ValueNotFound : kRegistry_KeyNotFound;
  CachedKey* values = mCache.FindValues(key);
  if (!values && (rc = LoadValues(key, values)) < 0) return rc;
  if (values->Has(CachedKey::kDeleted)) return kRegistry_KeyNotFound;
  RecordEntry entry;
  bool found = false;
  if ((rc = FindValue(*values, name, entry, found)) < 0) return rc;
  if (!found) return kRegistry_ValueNotFound;
  if (entry.type != wanted) return kRegistry_WrongType;
  copy(ViewOf(entry));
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

int32_t RegistryStore::ChangeValue(int64_t key, std::u16string_view name, const StoredValue* value,
                                   bool storeNow) {
  // Runs inside a write transaction: the cache is the latest state.
  if (int32_t folded = Fold(name); folded < 0) return folded;
  CachedKey* cached = nullptr;
  if (int32_t rc = LoadValues(key, cached); rc < 0) return rc;
  if (cached->Has(CachedKey::kDeleted)) return kRegistry_KeyNotFound;
  RecordEntry entry;
  bool found = false;
  for (RecordReader reader = ReaderOf(*cached); !found && reader.Next(entry);)
    found = EntryHasFolded(entry, mFolded);
  if (!found && !value) return kRegistry_ValueNotFound;
  mRecord.clear();
  if (value && found) {
    AppendEntryWithValue(mRecord, entry, *value);  // the name keeps the case it was created with
  } else if (value) {
    AppendEntry(mRecord, name, mFolded, *value);
  }
  const size_t begin = found ? entry.begin : cached->recordSize;
  const size_t end = found ? entry.end : cached->recordSize;
  mCache.SpliceRecord(*cached, begin, end, RawBytes{mRecord.data(), mRecord.size()});
  return storeNow ? StoreRecord(key) : 0;
}

int32_t RegistryStore::StoreRecord(int64_t key) {
  const CachedKey* cached = mCache.FindValues(key);
  if (!cached) return kRegistry_Error;  // only a changed record, which stays cached, is stored
  const RawBytes record = cached->Record();
  const int rc = mConnection.Run(kStoreRecord, [&](StatementUse& use) {
    use.BindInt64(1, key);
    use.BindBytes(2, record);
  });
  const bool stored = rc == SQLITE_DONE && sqlite3_changes(mConnection.Get()) == 1;
  if (!stored || mCache.TooMuchWaste()) mCache.Clear();  // a record not stored must not be read
  if (rc != SQLITE_DONE) return Failure(rc, "write to");
  return stored ? 0 : kRegistry_KeyNotFound;
}

int32_t RegistryStore::StoreValue(int64_t key, std::u16string_view name, const StoredValue& value) {
  return ChangeValue(key, name, &value);
}

int32_t RegistryStore::RemoveStoredValue(int64_t key, std::u16string_view name) {
  return ChangeValue(key, name, nullptr);
}

int32_t RegistryStore::WriteValue(int64_t key, std::u16string_view name, StoredValue value) {
  Lock lock(mMutex);
  key = Resolve(key);
  if (!WritesPending()) {
    const int32_t rc = Write(lock, [&] { return StoreValue(key, name, value); });
    if (!RefusedForGood(rc) || !KeepInMemory()) return rc;
  }
  return SettlePending(lock, WritePendingValue(key, name, std::move(value)));
}

int32_t RegistryStore::DeleteValue(int64_t key, std::u16string_view name) {
  Lock lock(mMutex);
  key = Resolve(key);
  // Only a value that is there can be deleted.
  CachedValue pending;
  int32_t rc = 0;
  const bool answered = (!mPending.Empty() || PendingWrites::IsProvisional(key)) &&
                        ReadPendingValue(key, name, ValueType::kUInt32, pending, rc);
  if (answered && rc != 0 && rc != kRegistry_WrongType) return rc;
  if (!answered) {
    if ((rc = PrepareLayeredWrite()) < 0) return rc;
    if (rc == kEmpty) return key == kRootKeyId ? kRegistry_ValueNotFound : kRegistry_KeyNotFound;
    CachedKey* values = nullptr;
    if ((rc = LoadValues(key, values)) < 0) return rc;
    if (values->Has(CachedKey::kDeleted)) return kRegistry_KeyNotFound;
    RecordEntry entry;
    bool found = false;
    if ((rc = FindValue(*values, name, entry, found)) < 0) return rc;
    if (!found) return kRegistry_ValueNotFound;
  }
  // The write may find the cache stale: ChangeValue looks again.
  if (!WritesPending()) {
    rc = Write(lock, [&] { return RemoveStoredValue(key, name); });
    if (!RefusedForGood(rc) || !KeepInMemory()) return rc;
  }
  return SettlePending(lock, WritePendingValue(key, name, std::nullopt));
}

int32_t RegistryStore::ListValueNames(int64_t key, std::vector<UTF16String>& out) {
  Lock lock(mMutex);
  key = Resolve(key);
  if (!mPending.Empty() || PendingWrites::IsProvisional(key)) return ListLayeredValueNames(key, out);
  out.clear();
  int32_t rc = PrepareLayeredRead();
  if (rc < 0) return rc;
  if (rc == kEmpty) return key == kRootKeyId ? 0 : kRegistry_KeyNotFound;
  return ListStoreValueNames(key, out);
}

int32_t RegistryStore::ListStoreValueNames(int64_t key, std::vector<UTF16String>& out) {
  out.clear();
  CachedKey* values = nullptr;
  if (int32_t rc = LoadValues(key, values); rc < 0) return rc;
  if (values->Has(CachedKey::kDeleted)) return kRegistry_KeyNotFound;
  std::vector<std::pair<UTF16String, UTF16String>> names;
  RecordEntry entry;
  for (RecordReader reader = ReaderOf(*values); reader.Next(entry);)
    names.emplace_back(EntryFolded(entry), EntryName(entry));
  std::sort(names.begin(), names.end());
  out.reserve(names.size());
  for (auto& name : names) out.push_back(std::move(name.second));
  return 0;
}

}  // namespace XKT::registry
