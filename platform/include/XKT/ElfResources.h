// The resources of a module file, read from the file itself without loading
// or running it. The resource of type T is the whole content of the ELF
// section named ".rsrc." followed by T in UTF-8.
//
// The reader accepts 32- and 64-bit, little- and big-endian ELF files of any
// machine and any object type. Every offset and size in the file is checked
// (overflow included) before it is used: a file that is not ELF, is truncated
// or is malformed has no resources, and nothing is ever read past the end of
// the file or of a section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "XKT/ResourceCollection.h"
#include "kelpcore/StringTypes.h"

namespace XKT {

// What reading a file's section table found.
enum class ElfStatus {
  kOk,              // an ELF file whose section table reads; it may have no resources
  kNotFound,        // no file at the path
  kNotRegularFile,  // a folder, device, pipe or socket
  kUnreadable,      // the file exists but cannot be opened or read
  kNotElf,          // empty, or does not start with the ELF identification
  kMalformed,       // ELF identification, but the headers or sections do not fit the file
};

// A short English description of the status, e.g. "not an ELF file".
std::string_view DescribeElfStatus(ElfStatus status);

// One resource section: the text after ".rsrc." and the section's bytes.
// Both are views into the image that was parsed.
struct ElfResourceSection {
  std::string_view type;
  std::span<const uint8_t> content;
};

struct ElfResourceTable {
  ElfStatus status = ElfStatus::kNotElf;
  // Empty unless status is kOk. In section-table order; when two sections
  // carry the same name, the first is the resource.
  std::vector<ElfResourceSection> sections;
};

// Parses a whole ELF image held in memory. Never reads outside `image`.
ElfResourceTable ParseElfResources(std::span<const uint8_t> image);

// The resources of one file, read once when the object is made: the section
// table is parsed from a read-only mapping of the file and the resource
// sections are copied out, so the object keeps no file open. Only regular
// files are opened (never a pipe or a device). As with any mapped file, the
// file must not be cut short by another process during the construction.
// Thread-safe: after construction the object is only read.
class ElfResourceFile : public ResourceCollection {
 public:
  explicit ElfResourceFile(const UTF16String& path);
  ElfResourceFile(const ElfResourceFile&) = delete;
  ElfResourceFile& operator=(const ElfResourceFile&) = delete;

  ElfStatus GetStatus() const { return mStatus; }
  // The types of the file's resources, in section-table order, without
  // repetitions.
  std::vector<UTF16String> GetResourceTypes() const;

  // The bytes stay valid until the object is destroyed; ReleaseResource
  // does not need to be called, and releasing does not invalidate them
  // early.
  bool FindResource(std::u16string_view type, const uint8_t*& data, size_t& size) override;
  void ReleaseResource(const uint8_t* data) override;

 private:
  struct Resource {
    std::string type;  // UTF-8
    std::vector<uint8_t> content;
  };

  ElfStatus mStatus = ElfStatus::kNotElf;
  std::vector<Resource> mResources;
};

}  // namespace XKT
