// The resources of a module file, read from the file itself without loading
// or running it. The resource of type T is the whole content of the ELF
// section named ".rsrc." followed by T in UTF-8.
//
// The reader accepts 32- and 64-bit, little- and big-endian ELF files of any
// machine and any object type. Every offset and size in the file is checked
// (overflow included) before it is used: a file that is not ELF, is truncated
// or is malformed has no resources, and nothing is ever read past the end of
// the file or of a section. No section larger than kMaxElfReadSize is ever
// read: a file whose resource section, section table or section-name table
// is larger is malformed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "XKT/ResourceCollection.h"
#include "kelpcore/StringTypes.h"

namespace XKT {

// The largest single read, 16 MiB: far beyond any property list or translated
// resource (a few kilobytes), and little enough to read at once.
inline constexpr uint64_t kMaxElfReadSize = 16u * 1024 * 1024;

// What reading a file's section table found.
enum class ElfStatus {
  kOk,              // an ELF file whose section table reads; it may have no resources
  kNotFound,        // no file at the path
  kNotRegularFile,  // a folder, pipe or socket
  kUnreadable,      // the file exists but cannot be opened or read
  kNotElf,          // empty, or does not start with the ELF identification
  kMalformed,       // ELF identification, but the headers or sections do not fit the file
};

// A short English description of the status, e.g. "not an ELF file".
std::string_view DescribeElfStatus(ElfStatus status);

// One resource section: the text after ".rsrc." and the section's bytes, a
// view into the image that was parsed.
struct ElfResourceSection {
  std::string type;
  std::span<const uint8_t> content;
};

struct ElfResourceTable {
  ElfStatus status = ElfStatus::kNotElf;
  // Empty for kOk; otherwise the status's description and what is wrong,
  // e.g. "truncated or malformed ELF file: the resource section ...".
  std::string reason;
  // Empty unless status is kOk. In section-table order; when two sections
  // carry the same name, the first is the resource.
  std::vector<ElfResourceSection> sections;
};

// Parses a whole ELF image held in memory with the same walk that
// ElfResourceFile makes through a file. Never reads outside `image`. Unlike
// the file reader, which learns where a file ends from its reads, it checks
// every resource section against the image at once: one that runs past the
// end makes the image kMalformed.
ElfResourceTable ParseElfResources(std::span<const uint8_t> image);

// The resources of one file. The constructor opens the file and reads its
// file header and section table (with the section names); a resource's bytes
// are read only when it is asked for. Reads use pread and take the file as
// it is at each read: a range that runs past its end (a file cut short, also
// by another process meanwhile) makes the file kMalformed with a reason,
// never raises a signal. Opening never blocks: a folder, a pipe or a socket
// is kNotRegularFile; a device that reads like a file is read like one,
// within the same bounds. The file stays open while the object lives.
// Thread-safe.
class ElfResourceFile : public ResourceCollection {
 public:
  explicit ElfResourceFile(const UTF16String& path);
  ~ElfResourceFile() override;
  ElfResourceFile(const ElfResourceFile&) = delete;
  ElfResourceFile& operator=(const ElfResourceFile&) = delete;

  // kOk after the section table was read. A resource whose section runs
  // past the end of the file is found out when it is read: that read fails
  // and the status becomes kMalformed (kUnreadable for an I/O error).
  ElfStatus GetStatus() const;
  // Empty for kOk; otherwise the status's description and what is wrong,
  // e.g. "truncated or malformed ELF file: the section table lies past the
  // end of the file".
  std::string GetReason() const;
  // The types of the file's resources, in section-table order, without
  // repetitions.
  std::vector<UTF16String> GetResourceTypes() const;

  // Reads the resource of type `type` (the first section of that name) into
  // a block of its own. Nullopt when there is none or it cannot be read.
  std::optional<std::vector<uint8_t>> ReadResource(std::u16string_view type);

  // Reads the resource on the first request for its type; the bytes stay
  // valid until the object is destroyed, and ReleaseResource does not need
  // to be called.
  bool FindResource(std::u16string_view type, const uint8_t*& data, size_t& size) override;
  void ReleaseResource(const uint8_t* data) override;

 private:
  struct Resource {
    std::string type;  // UTF-8
    uint64_t offset;
    uint64_t size;
  };

  void SetProblem(ElfStatus status, std::string detail);
  void SetMalformed(std::string reason);

  int mFd = -1;
  mutable std::mutex mMutex;
  ElfStatus mStatus = ElfStatus::kNotElf;
  std::string mReason;
  std::vector<Resource> mResources;  // first of each type only
  ResourceCache mResourcesRead;
};

}  // namespace XKT
