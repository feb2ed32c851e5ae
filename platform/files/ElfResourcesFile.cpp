// Reading a module file's resources with pread: the file header, the section
// table with the section names (usually in one read), and each resource when
// it is asked for. Nothing is mapped, so a file cut short meanwhile makes a
// read come back short instead of raising SIGBUS. One open, two reads for
// the table and one per resource; the file's size is never asked for.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "ElfSectionScan.h"
#include "XKT/ElfResources.h"
#include "kelpcore/Text.h"

namespace XKT {
namespace {

// How a read ended.
enum class ReadOutcome { kComplete, kEndOfFile, kFailed };

// Reads [offset, offset + size) into `out`, as far as the file goes; `got`
// is the number of bytes read. kEndOfFile when the file ends first, kFailed
// (with errno set) when a read fails.
ReadOutcome ReadAt(int fd, uint64_t offset, size_t size, uint8_t* out, size_t& got) {
  got = 0;
  if (size == 0) return ReadOutcome::kComplete;  // no bytes lie past any end
  if (offset > static_cast<uint64_t>(INT64_MAX) - size) return ReadOutcome::kEndOfFile;
  while (got < size) {
    const ssize_t n = pread(fd, out + got, size - got, static_cast<off_t>(offset + got));
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0) {
      return ReadOutcome::kEndOfFile;
    } else if (errno != EINTR) {
      return ReadOutcome::kFailed;
    }
  }
  return ReadOutcome::kComplete;
}

// The open file as a source for the section scan: its size is learnt from
// the reads themselves, so what counts is the file as it is when read. The
// block that Prefetch reads serves every view that lies inside it.
class FileSource : public elf::ByteSource {
 public:
  explicit FileSource(int fd) : mFd(fd) {}

  // Asking would cost a system call per file; the reads find the end.
  std::optional<uint64_t> KnownSize() const override { return std::nullopt; }

  std::optional<std::span<const uint8_t>> ViewStart(size_t size, std::vector<uint8_t>& storage) override {
    storage.resize(size);
    size_t got = 0;
    if (ReadAt(mFd, 0, size, storage.data(), got) == ReadOutcome::kFailed) {
      // A folder, a pipe or a terminal: no file to read at offsets.
      mNotRegularFile = errno == EISDIR || errno == ESPIPE;
      Note(ReadOutcome::kFailed);
      return std::nullopt;
    }
    storage.resize(got);
    return std::span<const uint8_t>(storage);
  }

  void Prefetch(uint64_t offset, size_t size) override {
    mBlock.resize(size);
    size_t got = 0;
    mBlockReachesEnd = ReadAt(mFd, offset, size, mBlock.data(), got) == ReadOutcome::kEndOfFile;
    mBlock.resize(got);
    mBlockOffset = offset;
  }

  std::optional<std::span<const uint8_t>> View(uint64_t offset, size_t size,
                                               std::vector<uint8_t>& storage) override {
    if (offset >= mBlockOffset && offset - mBlockOffset <= mBlock.size()) {
      const size_t at = static_cast<size_t>(offset - mBlockOffset);
      if (size <= mBlock.size() - at) return std::span<const uint8_t>(mBlock).subspan(at, size);
      if (mBlockReachesEnd) {
        Note(ReadOutcome::kEndOfFile);
        return std::nullopt;
      }
    }
    storage.resize(size);
    size_t got = 0;
    if (!Note(ReadAt(mFd, offset, size, storage.data(), got))) return std::nullopt;
    return std::span<const uint8_t>(storage);
  }

  bool EndedEarly() const override { return mEndedEarly; }
  bool NotRegularFile() const { return mNotRegularFile; }
  std::string Problem() const override { return mProblem; }

 private:
  // Records how a read ended; true when it read everything it asked for.
  bool Note(ReadOutcome outcome) {
    mEndedEarly = outcome == ReadOutcome::kEndOfFile;
    if (outcome == ReadOutcome::kFailed) mProblem = std::strerror(errno);
    return outcome == ReadOutcome::kComplete;
  }

