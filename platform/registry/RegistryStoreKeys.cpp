// Keys: names are folded once and looked up in the cache before the store;
// a walk creates the keys it misses in one transaction; a delete removes a
// whole subtree with its values. Sub keys are listed by folded name.
#include <algorithm>

#include "RegistryNames.h"
#include "RegistryStore.h"
#include "RegistryStoreDetail.h"
#include "RegistryStores.h"
#include "XKT/Registry.h"

namespace XKT::registry {
namespace {

constexpr std::string_view kFindChild = "SELECT id, name FROM keys WHERE parent = ?1 AND folded = ?2";
constexpr std::string_view kInsertChild = "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)";
constexpr std::string_view kListChildren = "SELECT id, name, folded FROM keys WHERE parent = ?1";
constexpr std::string_view kKeyExists = "SELECT 1 FROM keys WHERE id = ?1";
constexpr std::string_view kDeleteTreeKeys =
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
    "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
    "DELETE FROM keys WHERE id IN tree";
}  // namespace

// ---------------------------------------------------------------- keys

int32_t RegistryStore::Fold(std::u16string_view name) {
  try {
    FoldName(name, mFolded);
    return 0;
  } catch (...) {
    return kRegistry_InvalidArgument;
  }
}

int32_t RegistryStore::LookupChild(int64_t parent, std::u16string_view name, const CachedKey*& out) {
  // A plain ASCII name is looked up without being folded first.
  const bool ascii = IsAsciiText(TextBytes(name));
  if (ascii && (out = mCache.FindAsciiChild(parent, name))) return FoundChild(parent, out);
  if (ascii && mCache.AllChildren(parent)) return kRegistry_KeyNotFound;
  if (int32_t rc = Fold(name); rc < 0) return rc;
  if (!ascii && (out = mCache.FindChild(parent, mFolded))) return FoundChild(parent, out);
  if (!ascii && mCache.AllChildren(parent)) return kRegistry_KeyNotFound;
  int64_t partFrom = 0;
  int rc = QueryChild(parent, &partFrom, out);
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? kRegistry_KeyNotFound : Failure(rc, "read");
  if (!out) {
    // The key is in the next part of a subtree being read: read that part,
    // which very likely holds the keys looked up next as well.
    if (int32_t read = ReadSubtreePart(partFrom); read < 0) return read;
    if (!(out = mCache.FindChild(parent, mFolded)) && (rc = QueryChild(parent, nullptr, out)) != SQLITE_ROW)
      return rc == SQLITE_DONE ? kRegistry_KeyNotFound : Failure(rc, "read");
  }
  return FoundChild(parent, out);
}

int RegistryStore::QueryChild(int64_t parent, int64_t* partFrom, const CachedKey*& out) {
  out = nullptr;
  return mConnection.FirstRow(
      kFindChild,
      [&](StatementUse& use) {
        use.BindInt64(1, parent);
        use.BindText(2, mFolded);
      },
      [&](const StatementUse& row) {
        const int64_t id = row.ColumnInt64(0);
        if (partFrom && SubtreePartFor(parent, id, *partFrom)) return;
        out = &mCache.PutChild(parent, id, row.ColumnNameBytes(1), TextBytes(mFolded));
      });
}

int32_t RegistryStore::FoundChild(int64_t parent, const CachedKey* child) {
  NoteSubtreeLookup(parent, child->id);
  return 0;
}

int32_t RegistryStore::InsertChild(int64_t parent, std::u16string_view name, const CachedKey*& out) {
  if (int32_t rc = Fold(name); rc < 0) return rc;
  const int rc = mConnection.Run(kInsertChild, [&](StatementUse& use) {
    use.BindInt64(1, parent);
    use.BindText(2, name);
    use.BindText(3, mFolded);
  });
  if (rc != SQLITE_DONE) return Failure(rc, "write to");
  CachedKey& created =
      mCache.PutChild(parent, sqlite3_last_insert_rowid(mConnection.Get()), TextBytes(name), TextBytes(mFolded));
  mCache.SetRecord(created, {});         // a new key has no values
  mCache.MarkAllChildrenKnown(created);  // nor sub keys
  out = &created;
  return 0;
}

int32_t RegistryStore::KeyExists(int64_t key, bool& exists) {
  if (const CachedKey* cached = mCache.FindValues(key)) {
    exists = !cached->Has(CachedKey::kDeleted);
    return 0;
  }
  if (mCache.IsKnownKey(key)) {
    exists = true;
    return 0;
  }
  const int rc =
      mConnection.FirstRow(kKeyExists, [&](StatementUse& use) { use.BindInt64(1, key); }, kIgnoreRow);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failure(rc, "read");
  exists = rc == SQLITE_ROW;
  return 0;
}

int32_t RegistryStore::FindPath(std::span<const std::u16string_view> names, KeyLocation& at) {
  Lock lock(mMutex);
  at.id = Resolve(at.id);
  int32_t rc = ThreadMemoryFallbackDepth(mRoot) > 0 ? PrepareLayeredWrite() : PrepareLayeredRead();
  if (rc < 0) return rc;
  const bool inStore = rc == 0;
  if (!inStore && mPending.Empty()) return names.empty() ? 0 : kRegistry_KeyNotFound;
  for (std::u16string_view name : names) {
    ChildRef child;
    if ((rc = FindChild(at.id, name, inStore, child)) < 0) return rc;
    at.Append(child.id, child.name);
  }
  return 0;
}

int32_t RegistryStore::CreatePath(std::span<const std::u16string_view> names, KeyLocation& at) {
  Lock lock(mMutex);
  at.id = Resolve(at.id);
  const KeyLocation start{at.id, UTF16String(), at.nameStart};
  const size_t startLength = at.path.size();
  // Walks down as far as the keys exist; `missing` is the index of the
  // first name that is not there (names.size() when all are).
  size_t missing = 0;
  auto walk = [&](bool create, bool inStore) -> int32_t {
    at.id = start.id;
    at.nameStart = start.nameStart;
    at.path.resize(startLength);
    bool created = false;
    for (missing = 0; missing < names.size(); ++missing) {
      const std::u16string_view name = names[missing];
      ChildRef child;
      int32_t rc = FindChild(at.id, name, inStore, child);
      if (rc == kRegistry_KeyNotFound && create) {
        const CachedKey* inserted = nullptr;
        if ((rc = InsertChild(at.id, name, inserted)) >= 0) child = ChildRef{inserted->id, inserted->Name()};
        created = true;
      }
      if (rc < 0) return rc;
      at.Append(child.id, child.name);
    }
    return created ? kRegistry_Success : kRegistry_KeyExisted;
  };
  // A key that is there already needs no write (nor a store file).
  int32_t rc = PrepareLayeredWrite();
  if (rc < 0) return rc;
  if (names.empty()) return kRegistry_KeyExisted;  // the starting key itself
  if ((rc = walk(false, rc == 0)) != kRegistry_KeyNotFound) return rc;
  if (!WritesPending()) {
    rc = Write(lock, [&] { return walk(true, true); });
    if (!RefusedForGood(rc) || !KeepInMemory()) return rc;
    // Kept in memory from now on: made there, below what can still be read.
    if ((rc = walk(false, PrepareLayeredRead() == 0)) != kRegistry_KeyNotFound) return rc;
  }
  return SettlePending(lock, MakePending(names.subspan(missing), at));
}

int32_t RegistryStore::DeleteChild(int64_t parent, std::u16string_view name) {
  Lock lock(mMutex);
  parent = Resolve(parent);
  int32_t rc = PrepareLayeredWrite();
  if (rc < 0) return rc;
  const bool inStore = rc == 0;
  ChildRef child;
  if ((rc = FindChild(parent, name, inStore, child)) < 0) return rc;
  if (!WritesPending()) {
    rc = Write(lock, [&]() -> int32_t {
      // The write may have found the cache stale: look again.
      const CachedKey* found = nullptr;
      if (int32_t looked = LookupChild(parent, name, found); looked < 0) return looked;
      return DeleteTree(found->id);
    });
    if (!RefusedForGood(rc) || !KeepInMemory()) return rc;
  }
  return SettlePending(lock, DeletePending(child.id, inStore));
}

int32_t RegistryStore::DeleteTree(int64_t id) {
  // The values go with their keys.
  const int sqlRc = mConnection.Run(kDeleteTreeKeys, [&](StatementUse& use) { use.BindInt64(1, id); });
  if (sqlRc != SQLITE_DONE) return Failure(sqlRc, "write to");
  mCache.Clear();  // the tree's keys are not known one by one
  return 0;
}

void RegistryStore::VisitChildren(const CachedKey& parent, ChildVisitor visit) {
  const CachedKey* first = parent.firstChild;
  if (!first) return;
  if (!first->nextSibling) {  // nothing to order
    visit(first->id, first->Name());
    return;
  }
  mOrdered.clear();
  for (const CachedKey* child = first; child; child = child->nextSibling) mOrdered.push_back(child);
  std::sort(mOrdered.begin(), mOrdered.end(),
            [](const CachedKey* a, const CachedKey* b) { return FoldedNameLess(*a, *b); });
  for (const CachedKey* child : mOrdered) visit(child->id, child->Name());
}

int32_t RegistryStore::ListChildren(int64_t parent, ChildVisitor visit) {
  Lock lock(mMutex);
  parent = Resolve(parent);
  if (!mPending.Empty() || PendingWrites::IsProvisional(parent)) return ListLayeredChildren(parent, visit);
  int32_t rc = PrepareLayeredRead();
  if (rc < 0) return rc;
  if (rc == kEmpty) return parent == kRootKeyId ? 0 : kRegistry_KeyNotFound;
  return ListStoreChildren(parent, visit);
}

int32_t RegistryStore::ListStoreChildren(int64_t parent, ChildVisitor visit) {
  if (const CachedKey* known = mCache.AllChildren(parent)) {
    VisitChildren(*known, visit);
    return 0;
  }
  bool exists = false;
  if (int32_t rc = KeyExists(parent, exists); rc < 0) return rc;
  if (!exists) return kRegistry_KeyNotFound;
  // The listed keys are known to exist and reachable by name from now on.
  const int sqlRc = mConnection.ForEachRow(
      kListChildren, [&](StatementUse& use) { use.BindInt64(1, parent); },
      [&](const StatementUse& row) {
        mCache.PutChild(parent, row.ColumnInt64(0), row.ColumnNameBytes(1), row.ColumnNameBytes(2));
      });
  if (sqlRc != SQLITE_DONE) return Failure(sqlRc, "read");
  CachedKey& listed = mCache.FindOrAdd(parent);
  mCache.MarkAllChildrenKnown(listed);
  VisitChildren(listed, visit);
  return 0;
}

}  // namespace XKT::registry
