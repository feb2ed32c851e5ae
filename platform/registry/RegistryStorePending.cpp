// Pending writes: what batches gather in memory, how reads see it above the
// store, and the one short transaction that writes it when the last batch
// ends. Also the turn to keeping writes in memory for good, once the store
// refused them on a thread that allows it.
#include <algorithm>

#include "RegistryNames.h"
#include "RegistryStore.h"
#include "RegistryStoreDetail.h"
#include "RegistryStores.h"
#include "XKT/Registry.h"
#include "kelpcore/Debug.h"

namespace XKT::registry {
namespace {

constexpr std::string_view kSubtreeIds =
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
    "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) SELECT id FROM tree";

// A value of the pending writes seen as a cached one (its bytes stay where
// they are).
CachedValue ViewOf(const StoredValue& value) {
  CachedValue view{};
  view.type = TypeOf(value);
  if (const auto* number = std::get_if<uint32_t>(&value)) {
    view.number = *number;
  } else if (const auto* wide = std::get_if<uint64_t>(&value)) {
    view.number = *wide;
  } else if (const auto* text = std::get_if<UTF16String>(&value)) {
    view.data = text->data();
    view.dataSize = static_cast<uint32_t>(text->size() * sizeof(char16_t));
  } else {
    const auto& bytes = std::get<std::vector<uint8_t>>(value);
    view.data = bytes.data();
    view.dataSize = static_cast<uint32_t>(bytes.size());
  }
  return view;
}

struct ListedName {
  UTF16String folded;
  UTF16String name;
  int64_t id = 0;
  bool operator<(const ListedName& other) const {
    return folded != other.folded ? folded < other.folded : name < other.name;
  }
};

}  // namespace

// ---------------------------------------------------------------- state

int64_t RegistryStore::Resolve(int64_t id) const {
  if (!PendingWrites::IsProvisional(id) || mResolved.empty()) return id;
  auto found = mResolved.find(id);
  return found == mResolved.end() ? id : found->second;
}

bool RegistryStore::WritesPending() {
  if (mMemoryOnly) return true;
  if (mPending.Empty() && ThreadBatchDepth(mRoot) <= 0) return false;
  // A store that is known to refuse the commit (open read-only, or
  // unusable): the write fails at once, as outside a batch, unless this
  // thread keeps writes in memory, which it then does from this write on.
  const bool refuses = (mState == State::kOpen && mReadOnly) || mState == State::kUnavailable;
  if (!refuses) return true;
  if (ThreadMemoryFallbackDepth(mRoot) <= 0) return false;
  if (mState == State::kOpen) RefuseWrite();
  return KeepInMemory();
}

bool RegistryStore::RefusedForGood(int32_t rc) {
  return rc == kRegistry_AccessDenied || rc == kRegistry_StoreUnavailable;
}

int32_t RegistryStore::PrepareLayeredRead() {
  const int32_t rc = PrepareRead();
  return rc < 0 && mMemoryOnly ? kEmpty : rc;
}

int32_t RegistryStore::PrepareLayeredWrite() {
  const int32_t rc = PrepareLayeredRead();
  if (RefusedForGood(rc) && KeepInMemory()) return kEmpty;
  return rc;
}

bool RegistryStore::KeepInMemory() {
  if (mMemoryOnly) return true;
  if (ThreadMemoryFallbackDepth(mRoot) <= 0) return false;
  mMemoryOnly = true;
  NoteStoreKeepsWritesInMemory();
  mMemoryReason = mLastRefusal.empty() ? std::string("it cannot be written") : mLastRefusal;
  kelpcore::debug::Trace("PlugHarbor registry: " + mPath + " cannot take writes (" + mMemoryReason +
                         "), so they are kept in memory until the process ends\n");
  return true;
}

bool RegistryStore::KeptInMemory(std::string& why, bool& readable) {
  Lock lock(mMutex);
  if (!mMemoryOnly) return false;
  why = mPath + ": " + mMemoryReason;
  readable = mState == State::kOpen;
  return true;
}

// ---------------------------------------------------------------- reads

int32_t RegistryStore::FindChild(int64_t parent, std::u16string_view name, bool inStore, ChildRef& out) {
  if (!mPending.Empty()) {
    if (mPending.IsGone(parent)) return kRegistry_KeyNotFound;
    if (mPending.HasMadeKeys()) {
      if (int32_t rc = Fold(name); rc < 0) return rc;
      if (const int64_t made = mPending.FindMadeChild(parent, mFolded)) {
        out = ChildRef{made, mPending.Find(made)->name.AsCreated()};
        return 0;
      }
    }
    if (PendingWrites::IsProvisional(parent)) return kRegistry_KeyNotFound;
  } else if (PendingWrites::IsProvisional(parent)) {
    return kRegistry_KeyNotFound;  // a key that was lost
  }
  if (!inStore) return kRegistry_KeyNotFound;
  const CachedKey* child = nullptr;
  if (int32_t rc = LookupChild(parent, name, child); rc < 0) return rc;
  if (mPending.IsGone(child->id)) return kRegistry_KeyNotFound;
  out = ChildRef{child->id, child->Name()};
  return 0;
}

bool RegistryStore::ReadPendingValue(int64_t key, std::u16string_view name, ValueType wanted, CachedValue& out,
                                     int32_t& result) {
  if (mPending.IsGone(key)) {
    result = kRegistry_KeyNotFound;
    return true;
  }
  const PendingWrites::Key* entry = mPending.Find(key);
  if (!entry) {
    if (!PendingWrites::IsProvisional(key)) return false;
    result = kRegistry_KeyNotFound;
    return true;
  }
  if ((result = Fold(name)) < 0) return true;
  const PendingWrites::Value* value = entry->FindValue(mFolded);
  if (!value && !entry->made) return false;  // the store holds it, if anyone
  if (!value || !value->value) {
    result = kRegistry_ValueNotFound;
    return true;
  }
  if (TypeOf(*value->value) != wanted) {
    result = kRegistry_WrongType;
    return true;
  }
  out = ViewOf(*value->value);
  result = 0;
  return true;
}

int32_t RegistryStore::ListLayeredChildren(int64_t parent, ChildVisitor visit) {
  if (mPending.IsGone(parent)) return kRegistry_KeyNotFound;
  std::vector<ListedName> listed;
  if (PendingWrites::IsProvisional(parent)) {
    if (!mPending.Find(parent)) return kRegistry_KeyNotFound;
  } else {
    int32_t rc = PrepareLayeredRead();
    if (rc < 0) return rc;
    if (rc == kEmpty) {
      if (parent != kRootKeyId) return kRegistry_KeyNotFound;
    } else {
      auto collect = [&](int64_t id, std::u16string_view name) {
        if (!mPending.IsGone(id)) listed.push_back(ListedName{{}, UTF16String(name), id});
      };
      if ((rc = ListStoreChildren(parent, collect)) < 0) return rc;
      for (ListedName& entry : listed)
        if ((rc = Fold(entry.name)) < 0) return rc;
        else entry.folded = mFolded;
    }
  }
  for (int64_t id : mPending.MadeChildren(parent)) {
    const PendingWrites::Key* made = mPending.Find(id);
    listed.push_back(ListedName{UTF16String(made->name.Folded()), UTF16String(made->name.AsCreated()), id});
  }
  std::sort(listed.begin(), listed.end());
  for (const ListedName& entry : listed) visit(entry.id, entry.name);
  return 0;
}

int32_t RegistryStore::ListLayeredValueNames(int64_t key, std::vector<UTF16String>& out) {
  out.clear();
  if (mPending.IsGone(key)) return kRegistry_KeyNotFound;
  const PendingWrites::Key* entry = mPending.Find(key);
  if (PendingWrites::IsProvisional(key) && !entry) return kRegistry_KeyNotFound;
  std::vector<ListedName> listed;
  if (!PendingWrites::IsProvisional(key)) {
    int32_t rc = PrepareLayeredRead();
    if (rc < 0) return rc;
    if (rc == kEmpty) {
      if (key != kRootKeyId && !entry) return kRegistry_KeyNotFound;
    } else {
      std::vector<UTF16String> names;
      if ((rc = ListStoreValueNames(key, names)) < 0) return rc;
      for (UTF16String& name : names) {
        if ((rc = Fold(name)) < 0) return rc;
        if (entry && entry->FindValue(mFolded)) continue;  // the pending writes say
        listed.push_back(ListedName{mFolded, std::move(name), 0});
      }
    }
  }
  if (entry)
    for (const PendingWrites::Value& value : entry->values)
      if (value.value)
        listed.push_back(ListedName{UTF16String(value.name->Folded()), UTF16String(value.name->AsCreated()), 0});
  std::sort(listed.begin(), listed.end());
  out.reserve(listed.size());
  for (ListedName& entry : listed) out.push_back(std::move(entry.name));
  return 0;
}

// ---------------------------------------------------------------- writes

int32_t RegistryStore::MakePending(std::span<const std::u16string_view> names, KeyLocation& at) {
  for (std::u16string_view name : names) {
    if (int32_t rc = Fold(name); rc < 0) return rc;
    const int64_t id = mNextProvisional--;
    mPending.Make(id, at.id, name, mFolded);
    at.Append(id, mPending.Find(id)->name.AsCreated());
  }
  return kRegistry_Success;
}

int32_t RegistryStore::DeletePending(int64_t id, bool inStore) {
  std::vector<int64_t> subtree;
  if (!PendingWrites::IsProvisional(id)) {
    subtree.push_back(id);
    if (inStore) {
      subtree.clear();
      const int rc = mConnection.ForEachRow(
          kSubtreeIds, [&](StatementUse& use) { use.BindInt64(1, id); },
          [&](const StatementUse& row) { subtree.push_back(row.ColumnInt64(0)); });
      if (rc != SQLITE_DONE) return Failure(rc, "read");
    }
  }
  mPending.Delete(id, subtree);
  return 0;
}

int32_t RegistryStore::WritePendingValue(int64_t key, std::u16string_view name, std::optional<StoredValue> value) {
  if (mPending.IsGone(key)) return kRegistry_KeyNotFound;
  if (PendingWrites::IsProvisional(key) && !mPending.Find(key)) return kRegistry_KeyNotFound;
  if (int32_t rc = Fold(name); rc < 0) return rc;
  mPending.SetValue(key, name, mFolded, std::move(value));
  return 0;
}

// ---------------------------------------------------------------- commit

int32_t RegistryStore::ReplayPending(const PendingWrites& pending, std::unordered_map<int64_t, int64_t>& resolved) {
  auto stored = [&](int64_t id) -> int64_t {
    if (!PendingWrites::IsProvisional(id)) return id;
    auto found = resolved.find(id);
    return found == resolved.end() ? 0 : found->second;
  };
  for (int64_t id : pending.DeletedStoreKeys())
    if (int32_t rc = DeleteTree(id); rc < 0) return rc;
  // Made keys in the order made, so that a parent has its id before its
  // sub keys. A key that another process made meanwhile is taken as it
  // is; one whose parent went meanwhile is lost, with what is below it.
  for (int64_t id : pending.MadeInOrder()) {
    const PendingWrites::Key* made = pending.Find(id);
    if (!made) continue;
    int64_t& target = resolved[id];
    const int64_t parent = stored(made->parent);
    if (parent == 0) continue;
    const CachedKey* child = nullptr;
    int32_t rc = LookupChild(parent, made->name.AsCreated(), child);
    if (rc == kRegistry_KeyNotFound) rc = InsertChild(parent, made->name.AsCreated(), child);
    if (rc == kRegistry_KeyNotFound) continue;
    if (rc < 0) return rc;
    target = child->id;
  }
  for (const auto& [id, key] : pending.Keys()) {
    const int64_t target = stored(id);
    if (target == 0) continue;
    // The key's values change in its record, which is stored once.
    if (key.values.empty()) continue;
    const int32_t rc = ReplaceValues(target, key.values);
    if (rc < 0 && rc != kRegistry_KeyNotFound) return rc;  // not found: deleted meanwhile
  }
  return 0;
}

int32_t RegistryStore::CommitPending(Lock& lock) {
  if (mPending.Empty() || mMemoryOnly) return 0;
  // Taken out, so that writes made while the commit pauses for another
  // writer's turn start a new set; ids are mapped before the pause.
  PendingWrites committing;
  std::swap(committing, mPending);
  mPending.ShareValueNames(committing);
  std::vector<int64_t> mapped;
  const int32_t rc = Write(lock, [&]() -> int32_t {
    std::unordered_map<int64_t, int64_t> resolved;
    const int32_t replayed = ReplayPending(committing, resolved);
    if (replayed < 0) return replayed;
    for (const auto& [provisional, stored] : resolved) {
      mResolved[provisional] = stored;
      mapped.push_back(provisional);
    }
    return 0;
  });
  if (rc >= 0) return 0;
  // The commit failed before it paused: nothing was added meanwhile.
  for (int64_t provisional : mapped) mResolved.erase(provisional);
  std::swap(committing, mPending);
  if (rc == kRegistry_Error) return rc;  // busy: the next end of a batch tries again
  if (RefusedForGood(rc) && KeepInMemory()) return 0;
  TraceFaultOnce("PlugHarbor registry: " + std::to_string(mPending.Size()) + " gathered changes to " + mPath +
                 " were not stored: " + (mLastRefusal.empty() ? std::string("an error") : mLastRefusal) + "\n");
  DropPending();
  return rc;
}

int32_t RegistryStore::SettlePending(Lock& lock, int32_t rc) {
  if (rc < 0 || mOpenBatches > 0 || mMemoryOnly) return rc;
  const int32_t committed = CommitPending(lock);
  // Still busy: they stay pending and are written with the next commit.
  return committed < 0 && committed != kRegistry_Error ? committed : rc;
}

void RegistryStore::DropPending() {
  for (int64_t id : mPending.MadeInOrder()) mResolved[id] = 0;
  mPending.Clear();
}

}  // namespace XKT::registry
