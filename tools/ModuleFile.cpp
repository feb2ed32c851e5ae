/*
 * Opens one plug-in file, lets the section scan list its resources, and reads a resource's bytes
 * when they are first asked for. The constructor checks the file with fstat, builds the
 * ModuleHeaders on the descriptor and gives the scan a FileSource, an adapter that serves its
 * requests from those headers. The scan's status becomes the file's; failures to open the file or
 * to read a resource go through Fail. FindResource goes through the mRead cache to the offset and
 * size recorded by the scan.
 */
#include "ModuleFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ElfSectionScan.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

// The open file as the section scan's source. What it prefetches (the
// section table with the names) the headers keep, so the symbol lookup later
// reads the table from memory.
class FileSource : public XKT::elf::ByteSource {
 public:
  FileSource(ModuleHeaders& headers, uint64_t size) : mHeaders(headers), mSize(size) {}
  std::optional<uint64_t> KnownSize() const override { return mSize; }
  std::optional<std::span<const uint8_t>> ViewStart(size_t size, std::vector<uint8_t>& storage) override {
    return View(0, static_cast<size_t>(std::min<uint64_t>(size, mSize)), storage);
  }
  // A failed read is dropped here, because View reads for itself whatever was not kept.
  void Prefetch(uint64_t offset, size_t size) override {
    if (offset > mSize) return;
    size = static_cast<size_t>(std::min<uint64_t>(size, mSize - offset));
    if (mHeaders.Kept(offset, size)) return;
    mHeaders.ReadAndKeep(offset, size);
  }
  std::optional<std::span<const uint8_t>> View(uint64_t offset, size_t size,
                                               std::vector<uint8_t>& storage) override {
    // The offset is tested first so that the subtraction cannot wrap: in a file of 100 bytes, 20
    // bytes at 90 exceed the 10 left. A read that fails inside the file leaves the flag false,
    // which keeps the two causes apart for the scan.
    mEndedEarly = size != 0 && (offset > mSize || size > mSize - offset);
    if (mEndedEarly) return std::nullopt;
    if (size == 0) return std::span<const uint8_t>();
    if (std::optional<std::span<const uint8_t>> kept = mHeaders.Kept(offset, size)) return kept;
    storage.resize(size);
    if (!mHeaders.ReadAt(offset, storage.data(), size)) return std::nullopt;
    return std::span<const uint8_t>(storage);
  }
  bool EndedEarly() const override { return mEndedEarly; }
  std::string Problem() const override { return "the file got shorter while it was read"; }

 private:
  ModuleHeaders& mHeaders;
  uint64_t mSize;
  bool mEndedEarly = false;
};

}  // namespace

ModuleFile::ModuleFile(const std::string& path, ReadAhead readAhead) {
  if (path.empty()) {
    Fail(XKT::ElfStatus::kNotFound, "");
    return;
  }
  // Non-blocking, so that opening a pipe or a device never waits.
  mFd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (mFd < 0) {
    // ENOTDIR means that a part of the path before the last is not a folder, so the file is
    // missing just as with ENOENT.
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    Fail(missing ? XKT::ElfStatus::kNotFound : XKT::ElfStatus::kUnreadable, missing ? "" : std::strerror(errno));
    return;
  }
  struct stat info;
  if (fstat(mFd, &info) != 0) {
    Fail(XKT::ElfStatus::kUnreadable, std::strerror(errno));
  } else if (!S_ISREG(info.st_mode)) {
    // Tested before the size, since a pipe reports size 0 and would otherwise pass for a file that
    // is not ELF.
    Fail(XKT::ElfStatus::kNotRegularFile, "");
  } else if (info.st_size <= 0) {
    Fail(XKT::ElfStatus::kNotElf, "");
  } else {
    mHeaders = std::make_unique<ModuleHeaders>(mFd, static_cast<uint64_t>(info.st_size), readAhead);
    FileSource source(*mHeaders, static_cast<uint64_t>(info.st_size));
    XKT::elf::ScanResult scan = XKT::elf::ScanResources(source);
    mStatus = scan.status;
    mReason = std::move(scan.reason);
    for (XKT::elf::ResourceEntry& entry : scan.resources) {
      // A type that is already listed is skipped, so the earliest entry in scan order is the one
      // FindResource reads.
      auto sameType = [&](const Resource& known) { return known.type == entry.type; };
      if (std::none_of(mResources.begin(), mResources.end(), sameType))
        mResources.push_back({std::move(entry.type), entry.offset, entry.size});
    }
  }
  if (!mHeaders) mHeaders = std::make_unique<ModuleHeaders>(-1, 0);
}

ModuleFile::~ModuleFile() {
  if (mFd >= 0) close(mFd);
}

void ModuleFile::Fail(XKT::ElfStatus status, const std::string& detail) {
  mStatus = status;
  mReason = XKT::elf::ReasonText(status, detail);
  mResources.clear();
}

bool ModuleFile::FindResource(std::u16string_view type, const uint8_t*& data, size_t& size) {
  return mRead.Find(
      type,
      [&]() -> std::optional<std::vector<uint8_t>> {
        const std::string wanted = kelpcore::utility::UTF16to8(type);
        auto found = std::find_if(mResources.begin(), mResources.end(),
                                  [&](const Resource& resource) { return resource.type == wanted; });
        if (found == mResources.end()) return std::nullopt;
        std::vector<uint8_t> bytes(static_cast<size_t>(found->size));
        if (!mHeaders->ReadAt(found->offset, bytes.data(), bytes.size())) {
          // Fail clears mResources, so `found` must not be used after it, and the lookup above
          // finds nothing from then on.
          Fail(XKT::ElfStatus::kUnreadable, "the file got shorter while it was read");
          return std::nullopt;
        }
        return bytes;
      },
      data, size);
}

}  // namespace plugharbor_tool
