// Feeds arbitrary bytes to the module resource reader twice: as an image in
// memory, and as a file read with pread. Both must agree on the status and
// on every resource, and neither may read outside the bytes it was given.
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
  // An empty input is no ELF file either way; the file reader says so
  // before it looks at the bytes.
  Check(fromFile.GetStatus() == table.status);
  Check(fromFile.GetReason() == table.reason);
  const std::vector<UTF16String> types = fromFile.GetResourceTypes();
  for (const UTF16String& type : types) {
    const std::string narrow = kelpcore::utility::UTF16to8(type);
    const XKT::ElfResourceSection* first = nullptr;
    for (const XKT::ElfResourceSection& section : table.sections)
      if (section.type == narrow) {
        first = &section;
        break;
      }
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    // A type that is not valid UTF-8 does not come back through UTF-16.
    if (!first) continue;
    Check(fromFile.FindResource(type, bytes, length));
    Check(length == first->content.size());
    Check(std::equal(bytes, bytes + length, first->content.begin()));
  }
  return 0;
}
