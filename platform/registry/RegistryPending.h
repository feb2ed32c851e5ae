// Writes held in memory above a store: a batch's until it ends (then they
// are written in one short transaction), or, once the store refused them
// for good, the process's for the rest of its life. Reads of the store look
// here first, so they see these writes as if they were in the store.
//
// A key made here has a provisional id: negative, never reused by the
// store, so that a handle to it keeps working once it is written (the store
// maps the id to the one the key got) and fails once it is gone. A key
// deleted here is gone with every key below it, whether it was made here or
// is in the store: the store names the ids of its subtree.
//
// Not thread-safe: the store's mutex guards it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "RegistryValue.h"
#include "kelpcore/StringTypes.h"

namespace XKT::registry {

class PendingWrites {
 public:
  // A value written (`value` set) or deleted (empty) here.
  struct Value {
    UTF16String name;  // as written
    UTF16String folded;
    std::optional<StoredValue> value;
  };
  // A key made here (`made`), or a key of the store whose values changed.
  struct Key {
    int64_t parent = 0;
    UTF16String name;  // as created (keys made here)
    UTF16String folded;
    bool made = false;
    std::vector<Value> values;
    const Value* FindValue(std::u16string_view folded) const;
  };

  static bool IsProvisional(int64_t id) { return id < 0; }

  bool Empty() const { return mKeys.empty() && mGone.empty(); }
  size_t Size() const { return mKeys.size() + mGone.size(); }
  // Forgets everything (the writes were stored, or dropped).
  void Clear();

  bool IsGone(int64_t id) const { return !mGone.empty() && mGone.count(id) != 0; }
  // The key's entry here (made here, or a store key with values written
  // here), or null.
  const Key* Find(int64_t id) const;
  // The id of the sub key of `parent` made here whose folded name is
  // `folded`, or 0.
  int64_t FindMadeChild(int64_t parent, std::u16string_view folded) const;
  // The sub keys of `parent` made here and not gone, in the order made.
  std::span<const int64_t> MadeChildren(int64_t parent) const;

  // Records the sub key `id` (a provisional id) of `parent`.
  void Make(int64_t id, int64_t parent, std::u16string_view name, std::u16string_view folded);
  // Records that `key`'s value `name` (folded `folded`) is `value`, or
  // deleted when `value` is empty.
  void SetValue(int64_t key, std::u16string_view name, std::u16string_view folded,
                std::optional<StoredValue> value);
  // Deletes the key `id` with every key made here below it. `storeSubtree`
  // holds the ids of the keys of the store in its subtree (with `id` itself
  // when it is a key of the store), empty for a key made here.
  void Delete(int64_t id, std::span<const int64_t> storeSubtree);

  // What a commit writes, in this order: the store subtrees deleted here
  // (by the id of their top key), the keys made here in the order made
  // (parents before their sub keys; a made key that is gone has no entry in
  // Keys() and is passed over), and the values of every key in Keys().
  const std::vector<int64_t>& DeletedStoreKeys() const { return mDeletedStoreKeys; }
  const std::vector<int64_t>& MadeInOrder() const { return mMadeInOrder; }
  const std::unordered_map<int64_t, Key>& Keys() const { return mKeys; }

 private:
  static UTF16String ChildIndex(int64_t parent, std::u16string_view folded);

  std::unordered_map<int64_t, Key> mKeys;
  std::unordered_map<UTF16String, int64_t> mMadeChildren;  // ChildIndex -> id
  std::unordered_map<int64_t, std::vector<int64_t>> mChildrenOf;
  std::vector<int64_t> mMadeInOrder;
  std::vector<int64_t> mDeletedStoreKeys;
  std::unordered_set<int64_t> mGone;
};

}  // namespace XKT::registry
