#include "RegistryPending.h"

#include <algorithm>
#include <cstring>

namespace XKT::registry {

const PendingWrites::Value* PendingWrites::Key::FindValue(std::u16string_view wanted) const {
  for (const Value& value : values)
    if (value.folded == wanted) return &value;
  return nullptr;
}

void PendingWrites::Clear() {
  mKeys.clear();
  mMadeChildren.clear();
  mChildrenOf.clear();
  mMadeInOrder.clear();
  mDeletedStoreKeys.clear();
  mGone.clear();
}

UTF16String PendingWrites::ChildIndex(int64_t parent, std::u16string_view folded) {
  // The parent's id as four code units, then the folded name.
  UTF16String index(4 + folded.size(), u'\0');
  std::memcpy(index.data(), &parent, sizeof parent);
  std::memcpy(index.data() + 4, folded.data(), folded.size() * sizeof(char16_t));
  return index;
}

const PendingWrites::Key* PendingWrites::Find(int64_t id) const {
  if (mKeys.empty()) return nullptr;
  auto found = mKeys.find(id);
  return found == mKeys.end() ? nullptr : &found->second;
}

int64_t PendingWrites::FindMadeChild(int64_t parent, std::u16string_view folded) const {
  if (mMadeChildren.empty()) return 0;
  auto found = mMadeChildren.find(ChildIndex(parent, folded));
  return found == mMadeChildren.end() ? 0 : found->second;
}

std::span<const int64_t> PendingWrites::MadeChildren(int64_t parent) const {
  if (mChildrenOf.empty()) return {};
  auto found = mChildrenOf.find(parent);
  if (found == mChildrenOf.end()) return {};
  return found->second;
}

void PendingWrites::Make(int64_t id, int64_t parent, std::u16string_view name, std::u16string_view folded) {
  Key& key = mKeys[id];
  key.parent = parent;
  key.name.assign(name);
  key.folded.assign(folded);
  key.made = true;
  mMadeChildren[ChildIndex(parent, folded)] = id;
  mChildrenOf[parent].push_back(id);
  mMadeInOrder.push_back(id);
}

void PendingWrites::SetValue(int64_t key, std::u16string_view name, std::u16string_view folded,
                             std::optional<StoredValue> value) {
  Key& entry = mKeys[key];
  for (Value& held : entry.values)
    if (held.folded == folded) {
      held.value = std::move(value);  // the name keeps the case it was first written with
      return;
    }
  entry.values.push_back(Value{UTF16String(name), UTF16String(folded), std::move(value)});
}

void PendingWrites::Delete(int64_t id, std::span<const int64_t> storeSubtree) {
  if (IsProvisional(id)) {
    // A made key leaves its parent's list of made sub keys.
    if (const Key* key = Find(id)) {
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
  if (IsProvisional(id)) work.push_back(id);
  while (!work.empty()) {
    const int64_t gone = work.back();
    work.pop_back();
    mGone.insert(gone);
    auto key = mKeys.find(gone);
    if (key != mKeys.end()) {
      if (key->second.made) mMadeChildren.erase(ChildIndex(key->second.parent, key->second.folded));
      mKeys.erase(key);
    }
    auto children = mChildrenOf.find(gone);
    if (children == mChildrenOf.end()) continue;
    work.insert(work.end(), children->second.begin(), children->second.end());
    mChildrenOf.erase(children);
  }
}

}  // namespace XKT::registry
