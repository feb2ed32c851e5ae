#include "XKT/DirectoryListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "kelpcore/Text.h"

namespace XKT {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifferenceSeconds = 11644473600LL;
constexpr int64_t kIntervalsPerSecond = 10000000LL;

class DirHandle {
 public:
  explicit DirHandle(DIR* dir) : mDir(dir) {}
  ~DirHandle() {
    if (mDir) closedir(mDir);
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  DIR* Get() const { return mDir; }

 private:
  DIR* mDir;
};

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The name in UTF-16, or false when the bytes are not valid UTF-8 (such a
// name would not lead back to the file).
bool ToUTF16Name(std::string_view bytes, UTF16String& out) {
  if (IsAscii(bytes)) {
    out.assign(bytes.begin(), bytes.end());
    return true;
  }
  out = kelpcore::utility::UTF8to16(bytes);
  return kelpcore::utility::UTF16to8(out) == bytes;
}

// Full case folding maps ASCII letters to lower case and nothing else of
// ASCII, so ASCII names need no call into ICU.
UTF16String SortKey(const UTF16String& name) {
  if (std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; })) {
    UTF16String key = name;
    for (char16_t& c : key)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    return key;
  }
  return kelpcore::utility::FoldCase(name);
}

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

}  // namespace

uint64_t PosixTimeToFileTime(int64_t seconds, int64_t nanoseconds) {
  const int64_t since1601 = seconds + kEpochDifferenceSeconds;
  if (since1601 < 0) return 0;
  return static_cast<uint64_t>(since1601) * kIntervalsPerSecond +
         static_cast<uint64_t>(nanoseconds / 100);
}

bool ListDirectory(const UTF16String& folder, std::vector<DirectoryEntry>& out) {
  out.clear();
  if (folder.empty()) return false;
  DirHandle dir(opendir(kelpcore::utility::UTF16to8(folder).c_str()));
  if (!dir.Get()) return false;
  const int dirFd = dirfd(dir.Get());

  struct Sorted {
    UTF16String key;
    DirectoryEntry entry;
  };
  std::vector<Sorted> sorted;
  while (const dirent* item = readdir(dir.Get())) {
    if (IsDotOrDotDot(item->d_name)) continue;
    Sorted next;
    if (!ToUTF16Name(item->d_name, next.entry.name)) continue;
    struct stat info;
    if (fstatat(dirFd, item->d_name, &info, 0) != 0) continue;  // a dangling link
    next.entry.isDirectory = S_ISDIR(info.st_mode);
    next.entry.lastWriteTime = PosixTimeToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    next.entry.identity = IdentityOf(info);
    next.key = SortKey(next.entry.name);
    sorted.push_back(std::move(next));
  }
  std::sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.entry.name < b.entry.name;
  });
  out.reserve(sorted.size());
  for (Sorted& item : sorted) out.push_back(std::move(item.entry));
  return true;
}

bool GetFileIdentity(const UTF16String& path, FileIdentity& out) {
  struct stat info;
  if (path.empty() || stat(kelpcore::utility::UTF16to8(path).c_str(), &info) != 0) return false;
  out = IdentityOf(info);
  return true;
}

}  // namespace XKT
