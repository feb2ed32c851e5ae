// Values and the subtree read. A key's values are read into the cache in
// one query the first time one is asked for; a write goes through to the
// cache. A subtree read fills the cache with a key, every key below it and
// all their values in two ordered range scans.
#include <algorithm>

#include "RegistryNames.h"
#include "RegistryStore.h"
#include "RegistryStoreDetail.h"
#include "XKT/Registry.h"

namespace XKT::registry {
namespace {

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

int32_t RegistryStore::ReadSubtree(int64_t key) {
  Lock lock(mMutex);
  key = Resolve(key);
  if (PendingWrites::IsProvisional(key)) return 0;  // nothing of it is in the store
  int32_t rc = PrepareLayeredRead();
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

int32_t RegistryStore::WriteValue(int64_t key, std::u16string_view name, StoredValue value) {
  Lock lock(mMutex);
  key = Resolve(key);
  if (!WritesPending()) {
    const int32_t rc = Write(lock, [&] { return StoreValue(key, name, value); });
    if (!RefusedForGood(rc) || !KeepInMemory()) return rc;
  }
  return SettlePending(lock, WritePendingValue(key, name, std::move(value)));
}

int32_t RegistryStore::StoreValue(int64_t key, std::u16string_view name, const StoredValue& value) {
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
    CachedValue* found = nullptr;
    if ((rc = FindValue(*values, name, found)) < 0) return rc;
    if (!found) return kRegistry_ValueNotFound;
  }
  if (!WritesPending()) {
    rc = Write(lock, [&] { return RemoveStoredValue(key, name); });
    if (!RefusedForGood(rc) || !KeepInMemory()) return rc;
  }
  return SettlePending(lock, WritePendingValue(key, name, std::nullopt));
}

int32_t RegistryStore::RemoveStoredValue(int64_t key, std::u16string_view name) {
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
  std::vector<std::pair<std::u16string_view, std::u16string_view>> names;
  names.reserve(values->valueCount);
  for (const CachedValue& value : values->Values()) names.emplace_back(value.Folded(), value.Name());
  std::sort(names.begin(), names.end());
  out.reserve(names.size());
  for (const auto& name : names) out.emplace_back(name.second);
  return 0;
}

}  // namespace XKT::registry
