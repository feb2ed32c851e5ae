#include "RegistryCache.h"

#include <algorithm>
#include <bit>
#include <new>

namespace XKT::registry {
namespace {

// The arena's chunks grow from the first to the largest size; an entry
// larger than that gets a chunk of its own size.
constexpr size_t kFirstChunk = 16 * 1024;
constexpr size_t kLargestChunk = 256 * 1024;
// Replaced entries may waste this much before the cache is dropped for them.
constexpr size_t kTolerableWaste = 64 * 1024;
// Value names are kept once each up to this many names (the table has twice
// as many slots); further names are copied per value.
constexpr size_t kInternedNames = 256;
constexpr size_t kNameSlots = 2 * kInternedNames;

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
    auto* chunk = static_cast<Chunk*>(::operator new(kHeader + bytes + alignment));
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
  auto* chunk = static_cast<Chunk*>(::operator new(size));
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
    ::operator delete(mLast);
    mLast = previous;
  }
  mNext = mEnd = 0;
  mUsed = 0;
  mNextChunkSize = 0;
}

// ---------------------------------------------------------------- keys

CachedKey* RegistryCache::FindSlot(int64_t id) const {
  if (mIdMask == 0) return nullptr;
  for (size_t at = IdHash(id) & mIdMask;; at = (at + 1) & mIdMask) {
    const IdSlot& slot = mIds[at];
    if (!slot.key) return nullptr;
    if (slot.id == id) return slot.key;
  }
}

CachedKey& RegistryCache::FindOrAdd(int64_t id) {
  if (CachedKey* found = Find(id)) return *found;
  if ((mIdCount + 1) * 2 > mIdMask + 1) GrowIds();
  auto* key = new (mArena.AllocateArray<CachedKey>(1)) CachedKey;
  key->id = id;
  size_t at = IdHash(id) & mIdMask;
  while (mIds[at].key) at = (at + 1) & mIdMask;
  mIds[at] = IdSlot{id, key};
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
    size_t at = IdHash(mIds[i].id) & mask;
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
    if (slot.hash == hash && slot.key->parent == parent && slot.key->Folded() == folded) return slot.key;
  }
}

const CachedKey* RegistryCache::FindAsciiChild(int64_t parent, std::u16string_view name) const {
  if (mChildMask == 0) return nullptr;
  const uint64_t hash = HashText(name.data(), name.size(), static_cast<uint64_t>(parent));
  for (size_t at = hash & mChildMask;; at = (at + 1) & mChildMask) {
    const ChildSlot& slot = mChildren[at];
    if (!slot.key) return nullptr;
    if (slot.hash == hash && slot.key->parent == parent && slot.key->foldedSize == name.size() &&
        EqualsAsciiFolded(name, slot.key->folded))
      return slot.key;
  }
}

CachedKey& RegistryCache::PutChild(int64_t parent, int64_t id, RawBytes name, RawBytes folded) {
  CachedKey& key = FindOrAdd(id);
  if (key.Has(CachedKey::kKnown)) return key;
  key.name = CopyText(name);
  key.nameSize = static_cast<uint32_t>(name.size / 2);
  key.folded = CopyFolded(folded, key.name, key.nameSize);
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
  key.folded = LowerCaseOf(key.name, key.nameSize);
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
  InsertChildSlot(&key, key.childHash);
  ++mChildCount;
}

void RegistryCache::InsertChildSlot(CachedKey* key, uint64_t hash) {
  size_t at = hash & mChildMask;
  while (mChildren[at].key) at = (at + 1) & mChildMask;
  mChildren[at] = ChildSlot{hash, key};
}

