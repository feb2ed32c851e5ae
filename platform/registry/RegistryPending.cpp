/*
 * Holds writes in memory under key ids, with made keys also indexed by parent plus folded name and
 * listed per parent. Make and SetValue fill these tables and the look-ups read them. Delete takes
 * a whole subtree out of them and marks its ids gone, but leaves the made order as it is. The
 * tables describe the same keys, so a change to one of them usually needs a matching change in the
 * others.
 */
#include "RegistryPending.h"

#include <algorithm>
#include <cstring>

namespace XKT::registry {

// "Foo" with "foo" is held as "Foofoo" and nameSize 3, so Folded() starts at unit 3.
void PendingWrites::Name::Assign(std::u16string_view name, std::u16string_view folded) {
  text.reserve(name.size() + folded.size());
  text.assign(name);
  text.append(folded);
  nameSize = name.size();
}

// Null means nothing was written here under that name; a deleted value is still found, with its
// `value` empty.
const PendingWrites::Value* PendingWrites::Key::FindValue(std::u16string_view wanted) const {
  for (const Value& value : values)
    if (value.name->Folded() == wanted) return &value;
  return nullptr;
}

void PendingWrites::Clear() {
  mKeys.clear();
  // The value names are kept for the next writes, unless they are many.
  constexpr size_t kMostValueNamesKept = 1024;
  // The names stay while another PendingWrites shares them. mKeys is already empty here, so no
  // Value of this object still points into them.
  if (mValueNames && mValueNames.use_count() == 1 && mValueNames->size() > kMostValueNamesKept) mValueNames.reset();
  mMadeChildren.clear();
  mChildrenOf.clear();
  mMadeInOrder.clear();
  mDeletedStoreKeys.clear();
  mGone.clear();
}

// The id's 8 bytes fill exactly four code units, so "foo" gives an index of 7 units and the id can
// never run into the name.
void PendingWrites::ChildIndex(int64_t parent, std::u16string_view folded, UTF16String& out) {
  out.resize(4 + folded.size());
  std::memcpy(out.data(), &parent, sizeof parent);
  std::memcpy(out.data() + 4, folded.data(), folded.size() * sizeof(char16_t));
}

const PendingWrites::Key* PendingWrites::Find(int64_t id) const {
  if (mKeys.empty()) return nullptr;
  auto found = mKeys.find(id);
  return found == mKeys.end() ? nullptr : &found->second;
}

// 0 can mean "none" because made ids are negative. Even this const look-up overwrites mIndex, so
// readers need the lock too.
int64_t PendingWrites::FindMadeChild(int64_t parent, std::u16string_view folded) const {
  if (mMadeChildren.empty()) return 0;
  ChildIndex(parent, folded, mIndex);
  auto found = mMadeChildren.find(mIndex);
  return found == mMadeChildren.end() ? 0 : found->second;
}

// The span points into the parent's vector: a later Make or Delete may invalidate it.
std::span<const int64_t> PendingWrites::MadeChildren(int64_t parent) const {
  if (mChildrenOf.empty()) return {};
  auto found = mChildrenOf.find(parent);
  if (found == mChildrenOf.end()) return {};
  return found->second;
}

void PendingWrites::Make(int64_t id, int64_t parent, std::u16string_view name, std::u16string_view folded) {
  Key& key = mKeys[id];
  key.parent = parent;
  key.name.Assign(name, folded);
  key.made = true;
  UTF16String index;
  ChildIndex(parent, folded, index);
  // emplace keeps an id already indexed, so the parent must have no made sub key of this folded
  // name yet.
  mMadeChildren.emplace(std::move(index), id);
  mChildrenOf[parent].push_back(id);
  mMadeInOrder.push_back(id);
}

void PendingWrites::SetValue(int64_t key, std::u16string_view name, std::u16string_view folded,
                             std::optional<StoredValue> value) {
  Key& entry = mKeys[key];
  for (Value& held : entry.values)
    if (held.name->Folded() == folded) {
      held.value = std::move(value);  // the name keeps the case it was first written with
      return;
    }
  if (!mValueNames) mValueNames = std::make_shared<ValueNames>();
  mIndex.assign(name);
  mIndex.append(folded);
  auto pooled = mValueNames->find(mIndex);
  if (pooled == mValueNames->end()) {
    // Values may keep a pointer to the Name because an unordered_map never moves its elements when
    // it grows.
    pooled = mValueNames->emplace(mIndex, Name{}).first;
    pooled->second.Assign(name, folded);
  }
  // A plug-in file's key gets about ten values: room for them at once.
  if (entry.values.empty()) entry.values.reserve(12);
  entry.values.push_back(Value{&pooled->second, std::move(value)});
}

void PendingWrites::Delete(int64_t id, std::span<const int64_t> storeSubtree) {
  if (IsProvisional(id)) {
    // A made key leaves its parent's list of made sub keys.
    if (const Key* key = Find(id)) {
      // This must come before the loop below, which erases the entry that tells the parent.
      auto siblings = mChildrenOf.find(key->parent);
      if (siblings != mChildrenOf.end())
        siblings->second.erase(std::remove(siblings->second.begin(), siblings->second.end(), id),
                               siblings->second.end());
    }
  } else {
    mDeletedStoreKeys.push_back(id);
  }
  // Everything below: the store's keys given, and the keys made here below
  // any of them.
  std::vector<int64_t> work(storeSubtree.begin(), storeSubtree.end());
  // A made key is not in `storeSubtree`, so it starts the walk itself.
  if (IsProvisional(id)) work.push_back(id);
  while (!work.empty()) {
    const int64_t gone = work.back();
    work.pop_back();
    mGone.insert(gone);
    auto key = mKeys.find(gone);
    if (key != mKeys.end()) {
      if (key->second.made) {
        // The index is rebuilt from the entry, so this has to happen before the entry is erased.
        ChildIndex(key->second.parent, key->second.name.Folded(), mIndex);
        mMadeChildren.erase(mIndex);
      }
      mKeys.erase(key);
    }
    auto children = mChildrenOf.find(gone);
    if (children == mChildrenOf.end()) continue;
    // With store keys {5, 8} and -3 made under 8, the walk takes 8, then -3, then 5.
    work.insert(work.end(), children->second.begin(), children->second.end());
    mChildrenOf.erase(children);
  }
}

}  // namespace XKT::registry
