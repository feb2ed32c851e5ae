// The subtree read: a scan of many keys below one key (a warm start's
// plug-in cache) gets them, with their values, from ordered range scans of
// the keys instead of a few statements per key.
//
// A key's id is above its parent's (ids only grow, and a key is made below
// a key that exists), so the keys of a subtree come in id order after its
// top, each after its parent. A store of format 2 is read a part at a time:
// the first part when the read is asked for, each next one when a lookup of
// the top's sub keys reaches past the part read last, which then leaves the
// cache. What the cache holds stays bounded by one part however large the
// subtree, and every row is still read once when the keys are looked up in
// about the order they were made (a scan walks its files in the order an
// earlier scan cached them). A sub key looked up out of that order is read
// on its own, as without a subtree read.
//
// A store of format 1 (a row per value) is read whole, in one scan of the
// keys and one of the values; its first write migrates it.
#include <algorithm>
#include <limits>

#include "RegistryNames.h"
#include "RegistryRecord.h"
#include "RegistryStore.h"
#include "RegistryStoreDetail.h"
#include "XKT/Registry.h"

namespace XKT::registry {
namespace {

// The folded name is read only for names beyond plain ASCII, whose folded
// form is not their lower case.
constexpr std::string_view kKeysFrom = "SELECT id, parent, name, vals, folded FROM keys WHERE id >= ?1 ORDER BY id";
constexpr std::string_view kKeysAfterFormat1 =
    "SELECT id, parent, name, NULL, folded FROM keys WHERE id > ?1 ORDER BY id";
constexpr std::string_view kCountKeys = "SELECT count(*) FROM keys";
// Format 1: the values' rows of a subtree lie in one range of their primary
// key, ordered by key.
constexpr std::string_view kValuesFromFormat1 =
    "SELECT key, name, folded, type, data FROM vals WHERE key >= ?1 ORDER BY key";
// The keys of ids [?1, ?2] that have sub keys beyond ?2 (made after the
// part's last key): read from the index of (parent, folded name), which
// holds the ids, without touching the keys' rows.
constexpr std::string_view kParentsOfLaterKeys =
    "SELECT DISTINCT parent FROM keys WHERE parent >= ?1 AND parent <= ?2 AND id > ?2";

// Keys a part holds at most (it ends before the top's next sub key once it
// has this many): about two megabytes of a plug-in cache's keys and values.
constexpr size_t kPartKeys = 4096;
// Whole subtrees (format 1) are read with room for their keys up to this
// bound (tables of 4 MiB), for a large store whose subtree may be small.
constexpr int64_t kMostKeysReserved = 1 << 18;
// A part dropped from the cache (by a write that cleared it) is read again
// only when it had served this many lookups: a run of writes that each
// clear the cache must not read the same part again for every key.
constexpr uint32_t kLookupsWorthRereading = 64;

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
  mStream = SubtreeStream{};
  CachedKey* top = nullptr;
  if ((rc = LoadValues(key, top)) < 0) return rc;
  if (top->Has(CachedKey::kDeleted)) return kRegistry_KeyNotFound;
  if (mFormat < 2) return ReadWholeSubtreeFormat1(key);
  mStream.top = key;
  return ReadSubtreePart(key + 1);
}

// ---------------------------------------------------------------- parts

int32_t RegistryStore::ReadSubtreePart(int64_t from) {
  SubtreeStream& stream = mStream;
  const bool first = stream.parts == 0;
  if (!first) mCache.Clear();  // the part read before goes
  CachedKey* top = nullptr;
  if (int32_t rc = LoadValues(stream.top, top); rc < 0 || top->Has(CachedKey::kDeleted)) {
    stream = SubtreeStream{};
    return rc < 0 ? rc : kRegistry_KeyNotFound;
  }
  mCache.Reserve(kPartKeys + 1);  // tables of 128 KiB, whatever the store holds
  const uint32_t mark = mCache.NextMark();
  top->mark = mark;
  mSubtree.clear();
  mSubtree.push_back(top);
  mPartChildren.clear();
  int64_t stoppedAt = 0;
  bool malformed = false;
  int sqlRc = mConnection.ForEachRow(
      kKeysFrom, [&](StatementUse& use) { use.BindInt64(1, from); },
      [&](const StatementUse& row) {
        const int64_t parent = row.ColumnInt64(1);
        CachedKey* above = mCache.Find(parent);
        if (!above || above->mark != mark) return true;  // not below the top, or below a key read before
        if (parent == stream.top && mSubtree.size() > kPartKeys) {
          stoppedAt = row.ColumnInt64(0);
          return false;
        }
        if ((malformed = !PutSubtreeKeyWithRecord(*above, row, mark))) return false;
        if (parent == stream.top) mPartChildren.push_back(mSubtree.back()->id);
        return true;
      });
  if (sqlRc == SQLITE_DONE && malformed) sqlRc = SQLITE_CORRUPT;
  if (sqlRc != SQLITE_DONE) {
    mCache.Clear();  // keys marked as fully known may lack sub keys or values
    stream = SubtreeStream{};
    return Failure(sqlRc, "read");
  }
  stream.partStart = from;
  stream.ended = stoppedAt == 0;
  stream.readUpTo = stream.ended ? std::numeric_limits<int64_t>::max() : stoppedAt - 1;
  if (int32_t rc = FinishSubtreePart(first); rc < 0) return rc;
  TakePartChildren();
  ++stream.parts;
  return 0;
}

bool RegistryStore::PutSubtreeKeyWithRecord(CachedKey& parent, const StatementUse& row, uint32_t mark) {
  CachedKey& child = PutSubtreeKey(parent, row);
  child.mark = mark;
  mSubtree.push_back(&child);
  // A key already read keeps what the cache holds, which is as current
  // (own writes go through to it).
  if (child.Has(CachedKey::kValuesRead)) return true;
  const RawBytes record = row.ColumnBlobBytes(3);
  if (!IsWellFormedRecord(record.data, record.size)) return false;
  mCache.SetRecord(child, record);  // a key without values has an empty record
  return true;
}

int32_t RegistryStore::FinishSubtreePart(bool first) {
  // A key of the part knows all its sub keys unless some were made after
  // the part's last key; those few are listed from the store when asked.
  std::vector<int64_t> later;
  if (!mStream.ended) {
    const int rc = mConnection.ForEachRow(
        kParentsOfLaterKeys,
        [&](StatementUse& use) {
          use.BindInt64(1, mStream.partStart);
          use.BindInt64(2, mStream.readUpTo);
        },
        [&](const StatementUse& row) { later.push_back(row.ColumnInt64(0)); });
    if (rc != SQLITE_DONE) {
      mCache.Clear();
      mStream = SubtreeStream{};
      return Failure(rc, "read");
    }
    std::sort(later.begin(), later.end());
  }
  // Every member's values are read: the top's before the part, the others'
  // with their rows.
  CachedKey* top = mSubtree.front();
  for (CachedKey* member : mSubtree)
    if (member != top && !std::binary_search(later.begin(), later.end(), member->id))
      mCache.MarkAllChildrenKnown(*member);
  // The top's own sub keys are all known only when one part held them all.
  if (first && mStream.ended) mCache.MarkAllChildrenKnown(*top);
  return 0;
}

void RegistryStore::TakePartChildren() {
  // The top's sub keys of the new part, each still marked as looked up when
  // it was in the part before (parts overlap where keys were skipped).
  SubtreeStream& stream = mStream;
  std::vector<bool> lookedUp(mPartChildren.size(), false);
  size_t before = 0;
  for (size_t i = 0; i < mPartChildren.size(); ++i) {
    while (before < stream.children.size() && stream.children[before] < mPartChildren[i]) ++before;
    if (before < stream.children.size() && stream.children[before] == mPartChildren[i])
      lookedUp[i] = stream.lookedUp[before];
  }
  stream.children.swap(mPartChildren);
  stream.lookedUp.swap(lookedUp);
  stream.lookupsSinceRead = 0;
}

void RegistryStore::NoteSubtreeLookup(int64_t parent, int64_t id) {
  SubtreeStream& stream = mStream;
  if (parent != stream.top || stream.top == 0) return;
  const auto at = std::lower_bound(stream.children.begin(), stream.children.end(), id);
  if (at == stream.children.end() || *at != id) return;
  const size_t index = static_cast<size_t>(at - stream.children.begin());
  if (!stream.lookedUp[index]) {
    stream.lookedUp[index] = true;
    ++stream.lookupsSinceRead;
  }
}

bool RegistryStore::SubtreePartFor(int64_t parent, int64_t id, int64_t& from) const {
  const SubtreeStream& stream = mStream;
  if (stream.top == 0 || parent != stream.top) return false;
  // Only inside the snapshot the part before was read in, never inside a
  // write.
  if (mTransactionOpen || (!mSnapshotReadOpen && !mImmutable)) return false;
  if (id < stream.partStart) return false;  // in a part read before: read on its own
  if (id <= stream.readUpTo) {
    // In the part read last, which a write dropped from the cache since.
    if (stream.lookupsSinceRead < kLookupsWorthRereading) return false;
    from = id;
    return true;
  }
  // Past the part: the next part, unless the key lies far beyond it (made
  // later than the keys around it, as a changed file's key is).
  const int64_t span = stream.readUpTo - stream.partStart + 1;
  if (id - stream.readUpTo > span) return false;
  // The next part starts at the first key of the second half of this one
  // that was not looked up yet: keys made out of the scan's order (files
  // cached by several workers at once) are read again, not one by one.
  from = stream.readUpTo + 1;
  for (size_t i = stream.children.size() / 2; i < stream.children.size(); ++i)
    if (!stream.lookedUp[i]) {
      from = stream.children[i];
      break;
    }
  return true;
}

void RegistryStore::EndSubtreeRead() {
  mStream = SubtreeStream{};
  std::vector<int64_t>().swap(mPartChildren);
  std::vector<CachedKey*>().swap(mSubtree);
}

// ---------------------------------------------------------------- format 1

int32_t RegistryStore::ReadWholeSubtreeFormat1(int64_t key) {
  // Every key of the subtree gets its values (none, if it has none) and all
  // its sub keys. A key is in the subtree when its parent was marked.
  CachedKey* top = mCache.FindValues(key);
  int64_t storeKeys = 0;
  if (mConnection.QueryInt64(kCountKeys, storeKeys) == SQLITE_OK && storeKeys > 0)
    mCache.Reserve(static_cast<size_t>(std::min(storeKeys, kMostKeysReserved)));
  const uint32_t mark = mCache.NextMark();
  top->mark = mark;
  mSubtree.clear();
  mSubtree.push_back(top);
  int sqlRc = mConnection.ForEachRow(
      kKeysAfterFormat1, [&](StatementUse& use) { use.BindInt64(1, key); },
      [&](const StatementUse& row) {
        CachedKey* above = mCache.Find(row.ColumnInt64(1));
        if (!above || above->mark != mark) return;
        CachedKey& child = PutSubtreeKey(*above, row);
        child.mark = mark;
        mSubtree.push_back(&child);
      });
  if (sqlRc == SQLITE_DONE) sqlRc = ReadSubtreeValuesFormat1(key);
  if (sqlRc != SQLITE_DONE) {
    mCache.Clear();  // keys marked as fully known may lack sub keys or values
    return Failure(sqlRc, "read");
  }
  for (CachedKey* member : mSubtree) {
    mCache.MarkAllChildrenKnown(*member);
    if (!member->Has(CachedKey::kValuesRead)) mCache.SetRecord(*member, {});
  }
  std::vector<CachedKey*>().swap(mSubtree);  // as long as the cache: give it back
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

CachedKey& RegistryStore::PutSubtreeKey(CachedKey& parent, const StatementUse& row) {
  const int64_t id = row.ColumnInt64(0);
  const RawBytes name = row.ColumnNameBytes(2);
  if (CachedKey* ascii = mCache.PutAsciiChild(parent, id, name)) return *ascii;
  // Another name's folded form is the one stored.
  return mCache.PutChild(parent.id, id, name, row.ColumnNameBytes(4));
}

}  // namespace XKT::registry
