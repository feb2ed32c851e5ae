#include "LoadingMarkerFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "Host/PrivateFolders.h"
#include "Host/Settings.h"
#include "kelpcore/Debug.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

constexpr std::string_view kMagic = "PlugHarbor loading marker 1";
// The magic, process, date, cache and path, then the checksum of them.
constexpr size_t kFieldCount = 6;
// Far more than two paths of PATH_MAX bytes; a longer file is not a marker.
constexpr size_t kMaxMarkerBytes = 64 * 1024;
// mkostemp's six random characters after "<pid>.".
constexpr size_t kRandomSuffixLength = 6;

template <typename Number>
std::optional<Number> ParseDecimal(std::string_view text) {
  Number value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// FNV-1a, in 16 hexadecimal digits: tells a marker from one that a write
// cut short left mixed with the tail of an earlier, longer one.
std::string Checksum(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The first kFieldCount NUL-terminated fields of `bytes` (what follows them
// is the tail of an earlier marker), and where they end; nothing when there
// are fewer.
std::optional<std::vector<std::string_view>> SplitFields(std::string_view bytes, size_t& end) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (fields.size() < kFieldCount) {
    const size_t nul = bytes.find('\0', start);
    if (nul == std::string_view::npos) return std::nullopt;
    fields.push_back(bytes.substr(start, nul - start));
    start = nul + 1;
  }
  end = start;
  return fields;
}

// "<digits>.<six characters>": the names that OwnLoadingMarkerFile makes.
bool IsMarkerFileName(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || name.size() - dot - 1 != kRandomSuffixLength)
    return false;
  return std::all_of(name.begin(), name.begin() + dot, [](char c) { return c >= '0' && c <= '9'; });
}

// A folder descriptor, closed when it goes.
class FolderHandle {
 public:
  explicit FolderHandle(const std::string& folder)
      : mFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~FolderHandle() {
    if (mFd >= 0) close(mFd);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  int Get() const { return mFd; }

 private:
  int mFd;
};

// Why the open folder is not the user's alone (another owner, or others
// may write in it), or "" when it is: only then is what it holds this
// user's, since nobody else can have put a file there.
std::string WhyNotPrivate(int folder) {
  struct stat info;
  if (fstat(folder, &info) != 0) return std::strerror(errno);
  if (info.st_uid != geteuid()) return "it belongs to another user";
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may write in it";
  return {};
}

std::vector<std::string> SortedMarkerFileNames(int folder) {
  std::vector<std::string> names;
  const int listed = dup(folder);
  if (listed < 0) return names;
  DIR* dir = fdopendir(listed);
  if (dir == nullptr) {
    close(listed);
    return names;
  }
  while (const dirent* entry = readdir(dir))
    if (IsMarkerFileName(entry->d_name)) names.emplace_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadAtMost(int file, size_t limit) {
  std::string bytes;
  char buffer[4096];
  while (bytes.size() <= limit) {
    const ssize_t count = read(file, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    bytes.append(buffer, static_cast<size_t>(count));
  }
  return bytes;
}

enum class MarkerFileState { kRunning, kEnded, kUnreadable };

// Opens the marker file `name` of the folder and tells whether its writer
// still runs; for an ended writer, `bytes` receives the file's content. A
// file that is not a regular file of this user is unreadable.
MarkerFileState ReadIfWriterEnded(int folder, const std::string& name, std::string& bytes) {
  const int file = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (file < 0) return MarkerFileState::kUnreadable;
  MarkerFileState state = MarkerFileState::kUnreadable;
  struct stat info;
  if (fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid()) {
    if (flock(file, LOCK_SH | LOCK_NB) == 0) {
      bytes = ReadAtMost(file, kMaxMarkerBytes);
      state = MarkerFileState::kEnded;
    } else if (errno == EWOULDBLOCK) {
      state = MarkerFileState::kRunning;
    }
  }
  close(file);
  return state;
}

}  // namespace

std::string EncodeLoadingMarker(const LoadingMarker& marker) {
  std::string bytes;
  for (const std::string& field :
       {std::string(kMagic), std::to_string(marker.processID), std::to_string(marker.lastWriteTime),
        kelpcore::utility::UTF16to8(marker.cacheKeyPath), kelpcore::utility::UTF16to8(marker.filePath)}) {
    bytes += field;
    bytes += '\0';
  }
  bytes += Checksum(bytes);
  bytes += '\0';
  return bytes;
}

std::optional<LoadingMarker> DecodeLoadingMarker(std::string_view bytes) {
  size_t end = 0;
  const auto fields = SplitFields(bytes, end);
  if (!fields || (*fields)[0] != kMagic || (*fields)[4].empty() ||
      (*fields)[5] != Checksum(bytes.substr(0, end - (*fields)[5].size() - 1)))
    return std::nullopt;
  const auto processID = ParseDecimal<uint32_t>((*fields)[1]);
  const auto lastWriteTime = ParseDecimal<uint64_t>((*fields)[2]);
  if (!processID || !lastWriteTime) return std::nullopt;
  return LoadingMarker{*processID, *lastWriteTime, kelpcore::utility::UTF8to16((*fields)[3]),
                       kelpcore::utility::UTF8to16((*fields)[4])};
}

std::string LoadingMarkerFolder() {
  const std::string store = Host::GetSetting(Host::Setting::UserRegistryStore);
  return store.empty() ? std::string() : store + "-loading";
}

OwnLoadingMarkerFile::OwnLoadingMarkerFile(std::string folder) : mFolder(std::move(folder)) {}

OwnLoadingMarkerFile::~OwnLoadingMarkerFile() {
  if (mFile < 0) return;
  // Unmade first: a reader that opened the file before it goes finds
  // nothing to take once the lock is gone.
  Clear();
  unlink(mPath.c_str());
  close(mFile);
}

bool OwnLoadingMarkerFile::Open() {
  if (mFile >= 0) return true;
  if (mFolder.empty()) {
    mFailure = "no registry store is named";
    return false;
  }
  if (std::string failure = Host::CreatePrivateFolders(mFolder); !failure.empty()) {
    mFailure = failure;
    return false;
  }
  {
    const FolderHandle folder(mFolder);
    const std::string why = folder.Get() < 0 ? std::strerror(errno) : WhyNotPrivate(folder.Get());
    if (!why.empty()) {
      mFailure = "the folder is not this user's alone: " + why;
      return false;
    }
  }
  // A reader may come upon the new, still unlocked file and remove it as one
  // of an ended process; the lock is taken at once, and a file that lost
  // its name before that is made anew.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string path = mFolder + "/" + std::to_string(getpid()) + ".XXXXXX";
    const int file = mkostemp(path.data(), O_CLOEXEC);
    if (file < 0) {
      mFailure = std::string("cannot create a file: ") + std::strerror(errno);
      return false;
    }
    struct stat info;
    const bool locked = flock(file, LOCK_EX | LOCK_NB) == 0;
    const int lockError = errno;
    if (locked && fstat(file, &info) == 0 && info.st_nlink > 0) {
      mFile = file;
      mPath = std::move(path);
      mFailure.clear();
      return true;
    }
    unlink(path.c_str());
    close(file);
    if (!locked && lockError != EWOULDBLOCK) {
      mFailure = std::string("cannot lock a file: ") + std::strerror(lockError);
      return false;
    }
  }
  mFailure = "the file was taken away while it was made";
  return false;
}

bool OwnLoadingMarkerFile::Write(std::string_view bytes) {
  if (!Open()) return false;
  const ssize_t written = pwrite(mFile, bytes.data(), bytes.size(), 0);
  if (written != static_cast<ssize_t>(bytes.size())) {
    mFailure = std::string("cannot write the file: ") + (written < 0 ? std::strerror(errno) : "short write");
    Clear();
    return false;
  }
  return true;
}

// One byte over the magic unmakes the marker: a write that does not change
// the file's size costs a fraction of a truncation.
void OwnLoadingMarkerFile::Clear() {
  if (mFile >= 0) static_cast<void>(pwrite(mFile, "", 1, 0));
}

std::vector<LeftLoadingMarker> ReadMarkersOfEndedProcesses(const std::string& folder) {
  std::vector<LeftLoadingMarker> left;
  if (folder.empty()) return left;
  const FolderHandle handle(folder);
  if (handle.Get() < 0) return left;
  if (const std::string why = WhyNotPrivate(handle.Get()); !why.empty()) {
    kelpcore::debug::Trace("PlugHarbor: loading markers in " + folder + " are not read: " + why + "\n");
    return left;
  }
  for (const std::string& name : SortedMarkerFileNames(handle.Get())) {
    std::string bytes;
    if (ReadIfWriterEnded(handle.Get(), name, bytes) != MarkerFileState::kEnded) continue;
    if (std::optional<LoadingMarker> marker = DecodeLoadingMarker(bytes))
      left.push_back({folder + "/" + name, std::move(*marker)});
    else
      unlinkat(handle.Get(), name.c_str(), 0);
  }
  return left;
}

void RemoveLoadingMarkerFile(const std::string& file) { unlink(file.c_str()); }

}  // namespace ML
