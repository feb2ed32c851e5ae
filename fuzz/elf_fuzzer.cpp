// Feeds arbitrary bytes to the module resource reader twice: as an image in
// memory, and as a file read with pread. Both must agree on the status, the
// reason and every resource, and neither may read outside the bytes it was
// given.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "XKT/ElfResources.h"
#include "kelpcore/Text.h"

namespace {

// One in-memory file for every input, named through /proc.
class InputFile {
 public:
  InputFile() : mFd(memfd_create("elf-fuzz-input", MFD_CLOEXEC)) {
    if (mFd < 0) __builtin_trap();
    mPath = kelpcore::utility::UTF8to16("/proc/self/fd/" + std::to_string(mFd));
  }
  const UTF16String& Write(const uint8_t* data, size_t size) {
    if (ftruncate(mFd, 0) != 0) __builtin_trap();
    if (size && pwrite(mFd, data, size, 0) != static_cast<ssize_t>(size)) __builtin_trap();
    return mPath;
  }

 private:
  int mFd;
  UTF16String mPath;
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> image(data, size);
  const XKT::ElfResourceTable table = XKT::ParseElfResources(image);
  Check((table.status == XKT::ElfStatus::kOk) == table.reason.empty());
  Check(table.status == XKT::ElfStatus::kOk || table.sections.empty());
  uint32_t sum = 0;
  for (const XKT::ElfResourceSection& section : table.sections) {
    Check(section.content.size() <= XKT::kMaxElfReadSize);
    Check(section.content.empty() ||
          (section.content.data() >= data && section.content.data() + section.content.size() <= data + size));
    for (uint8_t byte : section.content) sum += byte;  // the sanitizer checks each read
  }
  Check(sum != 0xFFFFFFFFu);  // keeps the reads

  static InputFile file;
  XKT::ElfResourceFile fromFile(file.Write(data, size));
  if (fromFile.GetStatus() != XKT::ElfStatus::kOk) {
    Check(fromFile.GetStatus() == table.status);
    Check(fromFile.GetReason() == table.reason);
    return 0;
  }
  // The file reader finds a resource that runs past the end only when it
  // reads it; the image reader looks at every one at once.
  const bool resourcePastTheEnd =
      table.reason.starts_with("truncated or malformed ELF file: the resource section ");
  Check(table.status == XKT::ElfStatus::kOk || resourcePastTheEnd);
  for (const UTF16String& type : fromFile.GetResourceTypes()) {
    // A type that is not valid UTF-8 comes back with U+FFFD in it, and names
    // no resource then.
    if (type.find(u'\uFFFD') != UTF16String::npos) continue;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    const bool found = fromFile.FindResource(type, bytes, length);
    if (table.status != XKT::ElfStatus::kOk) {
      Check(found || fromFile.GetStatus() == XKT::ElfStatus::kMalformed);
      continue;
    }
    const std::string narrow = kelpcore::utility::UTF16to8(type);
    const XKT::ElfResourceSection* first = nullptr;
    for (const XKT::ElfResourceSection& section : table.sections)
      if (section.type == narrow) {
        first = &section;
        break;
      }
    if (!first) continue;
    Check(found);
    Check(length == first->content.size());
    Check(std::equal(bytes, bytes + length, first->content.begin()));
  }
  return 0;
}