void RegistryCache::GrowChildren(size_t slots) {
  if (slots == 0) slots = mChildMask == 0 ? kSmallestTable : 2 * (mChildMask + 1);
  auto old = std::move(mChildren);
  const size_t oldSlots = mChildMask == 0 ? 0 : mChildMask + 1;
  mChildren = std::make_unique<ChildSlot[]>(slots);
  mChildMask = slots - 1;
  for (size_t i = 0; i < oldSlots; ++i)
    if (old[i].key) InsertChildSlot(old[i].key, old[i].hash);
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

const char16_t* RegistryCache::LowerCaseOf(const char16_t* text, size_t units) {
  // A word at a time (the text is ASCII), the last word overlapping; the
  // copy is taken back when it equals the text.
  if (units == 0) return text;
  auto* copy = mArena.AllocateArray<char16_t>(units);
  bool upper = false;
  if (units < 4) {
    const uint64_t word = LoadShortWord(text, units);
    const uint64_t lower = LowerAsciiWord(word);
    upper = lower != word;
    for (size_t i = 0; i < units; ++i) copy[i] = static_cast<char16_t>(lower >> (16 * i));
  } else {
    for (size_t i = 0; i + 4 <= units; i += 4) {
      const uint64_t word = LoadWord(text + i);
      const uint64_t lower = LowerAsciiWord(word);
      upper |= lower != word;
      std::memcpy(copy + i, &lower, sizeof lower);
    }
    const uint64_t word = LoadWord(text + units - 4);
    const uint64_t lower = LowerAsciiWord(word);
    upper |= lower != word;
    std::memcpy(copy + units - 4, &lower, sizeof lower);
  }
  if (upper) return copy;
  mArena.TakeBack(copy, units * sizeof(char16_t));
  return text;  // its own folded form: kept once
}

bool RegistryCache::PutAsciiName(RawBytes name, size_t position, CachedValue& value) {
  const size_t units = name.size / 2;
  const NameSlot** recent = mRecentNames[position % kRecentPositions];
  for (int i = 0; i < 2; ++i) {
    const NameSlot* slot = recent[i];
    if (slot && slot->size == units && SameText(slot->name, name.data, units)) {
      value.name = slot->name;
      value.folded = slot->folded;
      value.head = slot->head;
      value.nameSize = value.foldedSize = static_cast<uint32_t>(units);
      if (i == 1) std::swap(recent[0], recent[1]);
      return true;
    }
  }
  if (!IsAsciiText(name)) return false;
  value.nameSize = value.foldedSize = static_cast<uint32_t>(units);
  if (units == 0) {
    value.name = value.folded = u"";
    value.head = 0;
    return true;
  }
  if (!mNames) mNames = std::make_unique<NameSlot[]>(kNameSlots);
  const uint64_t hash = HashText(name.data, units);
  for (size_t at = hash & (kNameSlots - 1);; at = (at + 1) & (kNameSlots - 1)) {
    NameSlot& slot = mNames[at];
    if (slot.name && slot.hash == hash && slot.size == units && SameText(slot.name, name.data, units)) {
      value.name = slot.name;
      value.folded = slot.folded;
      value.head = slot.head;
      recent[1] = recent[0];
      recent[0] = &slot;
      return true;
    }
    if (slot.name) continue;
    value.name = CopyText(name);
    value.folded = LowerCaseOf(value.name, units);
    value.head = HeadOf(value.folded, units);
    if (mNameCount < kInternedNames) {
      slot = NameSlot{hash, value.name, value.folded, units, value.head};
      ++mNameCount;
      recent[1] = recent[0];
      recent[0] = &slot;
    }
    return true;
  }
}

const void* RegistryCache::CopyBytes(RawBytes bytes) {
  if (bytes.size == 0) return nullptr;
  void* copy = mArena.Allocate(bytes.size, alignof(char16_t));
  std::memcpy(copy, bytes.data, bytes.size);
  return copy;
}

// ---------------------------------------------------------------- values

void RegistryCache::SetValues(CachedKey& key, std::span<const CachedValue> values, bool exists) {
  Waste(key.valueCapacity * sizeof(CachedValue));
  key.values = values.empty() ? nullptr : mArena.AllocateArray<CachedValue>(values.size());
  if (!values.empty()) std::memcpy(key.values, values.data(), values.size() * sizeof(CachedValue));
  key.valueCount = key.valueCapacity = static_cast<uint32_t>(values.size());
  key.flags |= CachedKey::kValuesRead;
  if (!exists) key.flags |= CachedKey::kDeleted;
}

void RegistryCache::AddValue(CachedKey& key, const CachedValue& value) {
  if (key.valueCount == key.valueCapacity) {
    const uint32_t capacity = std::max<uint32_t>(4, key.valueCapacity * 2);
    auto* values = mArena.AllocateArray<CachedValue>(capacity);
    if (key.valueCount > 0) std::memcpy(values, key.values, key.valueCount * sizeof(CachedValue));
    Waste(key.valueCapacity * sizeof(CachedValue));
    key.values = values;
    key.valueCapacity = capacity;
  }
  CachedValue& added = key.values[key.valueCount++];
  added = value;
  added.head = HeadOf(value.folded, value.foldedSize);
}

void RegistryCache::ReplaceContents(CachedValue& slot, const CachedValue& contents) {
  Waste(slot.dataSize);
  slot.type = contents.type;
  slot.dataSize = contents.dataSize;
  if (contents.type == ValueType::kUInt32 || contents.type == ValueType::kUInt64)
    slot.number = contents.number;
  else
    slot.data = contents.data;
}

void RegistryCache::RemoveValue(CachedKey& key, CachedValue& slot) {
  Waste(slot.dataSize + (slot.nameSize + slot.foldedSize) * sizeof(char16_t));
  slot = key.values[key.valueCount - 1];  // the order of values means nothing
  --key.valueCount;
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
  mNames.reset();
  mNameCount = 0;
  for (auto& recent : mRecentNames) recent[0] = recent[1] = nullptr;
  mDead = 0;
}

}  // namespace XKT::registry
