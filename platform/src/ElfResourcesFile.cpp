// Reading a module file's resources: a read-only mapping of the file, parsed
// by ParseElfResources, with the resource sections copied out before the
// mapping goes.
#include "XKT/ElfResources.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "kelpcore/Text.h"

namespace XKT {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : mFd(fd) {}
  ~FileDescriptor() {
    if (mFd >= 0) close(mFd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return mFd; }

 private:
  int mFd;
};

class Mapping {
 public:
  Mapping(int fd, size_t size) : mSize(size) {
    mAddress = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ~Mapping() {
    if (mAddress != MAP_FAILED) munmap(mAddress, mSize);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  bool IsValid() const { return mAddress != MAP_FAILED; }
  std::span<const uint8_t> Bytes() const { return {static_cast<const uint8_t*>(mAddress), mSize}; }

 private:
  void* mAddress = MAP_FAILED;
  size_t mSize;
};

ElfStatus StatusOfStatError(int error) {
  return error == ENOENT || error == ENOTDIR ? ElfStatus::kNotFound : ElfStatus::kUnreadable;
}

}  // namespace

ElfResourceFile::ElfResourceFile(const UTF16String& path) {
  const std::string narrowPath = kelpcore::utility::UTF16to8(path);
  struct stat info;
  // Only a regular file is opened: opening a device or a pipe may block or
  // have effects of its own.
  if (path.empty() || stat(narrowPath.c_str(), &info) != 0) {
    mStatus = path.empty() ? ElfStatus::kNotFound : StatusOfStatError(errno);
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    mStatus = ElfStatus::kNotRegularFile;
    return;
  }
  FileDescriptor fd(open(narrowPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0) {
    mStatus = ElfStatus::kUnreadable;
    return;
  }
  if (!S_ISREG(info.st_mode)) {  // replaced between the two looks
    mStatus = ElfStatus::kNotRegularFile;
    return;
  }
  if (info.st_size <= 0) {
    mStatus = ElfStatus::kNotElf;
    return;
  }
  if (static_cast<uintmax_t>(info.st_size) > std::numeric_limits<size_t>::max()) {
    mStatus = ElfStatus::kUnreadable;
    return;
  }
  Mapping mapping(fd.get(), static_cast<size_t>(info.st_size));
  if (!mapping.IsValid()) {
    mStatus = ElfStatus::kUnreadable;
    return;
  }
  ElfResourceTable table = ParseElfResources(mapping.Bytes());
  mStatus = table.status;
  for (const ElfResourceSection& section : table.sections) {
    auto sameType = [&](const Resource& known) { return known.type == section.type; };
    if (std::any_of(mResources.begin(), mResources.end(), sameType)) continue;
    mResources.push_back({std::string(section.type),
                          std::vector<uint8_t>(section.content.begin(), section.content.end())});
  }
}

std::vector<UTF16String> ElfResourceFile::GetResourceTypes() const {
  std::vector<UTF16String> types;
  types.reserve(mResources.size());
  for (const Resource& resource : mResources) types.push_back(kelpcore::utility::UTF8to16(resource.type));
  return types;
}

bool ElfResourceFile::FindResource(std::u16string_view type, const uint8_t*& data, size_t& size) {
  const std::string wanted = kelpcore::utility::UTF16to8(type);
  auto found = std::find_if(mResources.begin(), mResources.end(),
                            [&](const Resource& resource) { return resource.type == wanted; });
  if (found == mResources.end()) {
    data = nullptr;
    size = 0;
    return false;
  }
  // A resource may be empty; its data pointer is still not null.
  static constexpr uint8_t kNoBytes = 0;
  data = found->content.empty() ? &kNoBytes : found->content.data();
  size = found->content.size();
  return true;
}

void ElfResourceFile::ReleaseResource(const uint8_t*) {}

}  // namespace XKT
