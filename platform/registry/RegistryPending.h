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
#include <memory>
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
  // A name as written or created and its folded form, kept in one text.
  struct Name {
    UTF16String text;  // the name, then its folded form
    size_t nameSize = 0;
    void Assign(std::u16string_view name, std::u16string_view folded);
    std::u16string_view AsCreated() const { return std::u16string_view(text).substr(0, nameSize); }
    std::u16string_view Folded() const { return std::u16string_view(text).substr(nameSize); }
  };
  // A value written (`value` set) or deleted (empty) here. Its name lies in
  // the value names kept once each (most keys hold the same few).
  struct Value {
    const Name* name;
    std::optional<StoredValue> value;
  };
  // A key made here (`made`), or a key of the store whose values changed.
  struct Key {
    int64_t parent = 0;
    Name name;  // keys made here
    bool made = false;
    std::vector<Value> values;
    const Value* FindValue(std::u16string_view folded) const;
  };

  static bool IsProvisional(int64_t id) { return id < 0; }

  bool Empty() const { return mKeys.empty() && mGone.empty(); }
  bool HasMadeKeys() const { return !mMadeChildren.empty(); }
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
  // The index text of a made key (the parent's id as four code units, then
  // the folded name), written into `out`.
  static void ChildIndex(int64_t parent, std::u16string_view folded, UTF16String& out);

  std::unordered_map<int64_t, Key> mKeys;
  std::unordered_map<UTF16String, int64_t> mMadeChildren;  // ChildIndex -> id
  std::unordered_map<int64_t, std::vector<int64_t>> mChildrenOf;
  std::vector<int64_t> mMadeInOrder;
  std::vector<int64_t> mDeletedStoreKeys;
  std::unordered_set<int64_t> mGone;
  mutable UTF16String mIndex;  // scratch for look-ups
  // Value names, each once: name and folded form joined, to its Name.
  // Shared with the writes that are being committed, whose values point
  // into it.
  using ValueNames = std::unordered_map<UTF16String, Name>;
  std::shared_ptr<ValueNames> mValueNames;

 public:
  // Uses the value names of `other` (the writes being committed).
  void ShareValueNames(const PendingWrites& other) { mValueNames = other.mValueNames; }
};

}  // namespace XKT::registry
