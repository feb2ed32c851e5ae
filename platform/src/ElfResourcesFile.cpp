// Reading a module file's resources with pread: the file header, the section
// table with the section names (usually in one read), and each resource when
// it is asked for. Nothing is mapped, so a file cut short meanwhile makes a
// read come back short instead of raising SIGBUS.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "ElfSectionScan.h"
#include "XKT/ElfResources.h"
#include "kelpcore/Text.h"

namespace XKT {
namespace {

constexpr const char* kGotShorter = "the file got shorter while it was read";

// Reads exactly [offset, offset + size) into `out`; false when the file ends
// first or the read fails, with `problem` saying which.
bool ReadExactly(int fd, uint64_t offset, size_t size, uint8_t* out, std::string& problem) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (got > 0) {
      done += static_cast<size_t>(got);
    } else if (got == 0) {
      problem = kGotShorter;
      return false;
    } else if (errno != EINTR) {
      problem = std::strerror(errno);
      return false;
    }
  }
  return true;
}

// The open file as a source for the section scan. The block that Prefetch
// reads serves every view that lies inside it.
class FileSource : public elf::ByteSource {
 public:
  FileSource(int fd, uint64_t size) : mFd(fd), mSize(size) {}

  uint64_t Size() const override { return mSize; }

  void Prefetch(uint64_t offset, uint64_t size) override {
    mBlock.clear();
    if (!FitsFile(offset, size)) return;
    mBlock.resize(static_cast<size_t>(size));
    if (!ReadExactly(mFd, offset, mBlock.size(), mBlock.data(), mProblem)) mBlock.clear();
    mBlockOffset = offset;
  }

  std::optional<std::span<const uint8_t>> View(uint64_t offset, size_t size,
                                               std::vector<uint8_t>& storage) override {
    if (!mBlock.empty() && offset >= mBlockOffset && size <= mBlock.size() &&
        offset - mBlockOffset <= mBlock.size() - size)
      return std::span<const uint8_t>(mBlock).subspan(static_cast<size_t>(offset - mBlockOffset), size);
    storage.resize(size);
    if (!ReadExactly(mFd, offset, size, storage.data(), mProblem)) return std::nullopt;
    return std::span<const uint8_t>(storage);
  }

  std::string Problem() const override { return mProblem; }

 private:
  // Only a block that the scan could ask for: inside the file, and no larger
  // than the largest single read plus the look-behind before it.
  bool FitsFile(uint64_t offset, uint64_t size) const {
    return size <= 2 * kMaxElfReadSize && offset <= mSize && size <= mSize - offset;
  }

  int mFd;
  uint64_t mSize;
  uint64_t mBlockOffset = 0;
  std::vector<uint8_t> mBlock;
  std::string mProblem;
};

ElfStatus StatusOfOpenError(int error) {
  return error == ENOENT || error == ENOTDIR ? ElfStatus::kNotFound : ElfStatus::kUnreadable;
}

}  // namespace

ElfResourceFile::ElfResourceFile(const UTF16String& path) {
  if (path.empty()) {
    mStatus = ElfStatus::kNotFound;
    return;
  }
  const std::string narrowPath = kelpcore::utility::UTF16to8(path);
  // Non-blocking, so that opening a pipe or a device never waits.
  mFd = open(narrowPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (mFd < 0) {
    SetProblem(StatusOfOpenError(errno), errno == ENOENT || errno == ENOTDIR ? "" : std::strerror(errno));
    return;
  }
  struct stat info;
  if (fstat(mFd, &info) != 0) {
    SetProblem(ElfStatus::kUnreadable, std::strerror(errno));
  } else if (!S_ISREG(info.st_mode)) {
    SetProblem(ElfStatus::kNotRegularFile, "");
  } else if (info.st_size <= 0) {
    SetProblem(ElfStatus::kNotElf, "");
  } else {
    mFileSize = static_cast<uint64_t>(info.st_size);
    FileSource source(mFd, mFileSize);
    elf::ScanResult scan = elf::ScanResources(source);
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
  // The scan checked the section against the file's size and kMaxElfReadSize.
  std::vector<uint8_t> bytes(static_cast<size_t>(found->size));
  std::string problem;
  if (!ReadExactly(mFd, found->offset, bytes.size(), bytes.data(), problem)) {
    SetProblem(ElfStatus::kUnreadable, problem);
    return std::nullopt;
  }
  return bytes;
}

bool ElfResourceFile::FindResource(std::u16string_view type, const uint8_t*& data, size_t& size) {
  return mResourcesRead.Find(type, [&] { return ReadResource(type); }, data, size);
}

void ElfResourceFile::ReleaseResource(const uint8_t*) {}

}  // namespace XKT
