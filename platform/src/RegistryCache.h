// What a store connection remembers of the store between calls: the values
// of the keys it has read and the sub keys it has looked up. The owner keeps
// it equal to the store: it clears it whenever another connection may have
// changed the store, and writes its own changes through.
//
// A warm start reads thousands of keys and values into it at once, so it is
// built to cost little per entry: names, folded names and value bytes live
// in an arena owned by the cache (released by Clear), a key's values are one
// small array, and keys are found by id and by (parent, folded name) through
// two open-addressing tables of pointers. Entries are never freed one by
// one; what a write replaces stays in the arena as dead bytes, and the
// owner drops the cache once they outweigh the live ones (TooMuchWaste).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "RegistryValue.h"

namespace XKT::registry {

// Bytes read from a statement's column: valid until its next step.
struct RawBytes {
  const void* data = nullptr;
  size_t size = 0;
};

// Eight bytes from any address. The word functions below read texts of
// four code units or more a word at a time, the last word overlapping the
// one before it, so that no unit is read one by one.
inline uint64_t LoadWord(const void* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The `units` (fewer than four) code units at `at` in one word.
inline uint64_t LoadShortWord(const void* at, size_t units) {
  const auto* bytes = static_cast<const unsigned char*>(at);
  uint64_t word = 0;
  for (size_t i = 0; i < units; ++i)
    word |= (static_cast<uint64_t>(bytes[2 * i]) | static_cast<uint64_t>(bytes[2 * i + 1]) << 8) << (16 * i);
  return word;
}

// Whether the `units` code units at `a` and `b` are the same.
inline bool SameText(const void* a, const void* b, size_t units) {
  const auto* left = static_cast<const unsigned char*>(a);
  const auto* right = static_cast<const unsigned char*>(b);
  if (units < 4) return LoadShortWord(left, units) == LoadShortWord(right, units);
  for (size_t i = 0; i + 4 <= units; i += 4)
    if (LoadWord(left + 2 * i) != LoadWord(right + 2 * i)) return false;
  return LoadWord(left + 2 * (units - 4)) == LoadWord(right + 2 * (units - 4));
}

// Whether UTF-16LE `text` is plain ASCII: every code unit below 0x80
// (little-endian: the low byte's top bit and the whole high byte clear).
inline bool IsAsciiText(RawBytes text) {
  const auto* at = static_cast<const unsigned char*>(text.data);
  const size_t units = text.size / 2;
  uint64_t high = 0;
  if (units >= 4) {
    for (size_t i = 0; i + 4 <= units; i += 4) high |= LoadWord(at + 2 * i);
    high |= LoadWord(at + 2 * (units - 4));
  } else {
    high = LoadShortWord(at, units);
  }
  return (high & 0xFF80FF80FF80FF80ull) == 0;
}

// The first four code units of `text` (fewer when shorter, then zeros) in
// one word: names of the same size and head rarely differ after it.
inline uint64_t HeadOf(const char16_t* text, size_t units) {
  return units >= 4 ? LoadWord(text) : LoadShortWord(text, units);
}

// Upper case ASCII letters made lower case in each of the four 16-bit
// units of `word`, all of which are below 0x80.
inline uint64_t LowerAsciiWord(uint64_t word) {
  constexpr uint64_t kLanes = 0x0001000100010001ull;
  const uint64_t fromA = word + (0x80 - 'A') * kLanes;      // bit 7 set for units >= 'A'
  const uint64_t pastZ = word + (0x80 - 'Z' - 1) * kLanes;  // bit 7 set for units > 'Z'
  const uint64_t upper = fromA & ~pastZ & (0x80 * kLanes);
  return word + (upper >> 2);  // 0x80 >> 2 is 'a' - 'A'
}

// Whether `folded` (as many units as `ascii`) is the folded form of the
// ASCII text `ascii`: its lower case.
inline bool EqualsAsciiFolded(std::u16string_view ascii, const char16_t* folded) {
  const size_t units = ascii.size();
  if (units < 4) return LowerAsciiWord(LoadShortWord(ascii.data(), units)) == LoadShortWord(folded, units);
  for (size_t i = 0; i + 4 <= units; i += 4)
    if (LowerAsciiWord(LoadWord(ascii.data() + i)) != LoadWord(folded + i)) return false;
  return LowerAsciiWord(LoadWord(ascii.data() + units - 4)) == LoadWord(folded + units - 4);
}

// Folded names are short: they are hashed a word (four code units) at a
// time. `kLowerAscii`: the text is plain ASCII and hashed as its lower case
// (its folded form).
template <bool kLowerAscii = false>
uint64_t HashText(const void* data, size_t units, uint64_t seed = 0) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  auto mix = [](uint64_t hash, uint64_t word) {
    if constexpr (kLowerAscii) word = LowerAsciiWord(word);
    return (std::rotl(hash, 23) ^ word) * kMultiplier;
  };
  uint64_t hash = (seed ^ units) * kMultiplier;
  const auto* at = static_cast<const unsigned char*>(data);
  if (units < 4) {
    hash = mix(hash, LoadShortWord(at, units));
  } else {
    for (size_t i = 0; i + 4 <= units; i += 4) hash = mix(hash, LoadWord(at + 2 * i));
    if (units % 4 != 0) hash = mix(hash, LoadWord(at + 2 * (units - 4)));
  }
  return hash ^ (hash >> 29);
}

// A chunked bump allocator. Memory comes back only all at once (Release).
class CacheArena {
 public:
  CacheArena() = default;
  ~CacheArena() { Release(); }
  CacheArena(const CacheArena&) = delete;
  CacheArena& operator=(const CacheArena&) = delete;

