#include "RegistryCache.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>

namespace XKT::registry {
namespace {

// The arena's chunks grow from the first to the largest size; an entry
// larger than a quarter of that gets a chunk of its own size.
constexpr size_t kFirstChunk = 16 * 1024;
constexpr size_t kLargestChunk = 2 * 1024 * 1024;

// A chunk of `size` bytes. A chunk of the largest size is asked to be
// backed by one huge page where the system does that on request: a warm
// start fills a hundred of them, and page by page each would cost 512
// page faults.
void* NewChunk(size_t size) {
  void* chunk = nullptr;
  if (size == kLargestChunk) {
    chunk = std::aligned_alloc(kLargestChunk, kLargestChunk);
#ifdef MADV_HUGEPAGE
    if (chunk) madvise(chunk, kLargestChunk, MADV_HUGEPAGE);  // only advice: its failure changes nothing
#endif
  } else {
    chunk = std::malloc(size);
  }
  if (!chunk) throw std::bad_alloc();
  return chunk;
}
// Replaced entries may waste this much before the cache is dropped for them.
constexpr size_t kTolerableWaste = 64 * 1024;
constexpr size_t kSmallestTable = 16;

}  // namespace

// ---------------------------------------------------------------- arena

void* CacheArena::Grow(size_t bytes, size_t alignment) {
  constexpr size_t kHeader = (sizeof(Chunk) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  auto aligned = [&](const Chunk* chunk) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(chunk) + kHeader;
    return (begin + alignment - 1) & ~(uintptr_t{alignment} - 1);
  };
  mUsed += bytes;
  if (bytes + alignment > kLargestChunk / 4) {
    // A large entry gets a chunk of its own; the current one stays in use.
    auto* chunk = static_cast<Chunk*>(NewChunk(kHeader + bytes + alignment));
    chunk->previous = mLast ? mLast->previous : nullptr;
    if (mLast)
      mLast->previous = chunk;
    else
      mLast = chunk;
    return reinterpret_cast<void*>(aligned(chunk));
  }
  if (mNextChunkSize == 0) mNextChunkSize = kFirstChunk;
  const size_t size = std::max(mNextChunkSize, kHeader + bytes + alignment);
  if (mNextChunkSize < kLargestChunk) mNextChunkSize *= 2;
  auto* chunk = static_cast<Chunk*>(NewChunk(size));
  chunk->previous = mLast;
  mLast = chunk;
  const uintptr_t at = aligned(chunk);
  mNext = at + bytes;
  mEnd = reinterpret_cast<uintptr_t>(chunk) + size;
  return reinterpret_cast<void*>(at);
}

void CacheArena::Release() {
  while (mLast) {
    Chunk* previous = mLast->previous;
    std::free(mLast);
    mLast = previous;
  }
  mNext = mEnd = 0;
  mUsed = 0;
  mNextChunkSize = 0;
}

// ---------------------------------------------------------------- keys

namespace {

char16_t LowerAscii(char16_t unit) {
  return static_cast<char16_t>(unit + (static_cast<char16_t>(unit - u'A') < 26 ? u'a' - u'A' : 0));
}

// The key's folded name's code unit `i`.
char16_t FoldedUnit(const CachedKey& key, size_t i) {
  return key.Has(CachedKey::kLowerCaseFolded) ? LowerAscii(key.name[i]) : key.folded[i];
}

}  // namespace

bool CachedKey::HasFolded(std::u16string_view text) const {
  if (text.size() != foldedSize) return false;
  if (Has(kLowerCaseFolded)) return EqualsAsciiFolded(Name(), text.data());
  return Folded() == text;
}

bool CachedKey::HasAsciiName(std::u16string_view ascii) const {
  if (ascii.size() != foldedSize) return false;
  if (Has(kLowerCaseFolded)) return EqualsIgnoringAsciiCase(ascii, name);
  return EqualsAsciiFolded(ascii, folded);
}

bool FoldedNameLess(const CachedKey& a, const CachedKey& b) {
  const size_t common = std::min(a.foldedSize, b.foldedSize);
  for (size_t i = 0; i < common; ++i) {
    const char16_t left = FoldedUnit(a, i), right = FoldedUnit(b, i);
    if (left != right) return left < right;
  }
  if (a.foldedSize != b.foldedSize) return a.foldedSize < b.foldedSize;
  return a.Name() < b.Name();
}

CachedKey* RegistryCache::FindSlot(int64_t id) const {
  if (mIdMask == 0) return nullptr;
  for (size_t at = IdHash(id) & mIdMask;; at = (at + 1) & mIdMask) {
    const IdSlot& slot = mIds[at];
    if (!slot.key) return nullptr;
    if (slot.key->id == id) return slot.key;
  }
}

CachedKey& RegistryCache::FindOrAdd(int64_t id) {
  if (CachedKey* found = Find(id)) return *found;
  if ((mIdCount + 1) * 2 > mIdMask + 1) GrowIds();
  auto* key = new (mArena.AllocateArray<CachedKey>(1)) CachedKey;
  key->id = id;
  size_t at = IdHash(id) & mIdMask;
  while (mIds[at].key) at = (at + 1) & mIdMask;
  mIds[at] = IdSlot{key};
  ++mIdCount;
  return *key;
}

void RegistryCache::Reserve(size_t keys) {
  // Half full at most; a parent adds at most one id of its own.
  const size_t ids = std::bit_ceil(2 * (mIdCount + keys + 1));
  if (ids > mIdMask + 1) GrowIds(ids);
  const size_t children = std::bit_ceil(2 * (mChildCount + keys + 1));
  if (children > mChildMask + 1) GrowChildren(children);
}

void RegistryCache::GrowIds(size_t slots) {
  if (slots == 0) slots = mIdMask == 0 ? kSmallestTable : 2 * (mIdMask + 1);
  auto table = std::make_unique<IdSlot[]>(slots);
  const size_t mask = slots - 1;
  for (size_t i = 0; mIdMask != 0 && i <= mIdMask; ++i) {
    if (!mIds[i].key) continue;
    size_t at = IdHash(mIds[i].key->id) & mask;
    while (table[at].key) at = (at + 1) & mask;
    table[at] = mIds[i];
  }
  mIds = std::move(table);
  mIdMask = mask;
}

const CachedKey* RegistryCache::FindChild(int64_t parent, std::u16string_view folded) const {
  if (mChildMask == 0) return nullptr;
  const uint64_t hash = ChildHash(parent, folded.data(), folded.size());
  for (size_t at = hash & mChildMask;; at = (at + 1) & mChildMask) {
    const ChildSlot& slot = mChildren[at];
    if (!slot.key) return nullptr;
    if (slot.key->childHash == hash && slot.key->parent == parent && slot.key->HasFolded(folded)) return slot.key;
  }
}

const CachedKey* RegistryCache::FindAsciiChild(int64_t parent, std::u16string_view name) const {
  if (mChildMask == 0) return nullptr;
  const uint64_t hash = HashText(name.data(), name.size(), static_cast<uint64_t>(parent));
  for (size_t at = hash & mChildMask;; at = (at + 1) & mChildMask) {
    const ChildSlot& slot = mChildren[at];
    if (!slot.key) return nullptr;
    if (slot.key->childHash == hash && slot.key->parent == parent && slot.key->HasAsciiName(name))
      return slot.key;
  }
}

CachedKey& RegistryCache::PutChild(int64_t parent, int64_t id, RawBytes name, RawBytes folded) {
  CachedKey& key = FindOrAdd(id);
  if (key.Has(CachedKey::kKnown)) return key;
  key.name = CopyText(name);
  key.nameSize = static_cast<uint32_t>(name.size / 2);
  if (IsAsciiText(name) && folded.size == name.size &&
      EqualsAsciiFolded(key.Name(), static_cast<const char16_t*>(folded.data))) {
    key.folded = key.name;
    key.flags |= CachedKey::kLowerCaseFolded;
  } else {
    key.folded = CopyFolded(folded, key.name, key.nameSize);
  }
  key.foldedSize = static_cast<uint32_t>(folded.size / 2);
  Link(FindOrAdd(parent), key);
  return key;
}

CachedKey* RegistryCache::PutAsciiChild(CachedKey& parent, int64_t id, RawBytes name) {
  if (!IsAsciiText(name)) return nullptr;
  CachedKey& key = FindOrAdd(id);
  if (key.Has(CachedKey::kKnown)) return &key;
  key.name = CopyText(name);
  key.nameSize = key.foldedSize = static_cast<uint32_t>(name.size / 2);
  key.folded = key.name;
  key.flags |= CachedKey::kLowerCaseFolded;
  Link(parent, key);
  return &key;
}

void RegistryCache::Link(CachedKey& parent, CachedKey& key) {
  key.parent = parent.id;
  key.childHash = ChildHash(parent.id, key.folded, key.foldedSize);
  key.flags |= CachedKey::kKnown;
  key.nextSibling = parent.firstChild;
  parent.firstChild = &key;
  if ((mChildCount + 1) * 2 > mChildMask + 1) GrowChildren();
  InsertChildSlot(&key);
  ++mChildCount;
}

void RegistryCache::InsertChildSlot(CachedKey* key) {
  size_t at = key->childHash & mChildMask;
  while (mChildren[at].key) at = (at + 1) & mChildMask;
  mChildren[at] = ChildSlot{key};
}

void RegistryCache::GrowChildren(size_t slots) {
  if (slots == 0) slots = mChildMask == 0 ? kSmallestTable : 2 * (mChildMask + 1);
  auto old = std::move(mChildren);
  const size_t oldSlots = mChildMask == 0 ? 0 : mChildMask + 1;
  mChildren = std::make_unique<ChildSlot[]>(slots);
  mChildMask = slots - 1;
  for (size_t i = 0; i < oldSlots; ++i)
    if (old[i].key) InsertChildSlot(old[i].key);
}

// ---------------------------------------------------------------- texts

const char16_t* RegistryCache::CopyText(RawBytes text) {
  const size_t units = text.size / 2;
  if (units == 0) return u"";
  auto* copy = mArena.AllocateArray<char16_t>(units);
  if (units < 4) {
    std::memcpy(copy, text.data, units * sizeof(char16_t));
    return copy;
  }
  // Whole words, the last one overlapping (names are short).
  const auto* from = static_cast<const unsigned char*>(text.data);
  for (size_t i = 0; i + 4 <= units; i += 4) {
    const uint64_t word = LoadWord(from + 2 * i);
    std::memcpy(copy + i, &word, sizeof word);
  }
  const uint64_t last = LoadWord(from + 2 * (units - 4));
  std::memcpy(copy + units - 4, &last, sizeof last);
  return copy;
}

// ---------------------------------------------------------------- values

void RegistryCache::SetRecord(CachedKey& key, RawBytes record, bool exists) {
  Waste(key.recordCapacity);
  key.record = nullptr;
  if (record.size > 0) {
    key.record = static_cast<unsigned char*>(mArena.Allocate(record.size, 1));
    std::memcpy(key.record, record.data, record.size);
  }
  key.recordSize = key.recordCapacity = static_cast<uint32_t>(record.size);
  key.flags |= CachedKey::kValuesRead;
  if (!exists) key.flags |= CachedKey::kDeleted;
}

void RegistryCache::SpliceRecord(CachedKey& key, size_t begin, size_t end, RawBytes replacement) {
  const size_t tail = key.recordSize - end;
  const size_t size = begin + replacement.size + tail;
  unsigned char* record = key.record;
  if (size > key.recordCapacity) {
    // Records written grow a value at a time: room for more saves copies.
    const size_t capacity = std::max<size_t>({size, 2 * size_t{key.recordCapacity}, 64});
    record = static_cast<unsigned char*>(mArena.Allocate(capacity, 1));
    if (begin > 0) std::memcpy(record, key.record, begin);
    if (tail > 0) std::memcpy(record + begin + replacement.size, key.record + end, tail);
    Waste(key.recordCapacity);
    key.record = record;
    key.recordCapacity = static_cast<uint32_t>(capacity);
  } else if (tail > 0 && begin + replacement.size != end) {
    std::memmove(record + begin + replacement.size, record + end, tail);
  }
  if (replacement.size > 0) std::memcpy(record + begin, replacement.data, replacement.size);
  key.recordSize = static_cast<uint32_t>(size);
}

bool RegistryCache::TooMuchWaste() const {
  return mDead > kTolerableWaste && mDead > mArena.Used() - mDead;
}

void RegistryCache::Clear() {
  mLastFound = nullptr;
  mArena.Release();
  mIds.reset();
  mIdMask = mIdCount = 0;
  mChildren.reset();
  mChildMask = mChildCount = 0;
  mDead = 0;
}

}  // namespace XKT::registry
