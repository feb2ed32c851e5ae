#include "XKT/ImmutableString.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "kelpcore/Text.h"

namespace XKT {
namespace {

// Interned texts live in large blocks that are never freed, so a c_str()
// stays valid for the rest of the process, even during static destruction.
class TextArena {
 public:
  const char* Copy(std::string_view text) {
    const size_t size = text.size() + 1;
    if (size > kBlockSize / 4) return CopyInto(NewBlock(size), text);
    if (mCurrent == nullptr || mUsed + size > kBlockSize) {
      mCurrent = NewBlock(kBlockSize);
      mUsed = 0;
    }
    char* target = mCurrent + mUsed;
    mUsed += size;
    return CopyInto(target, text);
  }

 private:
  static constexpr size_t kBlockSize = 64 * 1024;

  char* NewBlock(size_t size) {
    // Not zeroed: every byte handed out is written first, and untouched
    // pages of a block cost nothing.
    mBlocks.push_back(std::make_unique_for_overwrite<char[]>(size));
    return mBlocks.back().get();
  }
  static const char* CopyInto(char* target, std::string_view text) {
    std::memcpy(target, text.data(), text.size());
    target[text.size()] = '\0';
    return target;
  }

  std::vector<std::unique_ptr<char[]>> mBlocks;
  char* mCurrent = nullptr;
  size_t mUsed = 0;
};

// A 64-bit hash of the text, eight bytes a step. The shard of a text is
// chosen by its top bits and its slot in the shard by its low bits, so one
// hash serves both.
uint64_t HashText(std::string_view text) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  const auto mix = [](uint64_t hash, uint64_t word) {
    hash = (hash ^ word) * kMultiplier;
    return hash ^ (hash >> 29);
  };
  const char* at = text.data();
  size_t left = text.size();
  uint64_t hash = text.size() * kMultiplier;
  for (; left >= 8; at += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    hash = mix(hash, word);
  }
  // The last one to seven bytes, read in overlapping pieces: the length,
  // already in the hash, tells the pieces apart.
  if (left >= 4) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, at, sizeof low);
    std::memcpy(&high, at + left - 4, sizeof high);
    hash = mix(hash, uint64_t{high} << 32 | low);
  } else if (left > 0) {
    const auto byte = [at](size_t i) { return uint64_t{static_cast<unsigned char>(at[i])}; };
    hash = mix(hash, byte(0) << 16 | byte(left / 2) << 8 | byte(left - 1));
  }
  // The finaliser of MurmurHash3: every input bit reaches the low bits.
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDu;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53u;
  return hash ^ (hash >> 33);
}

// One shard of the intern table: its own lock, table and storage, so threads
// interning different texts rarely wait for each other. The table is open
// addressed by the text's hash, so finding a text interned before allocates
// nothing and compares only texts of the same hash.
class Shard {
 public:
  const char* Intern(std::string_view text, uint64_t hash) {
    std::lock_guard lock(mMutex);
    if (mSlots.empty()) mSlots.resize(kFirstSlotCount);
    size_t index = SlotIndex(hash);
    for (; mSlots[index].text != nullptr; index = SlotIndex(index + 1)) {
      const Slot& slot = mSlots[index];
      if (slot.hash == hash && slot.size == text.size() &&
          std::memcmp(slot.text, text.data(), text.size()) == 0)
        return slot.text;
    }
    const char* copy = mArena.Copy(text);
    mSlots[index] = Slot{hash, copy, text.size()};
    // At most three quarters full, so that every probe ends soon.
    if (++mUsed * 4 > mSlots.size() * 3) Grow();
    return copy;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    const char* text = nullptr;  // null: free
    size_t size = 0;
  };
  static constexpr size_t kFirstSlotCount = 64;

  size_t SlotIndex(uint64_t position) const { return static_cast<size_t>(position) & (mSlots.size() - 1); }

  void Grow() {
    const std::vector<Slot> previous = std::exchange(mSlots, std::vector<Slot>(mSlots.size() * 2));
    for (const Slot& slot : previous) {
      if (slot.text == nullptr) continue;
      size_t index = SlotIndex(slot.hash);
      while (mSlots[index].text != nullptr) index = SlotIndex(index + 1);
      mSlots[index] = slot;
    }
  }

  std::mutex mMutex;
  std::vector<Slot> mSlots;  // a power of two of them, once the first text came
  size_t mUsed = 0;
  TextArena mArena;
};

constexpr size_t kShardCount = 16;

class InternTable {
 public:
  const char* Intern(std::string_view text) {
    const uint64_t hash = HashText(text);
    return mShards[static_cast<size_t>(hash >> 60) % kShardCount].Intern(text, hash);
  }

 private:
  std::array<Shard, kShardCount> mShards;
};

// Never destroyed: ImmutableStrings held by other static objects stay valid.
InternTable& TheTable() {
  static InternTable* table = new InternTable;
  return *table;
}

// The text as a C string sees it: everything before the first zero byte.
std::string_view UpToFirstNul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

ImmutableString ImmutableString::CreateStatic(const char* utf8) {
  return utf8 ? CreateDynamic(std::string_view(utf8)) : ImmutableString();
}

ImmutableString ImmutableString::CreateDynamic(std::string_view utf8) {
  const std::string_view text = UpToFirstNul(utf8);
  if (text.empty()) return ImmutableString();
  return ImmutableString(TheTable().Intern(text));
}

ImmutableString ImmutableString::CreateDynamic(std::u16string_view text) {
  return CreateDynamic(kelpcore::utility::UTF16to8(text));
}

UTF16String ImmutableString::ToString() const { return kelpcore::utility::UTF8to16(View()); }

}  // namespace XKT