  void* Allocate(size_t bytes, size_t alignment) {
    const uintptr_t at = (mNext + alignment - 1) & ~(uintptr_t{alignment} - 1);
    if (at + bytes > mEnd) return Grow(bytes, alignment);
    mNext = at + bytes;
    mUsed += bytes;
    return reinterpret_cast<void*>(at);
  }
  template <class T>
  T* AllocateArray(size_t count) {
    return static_cast<T*>(Allocate(count * sizeof(T), alignof(T)));
  }
  // Takes back the last allocation, `bytes` long at `at`.
  void TakeBack(void* at, size_t bytes) {
    if (reinterpret_cast<uintptr_t>(at) + bytes != mNext) return;
    mNext = reinterpret_cast<uintptr_t>(at);
    mUsed -= bytes;
  }
  // Bytes handed out since the last Release.
  size_t Used() const { return mUsed; }
  void Release();

 private:
  struct Chunk {
    Chunk* previous;
  };
  void* Grow(size_t bytes, size_t alignment);

  uintptr_t mNext = 0;
  uintptr_t mEnd = 0;
  Chunk* mLast = nullptr;
  size_t mUsed = 0;
  size_t mNextChunkSize = 0;
};

// A value as cached: texts and bytes in the cache's arena.
struct CachedValue {
  const char16_t* name;  // as created
  const char16_t* folded;
  uint32_t nameSize;
  uint32_t foldedSize;
  ValueType type;
  uint32_t dataSize;  // bytes of a string or binary value
  union {
    uint64_t number;
    const void* data;
  };
  uint64_t head;  // the folded name's first four code units (HeadOf)
  std::u16string_view Name() const { return {name, nameSize}; }
  std::u16string_view Folded() const { return {folded, foldedSize}; }
};

// One key as cached. Its name is known when it was found as a sub key
// (kKnown); its values when they were read (kValuesRead), `kDeleted` then
// telling a key found gone, so that a stale handle fails without asking the
// store again.
struct CachedKey {
  enum : uint8_t { kKnown = 1, kAllChildrenKnown = 2, kValuesRead = 4, kDeleted = 8 };

  int64_t id = 0;
  int64_t parent = 0;
  const char16_t* name = nullptr;  // as created
  const char16_t* folded = nullptr;
  uint32_t nameSize = 0;
  uint32_t foldedSize = 0;
  uint64_t childHash = 0;  // of (parent, folded), for the sub key index
  uint32_t valueCount = 0;
  uint32_t valueCapacity = 0;
  uint8_t flags = 0;
  uint32_t mark = 0;  // the subtree read that last reached it
  CachedKey* firstChild = nullptr;
  CachedKey* nextSibling = nullptr;
  CachedValue* values = nullptr;

  bool Has(uint8_t flag) const { return (flags & flag) != 0; }
  std::u16string_view Name() const { return {name, nameSize}; }
  std::u16string_view Folded() const { return {folded, foldedSize}; }
  std::span<CachedValue> Values() const { return {values, valueCount}; }
};

class RegistryCache {
 public:
  RegistryCache() = default;
  RegistryCache(const RegistryCache&) = delete;
  RegistryCache& operator=(const RegistryCache&) = delete;

  CachedKey* Find(int64_t id) const {
    // Reads come in runs on one key: the last one found is tried first.
    if (mLastFound && mLastFound->id == id) return mLastFound;
    CachedKey* found = FindSlot(id);
    if (found) mLastFound = found;
    return found;
  }
  CachedKey& FindOrAdd(int64_t id);
  // Makes room for `keys` more keys (found as sub keys) without growing.
  void Reserve(size_t keys);
  // The values of `id`, when they were read.
  CachedKey* FindValues(int64_t id) const {
    CachedKey* key = Find(id);
    return key && key->Has(CachedKey::kValuesRead) ? key : nullptr;
  }

