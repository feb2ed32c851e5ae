// The walk of an ELF file's section table that finds its resource sections,
// shared by the reader of files and the reader of images in memory. It reads
// through a ByteSource, which answers for the source's end: a range that runs
// past it makes the file malformed. Every offset and size is checked for
// overflow before it is used, and no read asks for more than kMaxElfReadSize.
// Where resources lie is checked here only against a known size; otherwise
// the reader of the resource finds it out when it reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "XKT/ElfResources.h"

namespace XKT::elf {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The source's size when it is known without a read (an image in memory,
  // a file whose size was asked for anyway); then the scan also checks that
  // every resource lies inside it.
  virtual std::optional<uint64_t> KnownSize() const = 0;
  // The first `size` bytes, or all there are when the source is shorter.
  // Nullopt when they cannot be read; Problem() says why.
  virtual std::optional<std::span<const uint8_t>> ViewStart(size_t size, std::vector<uint8_t>& storage) = 0;
  // Says that [offset, offset + size) will be viewed next; a file reads it
  // (or as much of it as there is) in one go, so that the views inside it
  // cost no further read.
  virtual void Prefetch(uint64_t offset, size_t size) = 0;
  // The bytes of [offset, offset + size). The view lies in a prefetched
  // block or in `storage` and stays valid while both are untouched. Nullopt
  // when the range runs past the end of the source (EndedEarly()) or the
  // bytes cannot be read (Problem() says why).
  virtual std::optional<std::span<const uint8_t>> View(uint64_t offset, size_t size,
                                                       std::vector<uint8_t>& storage) = 0;
  virtual bool EndedEarly() const = 0;
  virtual std::string Problem() const = 0;
};

// One resource section: the text after ".rsrc." and where its bytes lie
// (offset + size does not overflow; size is at most kMaxElfReadSize).
struct ResourceEntry {
  std::string type;
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct ScanResult {
  ElfStatus status = ElfStatus::kNotElf;
  // Why the status is not kOk, in a few words; empty for kOk.
  std::string reason;
  // Every resource section that holds bytes, in section-table order.
  std::vector<ResourceEntry> resources;
};

ScanResult ScanResources(ByteSource& source);

// "truncated or malformed ELF file: <detail>" and its siblings.
std::string ReasonText(ElfStatus status, std::string_view detail);

// The reason of a resource whose section runs past the end of the file.
std::string ResourcePastTheEnd(std::string_view type);

}  // namespace XKT::elf
