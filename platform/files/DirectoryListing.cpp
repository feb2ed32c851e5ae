#include "XKT/DirectoryListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "kelpcore/Debug.h"
#include "kelpcore/Text.h"

namespace XKT {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifferenceSeconds = 11644473600LL;
constexpr int64_t kIntervalsPerSecond = 10000000LL;
// What one read of a folder asks the system for.
constexpr size_t kReadBufferBytes = 32 * 1024;

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

constexpr uint64_t kEachByte = 0x0101010101010101ULL;

// Stores eight ASCII bytes, read from `from` into `block`, as eight UTF-16
// units.
void WidenEightAscii(const char* from, uint64_t block, char16_t* to) {
  if constexpr (std::endian::native == std::endian::little) {
    // Each half of the block, spread to one byte in every second byte.
    for (int half = 0; half < 2; ++half) {
      uint64_t units = static_cast<uint32_t>(block >> (32 * half));
      units = (units | (units << 16)) & 0x0000FFFF0000FFFFULL;
      units = (units | (units << 8)) & 0x00FF00FF00FF00FFULL;
      std::memcpy(to + 4 * half, &units, sizeof units);
    }
  } else {
    for (int k = 0; k < 8; ++k) to[k] = static_cast<char16_t>(from[k]);
  }
}

// Copies the ASCII name `bytes` into `name` (one unit per byte) and its
// folded form into `key`. Returns false, having written part of both, when a
// byte is not ASCII. Works eight bytes a step: full case folding maps ASCII
// letters to lower case and nothing else of ASCII.
bool CopyAsciiName(std::string_view bytes, char16_t* name, char* key) {
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t block;
    std::memcpy(&block, bytes.data() + i, sizeof block);
    if (block & (0x80 * kEachByte)) return false;
    // With every byte below 0x80 no sum carries into the next byte: the top
    // bit of a byte is set in both sums exactly when it lies in 'A'..'Z'.
    const uint64_t upper = (block + (0x80 - 'A') * kEachByte) & ~(block + (0x80 - 'Z' - 1) * kEachByte) &
                           (0x80 * kEachByte);
    const uint64_t folded = block | (upper >> 2);
    std::memcpy(key + i, &folded, sizeof folded);
    WidenEightAscii(bytes.data() + i, block, name + i);
  }
  for (; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) return false;
    name[i] = c;
    key[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return true;
}

bool IsAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

char16_t FoldAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Bytes for a trace line: printable ASCII as it is, "\\" for a backslash,
// every other byte as "\xNN", so that a name which is not text, or holds a
// line break, stays on its line and can be told from any other.
std::string EscapedBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// Builds one folder's listing. Names go into one UTF-16 buffer. Sort keys
// (the folded names) go into one byte buffer so that two keys compare with
// memcmp: while every name is ASCII a key is its folded bytes; once any
// name is not, every key is its folded UTF-16 in big-endian order, whose
// byte order is the code-unit order.
class ListingBuilder {
 public:
  void Reserve(size_t entries, size_t nameUnits) {
    mEntries.reserve(mEntries.size() + entries);
    mNames.reserve(mNames.size() + nameUnits);
    mKeys.reserve(mKeys.size() + nameUnits);
  }

  // Adds the entry named `bytes`; false when the bytes are not valid UTF-8
  // (such a name would not lead back to the file).
  bool Add(std::string_view bytes, const struct stat& info) {
    DirectoryListing::Entry entry;
    entry.nameStart = mNames.size();
    entry.nameLength = bytes.size();
    // The keys of ASCII names are written as they come while every name is
    // ASCII; SortKeys() rewrites them all otherwise.
    const size_t keyStart = mKeys.size();
    mNames.resize(entry.nameStart + bytes.size());
    mKeys.resize(keyStart + bytes.size());
    if (!CopyAsciiName(bytes, mNames.data() + entry.nameStart, mKeys.data() + keyStart)) {
      mNames.resize(entry.nameStart);
      mKeys.resize(keyStart);
      const UTF16String wide = kelpcore::utility::UTF8to16(bytes);
      if (kelpcore::utility::UTF16to8(wide) != bytes) return false;
      mNames += wide;
      entry.nameLength = wide.size();
      mAllAscii = false;
    }
    entry.isDirectory = S_ISDIR(info.st_mode);
    entry.lastWriteTime = PosixTimeToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    entry.identity = IdentityOf(info);
    mEntries.push_back(entry);
    return true;
  }

