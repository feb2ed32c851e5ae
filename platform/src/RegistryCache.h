// What a store connection remembers of the store between calls: the values
// of the keys it has read and the sub keys it has looked up. The owner keeps
// it equal to the store: it clears it whenever another connection may have
// changed the store, and writes its own changes through.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "RegistryValue.h"
#include "kelpcore/StringTypes.h"

namespace XKT::registry {

struct KeyRecord {
  int64_t id = 0;
  UTF16String name;  // as created
};

struct CachedValue {
  UTF16String name;  // as created
  StoredValue value;
};

// Folded names are short: they are hashed four code units a step, inline.
struct FoldedHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view text) const {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = text.size() * kMultiplier;
    const char16_t* at = text.data();
    size_t left = text.size();
    for (; left >= 4; at += 4, left -= 4) {
      uint64_t word;
      std::memcpy(&word, at, sizeof word);
      hash = (std::rotl(hash, 23) ^ word) * kMultiplier;
    }
    if (left > 0) {
      uint64_t word = 0;
      std::memcpy(&word, at, left * sizeof(char16_t));
      hash = (std::rotl(hash, 23) ^ word) * kMultiplier;
    }
    return static_cast<size_t>(hash ^ (hash >> 29));
  }
};
template <class T>
using FoldedMap = std::unordered_map<UTF16String, T, FoldedHash, std::equal_to<>>;

// The values of one key, by folded name; `exists` false for a key found
// deleted, so a stale handle fails without asking the store again.
struct KeyValues {
  bool exists = true;
  FoldedMap<CachedValue> values;
};

class RegistryCache {
 public:
  KeyValues* FindValues(int64_t key) {
    auto found = mValues.find(key);
    return found == mValues.end() ? nullptr : &found->second;
  }
  KeyValues& PutValues(int64_t key, KeyValues values) { return mValues[key] = std::move(values); }

  const KeyRecord* FindChild(int64_t parent, std::u16string_view folded) const {
    auto children = mChildren.find(parent);
    if (children == mChildren.end()) return nullptr;
    auto found = children->second.find(folded);
    return found == children->second.end() ? nullptr : &found->second;
  }
  void PutChild(int64_t parent, UTF16String folded, KeyRecord child) {
    mKeyFlags[child.id] |= kKnown;
    mChildren[parent].insert_or_assign(std::move(folded), std::move(child));
  }
  // Whether the key was found (as a sub key) since the cache was cleared.
  bool IsKnownKey(int64_t key) const { return HasFlag(key, kKnown); }

  // Every sub key of `parent` is in the cache (it was listed, read with its
  // subtree or just created), so a name missing there names no sub key.
  // Own writes keep it so: a created key is put in, a deletion clears all.
  void MarkAllChildrenKnown(int64_t parent) { mKeyFlags[parent] |= kAllChildrenKnown; }
  // The sub keys of `parent` by folded name when all of them are known. A
  // key without sub keys has no map of its own (most keys are leaves).
  const FoldedMap<KeyRecord>* AllChildren(int64_t parent) const {
    static const FoldedMap<KeyRecord> kNone;
    if (!HasFlag(parent, kAllChildrenKnown)) return nullptr;
    auto children = mChildren.find(parent);
    return children == mChildren.end() ? &kNone : &children->second;
  }

  void Clear() {
    mValues.clear();
    mChildren.clear();
    mKeyFlags.clear();
  }

 private:
  // What is known of a key, in one entry: found as a sub key, and whether
  // all its sub keys are in the cache.
  enum : uint8_t { kKnown = 1, kAllChildrenKnown = 2 };
  bool HasFlag(int64_t key, uint8_t flag) const {
    auto found = mKeyFlags.find(key);
    return found != mKeyFlags.end() && (found->second & flag) != 0;
  }

  std::unordered_map<int64_t, uint8_t> mKeyFlags;
  std::unordered_map<int64_t, KeyValues> mValues;
  std::unordered_map<int64_t, FoldedMap<KeyRecord>> mChildren;
};

}  // namespace XKT::registry