  int mFd;
  uint64_t mBlockOffset = 0;
  std::vector<uint8_t> mBlock;
  bool mBlockReachesEnd = false;
  bool mEndedEarly = false;
  bool mNotRegularFile = false;
  std::string mProblem;
};

ElfStatus StatusOfOpenError(int error) {
  if (error == ENOENT || error == ENOTDIR) return ElfStatus::kNotFound;
  if (error == ENXIO) return ElfStatus::kNotRegularFile;  // a socket, a device without a driver
  return ElfStatus::kUnreadable;
}

}  // namespace

ElfResourceFile::ElfResourceFile(const UTF16String& path) {
  if (path.empty()) {
    SetProblem(ElfStatus::kNotFound, "");
    return;
  }
  const std::string narrowPath = kelpcore::utility::UTF16to8(path);
  // Non-blocking, so that opening a pipe or a device never waits.
  mFd = open(narrowPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (mFd < 0) {
    const int error = errno;
    const ElfStatus status = StatusOfOpenError(error);
    SetProblem(status, status == ElfStatus::kUnreadable ? std::strerror(error) : "");
    return;
  }
  FileSource source(mFd);
  elf::ScanResult scan = elf::ScanResources(source);
  if (source.NotRegularFile()) {
    SetProblem(ElfStatus::kNotRegularFile, "");
  } else {
    mStatus = scan.status;
    mReason = std::move(scan.reason);
    for (elf::ResourceEntry& entry : scan.resources) {
      auto sameType = [&](const Resource& known) { return known.type == entry.type; };
      if (std::none_of(mResources.begin(), mResources.end(), sameType))
        mResources.push_back({std::move(entry.type), entry.offset, entry.size});
    }
  }
  if (mStatus != ElfStatus::kOk) {
    close(mFd);
    mFd = -1;
  }
}

ElfResourceFile::~ElfResourceFile() {
  if (mFd >= 0) close(mFd);
}

void ElfResourceFile::SetProblem(ElfStatus status, std::string detail) {
  mStatus = status;
  mReason = elf::ReasonText(status, detail);
  mResources.clear();
}

void ElfResourceFile::SetMalformed(std::string reason) {
  mStatus = ElfStatus::kMalformed;
  mReason = std::move(reason);
  mResources.clear();
}

ElfStatus ElfResourceFile::GetStatus() const {
  std::lock_guard lock(mMutex);
  return mStatus;
}

std::string ElfResourceFile::GetReason() const {
  std::lock_guard lock(mMutex);
  return mReason;
}

std::vector<UTF16String> ElfResourceFile::GetResourceTypes() const {
  std::lock_guard lock(mMutex);
  std::vector<UTF16String> types;
  types.reserve(mResources.size());
  for (const Resource& resource : mResources) types.push_back(kelpcore::utility::UTF8to16(resource.type));
  return types;
}

std::optional<std::vector<uint8_t>> ElfResourceFile::ReadResource(std::u16string_view type) {
  const std::string wanted = kelpcore::utility::UTF16to8(type);
  std::lock_guard lock(mMutex);
  auto found = std::find_if(mResources.begin(), mResources.end(),
                            [&](const Resource& resource) { return resource.type == wanted; });
  if (found == mResources.end()) return std::nullopt;
  // The scan checked the size against kMaxElfReadSize; where the section
  // ends is learnt from the read.
  std::vector<uint8_t> bytes(static_cast<size_t>(found->size));
  size_t got = 0;
  const ReadOutcome outcome = ReadAt(mFd, found->offset, bytes.size(), bytes.data(), got);
  if (outcome == ReadOutcome::kEndOfFile) {
    SetMalformed(elf::ResourcePastTheEnd(found->type));
    return std::nullopt;
  }
  if (outcome == ReadOutcome::kFailed) {
    SetProblem(ElfStatus::kUnreadable, std::strerror(errno));
    return std::nullopt;
  }
  return bytes;
}

bool ElfResourceFile::FindResource(std::u16string_view type, const uint8_t*& data, size_t& size) {
  return mResourcesRead.Find(type, [&] { return ReadResource(type); }, data, size);
}

void ElfResourceFile::ReleaseResource(const uint8_t*) {}

}  // namespace XKT