  // Sorts by folded name, equal folded names by their own code units, and
  // hands the entries to `out`.
  void Finish(std::vector<DirectoryListing::Entry>& outEntries, UTF16String& outNames) {
    std::vector<SortItem> order = SortKeys();
    for (SortItem& item : order) {
      const std::string_view key = std::string_view(mKeys).substr(item.keyStart, item.keyLength);
      item.head = BigEndianPrefix(key);
      item.next = BigEndianPrefix(key.substr(std::min<size_t>(key.size(), 8)));
    }
    const std::u16string_view names(mNames);
    std::sort(order.begin(), order.end(), [this, names](const SortItem& a, const SortItem& b) {
      // Zero-padded prefixes that differ order their keys as the whole keys
      // do: where the shorter key runs out, the longer one's byte differs
      // from the pad, so it is not zero.
      if (a.head != b.head) return a.head < b.head;
      if (a.next != b.next) return a.next < b.next;
      const int c = std::memcmp(mKeys.data() + a.keyStart, mKeys.data() + b.keyStart,
                                std::min(a.keyLength, b.keyLength));
      if (c != 0) return c < 0;
      if (a.keyLength != b.keyLength) return a.keyLength < b.keyLength;
      const DirectoryListing::Entry& x = mEntries[a.entry];
      const DirectoryListing::Entry& y = mEntries[b.entry];
      return names.substr(x.nameStart, x.nameLength) < names.substr(y.nameStart, y.nameLength);
    });
    outEntries.clear();
    outEntries.reserve(order.size());
    for (const SortItem& item : order) outEntries.push_back(mEntries[item.entry]);
    outNames = std::move(mNames);
  }

 private:
  struct SortItem {
    size_t keyStart;
    size_t keyLength;
    size_t entry;
    // The key's first sixteen bytes, zero-padded, as two big-endian numbers.
    uint64_t head = 0;
    uint64_t next = 0;
  };

  // Up to the first eight bytes of `key`, zero-padded, read big-endian, so
  // that numbers order as the bytes do.
  static uint64_t BigEndianPrefix(std::string_view key) {
    uint64_t value = 0;
    if (key.size() >= sizeof value)
      std::memcpy(&value, key.data(), sizeof value);
    else if (!key.empty())
      std::memcpy(&value, key.data(), key.size());
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    return value;
  }

  std::vector<SortItem> SortKeys() {
    std::vector<SortItem> order;
    order.reserve(mEntries.size());
    if (mAllAscii) {
      // An ASCII name's key has one byte per code unit, in entry order.
      size_t start = 0;
      for (size_t i = 0; i < mEntries.size(); ++i) {
        order.push_back({start, mEntries[i].nameLength, i, 0, 0});
        start += mEntries[i].nameLength;
      }
      return order;
    }
    mKeys.clear();
    const std::u16string_view names(mNames);
    for (size_t i = 0; i < mEntries.size(); ++i) {
      const std::u16string_view name = names.substr(mEntries[i].nameStart, mEntries[i].nameLength);
      const size_t start = mKeys.size();
      if (IsAscii(name)) {
        for (char16_t c : name) AppendBigEndian(FoldAscii(c));
      } else {
        for (char16_t c : kelpcore::utility::FoldCase(name)) AppendBigEndian(c);
      }
      order.push_back({start, mKeys.size() - start, i, 0, 0});
    }
    return order;
  }

  void AppendBigEndian(char16_t unit) {
    mKeys.push_back(static_cast<char>(unit >> 8));
    mKeys.push_back(static_cast<char>(unit & 0xFF));
  }

  std::vector<DirectoryListing::Entry> mEntries;
  UTF16String mNames;
  std::string mKeys;
  bool mAllAscii = true;
};

}  // namespace

uint64_t PosixTimeToFileTime(int64_t seconds, int64_t nanoseconds) {
  const int64_t since1601 = seconds + kEpochDifferenceSeconds;
  if (since1601 < 0) return 0;
  return static_cast<uint64_t>(since1601) * kIntervalsPerSecond +
         static_cast<uint64_t>(nanoseconds / 100);
}

OpenDirectory::OpenDirectory(std::u16string_view folder) {
  if (folder.empty()) return;
  mPath = kelpcore::utility::UTF16to8(folder);
  mFd = open(mPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (mFd < 0 && errno == ENAMETOOLONG)
    kelpcore::debug::Trace("PlugHarbor: folder not listed, its path is longer than the system allows: " +
                           EscapedBytes(mPath) + "\n");
}

OpenDirectory::~OpenDirectory() {
  if (mFd >= 0) close(mFd);
}

bool OpenDirectory::GetIdentity(FileIdentity& out) const {
  struct stat info;
  if (mFd < 0 || fstat(mFd, &info) != 0) return false;
  out = IdentityOf(info);
  return true;
}

bool OpenDirectory::Read(DirectoryListing& out) {
  out.Clear();
  if (mFd < 0) return false;
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kReadBufferBytes);
  ListingBuilder builder;
  for (;;) {
    const ssize_t got = getdents64(mFd, buffer.get(), kReadBufferBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    // Every record holds at least its header and a terminated name, and a
    // name has no more code units than bytes.
    const size_t bytes = static_cast<size_t>(got);
    builder.Reserve(bytes / (offsetof(struct dirent64, d_name) + 2), bytes);
    for (size_t offset = 0; offset < bytes;) {
      const auto* item = reinterpret_cast<const struct dirent64*>(buffer.get() + offset);
      offset += item->d_reclen;
      if (IsDotOrDotDot(item->d_name)) continue;
      struct stat info;
      if (fstatat(mFd, item->d_name, &info, 0) != 0) continue;  // a dangling link
      if (!builder.Add(item->d_name, info))
        kelpcore::debug::Trace("PlugHarbor: file skipped, its name is not valid UTF-8: " +
                               EscapedBytes(mPath) + "/" + EscapedBytes(item->d_name) + "\n");
    }
  }
  builder.Finish(out.mEntries, out.mNames);
  return true;
}

}  // namespace XKT
