// Values. A key's values are one record (the keys table's "vals" column,
// RegistryRecord.h), read into the cache the first time one is asked for; a
// write changes the cached record and stores it whole.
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

constexpr std::string_view kLoadRecord = "SELECT vals FROM keys WHERE id = ?1";
constexpr std::string_view kStoreRecord = "UPDATE keys SET vals = ?2 WHERE id = ?1";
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
    while (!found && reader.NextOfUnits(name.size(), out)) found = EntryHasAsciiNameOfItsSize(out, name);
    return 0;
  }
  if (int32_t rc = Fold(name); rc < 0) return rc;
  found = FindEntryFolded(key.record, key.recordSize, mFolded, out);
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
  CachedKey* values = nullptr;
  if ((rc = LoadValues(key, values)) < 0) return rc;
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

int32_t RegistryStore::ChangeValue(int64_t key, std::u16string_view name, const StoredValue* value) {
  // Runs inside a write transaction: the cache is the latest state.
  if (int32_t folded = Fold(name); folded < 0) return folded;
  CachedKey* cached = nullptr;
  if (int32_t rc = LoadValues(key, cached); rc < 0) return rc;
  if (cached->Has(CachedKey::kDeleted)) return kRegistry_KeyNotFound;
  RecordEntry entry;
  const bool found = FindEntryFolded(cached->record, cached->recordSize, mFolded, entry);
  if (!found && !value) return kRegistry_ValueNotFound;
  NewEntry(name, mFolded, found ? &entry : nullptr, value);
  const size_t begin = found ? entry.begin : cached->recordSize;
  const size_t end = found ? entry.end : cached->recordSize;
  mCache.SpliceRecord(*cached, begin, end, RawBytes{mRecord.data(), mRecord.size()});
  return StoreRecord(*cached);
}

void RegistryStore::NewEntry(std::u16string_view name, std::u16string_view folded, const RecordEntry* replaced,
                             const StoredValue* value) {
  mRecord.clear();
  if (value && replaced) {
    AppendEntryWithValue(mRecord, *replaced, *value);  // the name keeps the case it was created with
  } else if (value) {
    AppendEntry(mRecord, name, folded, *value);
  }
}

int32_t RegistryStore::ReplaceValues(int64_t key, const std::vector<PendingWrites::Value>& values) {
  // The record is rebuilt aside and cached and stored once, at its size: a
  // commit of many new keys leaves no outgrown records in the cache.
  CachedKey* cached = nullptr;
  if (int32_t rc = LoadValues(key, cached); rc < 0) return rc;
  if (cached->Has(CachedKey::kDeleted)) return kRegistry_KeyNotFound;
  std::vector<unsigned char>& record = mReplacedRecord;
  record.assign(cached->record, cached->record + cached->recordSize);
  for (const PendingWrites::Value& change : values) {
    // The pending writes keep each name with its folded form.
    const std::u16string_view folded = change.name->Folded();
    RecordEntry entry;
    const bool found = FindEntryFolded(record.data(), record.size(), folded, entry);
    if (!found && !change.value) continue;  // a value that is not there stays gone
    const StoredValue* value = change.value ? &*change.value : nullptr;
    NewEntry(change.name->AsCreated(), folded, found ? &entry : nullptr, value);
    const size_t begin = found ? entry.begin : record.size();
    const size_t end = found ? entry.end : record.size();
    record.erase(record.begin() + static_cast<ptrdiff_t>(begin), record.begin() + static_cast<ptrdiff_t>(end));
    record.insert(record.begin() + static_cast<ptrdiff_t>(begin), mRecord.begin(), mRecord.end());
  }
  mCache.SetRecord(*cached, RawBytes{record.data(), record.size()});
  return StoreRecord(*cached);
}

int32_t RegistryStore::StoreRecord(const CachedKey& cached) {
  const RawBytes record = cached.Record();
  const int rc = mConnection.Run(kStoreRecord, [&](StatementUse& use) {
    use.BindInt64(1, cached.id);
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
