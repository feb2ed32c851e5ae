#include "XKT/ImmutableString.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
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

// One shard of the intern table: its own lock, set and storage, so threads
// interning different texts rarely wait for each other.
struct Shard {
  std::mutex mutex;
  std::unordered_set<std::string_view> texts;
  TextArena arena;

  const char* Intern(std::string_view text) {
    std::lock_guard lock(mutex);
    if (auto found = texts.find(text); found != texts.end()) return found->data();
    const char* copy = arena.Copy(text);
    texts.insert(std::string_view(copy, text.size()));
    return copy;
  }
};

constexpr size_t kShardCount = 16;

class InternTable {
 public:
  const char* Intern(std::string_view text) { return mShards[ShardOf(text)].Intern(text); }

 private:
  // Spreads texts over the shards by their length and last eight bytes
  // (where names that differ mostly do: numbered suffixes, versions), with
  // a multiply rather than a full hash; the shard's set hashes the text.
  static size_t ShardOf(std::string_view text) {
    uint64_t tail = 0;
    const size_t count = std::min<size_t>(text.size(), sizeof tail);
    if (count > 0) std::memcpy(&tail, text.data() + text.size() - count, count);
    const uint64_t mixed = (tail ^ text.size()) * 0x9E3779B97F4A7C15u;
    return static_cast<size_t>(mixed >> 60) % kShardCount;
  }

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