  const CachedKey* FindChild(int64_t parent, std::u16string_view folded) const;
  // The same for the plain ASCII name `name`, not folded yet.
  const CachedKey* FindAsciiChild(int64_t parent, std::u16string_view name) const;
  // Records the sub key `id` of `parent` with its name as created and its
  // folded name (UTF-16 code units, copied). A key known already keeps
  // what it holds: the cache is current, so it is the same.
  CachedKey& PutChild(int64_t parent, int64_t id, RawBytes name, RawBytes folded);
  // The same for a name of plain ASCII, whose folded form is its lower case;
  // null (and nothing recorded) for any other name.
  CachedKey* PutAsciiChild(CachedKey& parent, int64_t id, RawBytes name);
  // Whether the key was found (as a sub key) since the cache was cleared.
  bool IsKnownKey(int64_t id) const {
    const CachedKey* key = Find(id);
    return key && key->Has(CachedKey::kKnown);
  }

  // Every sub key of the key is in the cache (it was listed, read with its
  // subtree or just created), so a name missing there names no sub key.
  // Own writes keep it so: a created key is put in, a deletion clears all.
  void MarkAllChildrenKnown(CachedKey& key) { key.flags |= CachedKey::kAllChildrenKnown; }
  // The key when all its sub keys are known (walk them from firstChild).
  const CachedKey* AllChildren(int64_t parent) const {
    const CachedKey* key = Find(parent);
    return key && key->Has(CachedKey::kAllChildrenKnown) ? key : nullptr;
  }

  // Texts and bytes copied into the arena.
  const char16_t* CopyText(RawBytes text);
  const void* CopyBytes(RawBytes bytes);
  // Sets the name and folded name of `value` for a name of plain ASCII
  // (folded: its lower case), kept once for all keys that use it: most keys
  // hold the same few names, in the same order, so the name last seen at
  // the same `position` of a key is tried first. False for any other name.
  bool PutAsciiName(RawBytes name, size_t position, CachedValue& value);

  // The key's values are `values` (copied, each with its head), and read.
  void SetValues(CachedKey& key, std::span<const CachedValue> values, bool exists = true);
  // Adds a value the key did not hold, or gives one it holds new contents.
  void AddValue(CachedKey& key, const CachedValue& value);
  void ReplaceContents(CachedValue& slot, const CachedValue& contents);
  void RemoveValue(CachedKey& key, CachedValue& slot);
  // Whether replaced entries waste more of the arena than the live ones use
  // (and enough to matter): the owner then clears the cache.
  bool TooMuchWaste() const;

  // A new mark for a subtree read (CachedKey::mark).
  uint32_t NextMark() { return ++mMark; }

  void Clear();

 private:
  struct IdSlot {
    int64_t id;
    CachedKey* key;
  };
  struct ChildSlot {
    uint64_t hash;
    CachedKey* key;
  };
  struct NameSlot {
    uint64_t hash;
    const char16_t* name;
    const char16_t* folded;
    size_t size;
    uint64_t head;
  };
  static uint64_t ChildHash(int64_t parent, const void* folded, size_t units) {
    return HashText(folded, units, static_cast<uint64_t>(parent));
  }
  static size_t IdHash(int64_t id) {
    const uint64_t hash = static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(hash ^ (hash >> 29));
  }
  CachedKey* FindSlot(int64_t id) const;
  void GrowIds(size_t slots = 0);
  void GrowChildren(size_t slots = 0);
  void InsertChildSlot(CachedKey* key, uint64_t hash);
  // Makes `key` (named already) a sub key of `parent`.
  void Link(CachedKey& parent, CachedKey& key);
  // `text` itself when it has no upper case ASCII letter, else a lower-case
  // copy.
  const char16_t* LowerCaseOf(const char16_t* text, size_t units);
  void Waste(size_t bytes) { mDead += bytes; }

  CacheArena mArena;
  mutable CachedKey* mLastFound = nullptr;
  std::unique_ptr<IdSlot[]> mIds;
  size_t mIdMask = 0;  // slots - 1, or 0 with no table
  size_t mIdCount = 0;
  std::unique_ptr<ChildSlot[]> mChildren;
  size_t mChildMask = 0;
  size_t mChildCount = 0;
  // A fixed table of ASCII value names; once full, names are copied.
  std::unique_ptr<NameSlot[]> mNames;
  size_t mNameCount = 0;
  // The two names last seen at each position of a key (keys of two kinds
  // alternate: a plug-in file's and its module's).
  static constexpr size_t kRecentPositions = 16;
  const NameSlot* mRecentNames[kRecentPositions][2] = {};
  size_t mDead = 0;
  uint32_t mMark = 0;
};

}  // namespace XKT::registry
