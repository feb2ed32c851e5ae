// What a store connection remembers of the store between calls: the values
// of the keys it has read and the sub keys it has looked up. The owner keeps
// it equal to the store: it clears it whenever another connection may have
// changed the store, and writes its own changes through.
//
// A warm start reads thousands of keys and values into it at once, so it is
// built to cost little per entry: names, folded names and value records
// live in an arena owned by the cache (released by Clear), a key's values
// are its packed record (RegistryRecord.h) as the store holds it, and keys
// are found by id and by (parent, folded name) through two open-addressing
// tables of pointers. Entries are never freed one by one; a record that a
// write outgrows stays in the arena as dead bytes, and the owner drops the
// cache once they outweigh the live ones (TooMuchWaste).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "RegistryText.h"
#include "RegistryValue.h"

namespace XKT::registry {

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

// One value seen on its own: the pending writes' values, and an entry of a
// key's record as a read hands it on. Its bytes stay where they are.
struct CachedValue {
  ValueType type;
  uint32_t dataSize;  // bytes of a string or binary value
  union {
    uint64_t number;
    const void* data;
  };
};

// One key as cached. Its name is known when it was found as a sub key
// (kKnown); its values when they were read (kValuesRead), `kDeleted` then
// telling a key found gone, so that a stale handle fails without asking the
// store again.
struct CachedKey {
  // kLowerCaseFolded: the name is plain ASCII, so its folded form is its
  // lower case, which is not kept apart: `folded` is the name itself (use
  // HasFolded and FoldedNameLess, not Folded()).
  enum : uint8_t { kKnown = 1, kAllChildrenKnown = 2, kValuesRead = 4, kDeleted = 8, kLowerCaseFolded = 16 };

  int64_t id = 0;
  int64_t parent = 0;
  const char16_t* name = nullptr;  // as created
  const char16_t* folded = nullptr;
  uint32_t nameSize = 0;
  uint32_t foldedSize = 0;
  uint64_t childHash = 0;  // of (parent, folded), for the sub key index
  uint32_t recordSize = 0;  // bytes of the values' record
  uint32_t recordCapacity = 0;
  uint8_t flags = 0;
  uint32_t mark = 0;  // the subtree read that last reached it
  CachedKey* firstChild = nullptr;
  CachedKey* nextSibling = nullptr;
  unsigned char* record = nullptr;

  bool Has(uint8_t flag) const { return (flags & flag) != 0; }
  std::u16string_view Name() const { return {name, nameSize}; }
  std::u16string_view Folded() const { return {folded, foldedSize}; }
  RawBytes Record() const { return {record, recordSize}; }
  // Whether the key's folded name is `folded`.
  bool HasFolded(std::u16string_view folded) const;
  // Whether the key's name folds like the plain ASCII text `ascii`.
  bool HasAsciiName(std::u16string_view ascii) const;
};

// Orders keys by folded name (as strcmp orders code units), then by name.
bool FoldedNameLess(const CachedKey& a, const CachedKey& b);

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

  // A text copied into the arena.
  const char16_t* CopyText(RawBytes text);
  // The folded form `folded` of a name copied already to `name`: that copy
  // itself when the name is its own folded form (all lower case), so that
  // it is kept once, else a copy.
  const char16_t* CopyFolded(RawBytes folded, const char16_t* name, size_t nameUnits) {
    return folded.size == nameUnits * sizeof(char16_t) && SameText(folded.data, name, nameUnits) ? name
                                                                                                 : CopyText(folded);
  }
  // The key's values are the record `record` (copied), and read.
  void SetRecord(CachedKey& key, RawBytes record, bool exists = true);
  // Replaces the bytes [begin, end) of the key's record with `replacement`:
  // in place when the record has the room, else in a new place with room to
  // grow (the old one is waste). `replacement` must not lie in the record.
  void SpliceRecord(CachedKey& key, size_t begin, size_t end, RawBytes replacement);
  // Whether replaced entries waste more of the arena than the live ones use
  // (and enough to matter): the owner then clears the cache.
  bool TooMuchWaste() const;

  // A new mark for a subtree read (CachedKey::mark).
  uint32_t NextMark() { return ++mMark; }

  void Clear();

 private:
  // The tables hold pointers only (the key holds its id and its hash): a
  // warm start keeps two keys a file, and a probe reads the key anyway.
  struct IdSlot {
    CachedKey* key;
  };
  struct ChildSlot {
    CachedKey* key;
  };
  static uint64_t ChildHash(int64_t parent, const void* folded, size_t units) {
    return HashText(folded, units, static_cast<uint64_t>(parent));
  }
  // Ids are given out one after another (AUTOINCREMENT), and a subtree's
  // come in order: they take neighbouring slots, so that a probe rarely
  // passes another key and the table is filled and read in order (a table
  // of a warm start's 200,000 keys is far larger than the processor's
  // caches). High bits are folded in, so that a store with far apart ids
  // still spreads them.
  static size_t IdHash(int64_t id) {
    const uint64_t bits = static_cast<uint64_t>(id);
    return static_cast<size_t>(bits ^ (bits >> 24) ^ (bits >> 48));
  }
  CachedKey* FindSlot(int64_t id) const;
  void GrowIds(size_t slots = 0);
  void GrowChildren(size_t slots = 0);
  void InsertChildSlot(CachedKey* key);
  // Makes `key` (named already) a sub key of `parent`.
  void Link(CachedKey& parent, CachedKey& key);
  void Waste(size_t bytes) { mDead += bytes; }

  CacheArena mArena;
  mutable CachedKey* mLastFound = nullptr;
  std::unique_ptr<IdSlot[]> mIds;
  size_t mIdMask = 0;  // slots - 1, or 0 with no table
  size_t mIdCount = 0;
  std::unique_ptr<ChildSlot[]> mChildren;
  size_t mChildMask = 0;
  size_t mChildCount = 0;
  size_t mDead = 0;
  uint32_t mMark = 0;
};

}  // namespace XKT::registry
