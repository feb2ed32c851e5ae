// The walk of an ELF file's section table that finds its resource sections,
// shared by the reader of files and the reader of images in memory. It reads
// through a ByteSource and checks every offset and size (overflow included)
// against the source's size before it asks for the bytes, and never asks for
// more than kMaxElfReadSize at once.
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
  // The number of bytes the source holds (for a file: its size when opened).
  virtual uint64_t Size() const = 0;
  // Says that [offset, offset + size) will be viewed next; a file reads it
  // in one go so that the views inside it cost no further read.
  virtual void Prefetch(uint64_t offset, uint64_t size) = 0;
  // The bytes of [offset, offset + size), a range the caller has checked
  // lies within Size(). The view lies in a prefetched block or in `storage`
  // and stays valid while both are untouched. Nullopt when the bytes could
  // not be read (a file that got shorter, an I/O error); Problem() says why.
  virtual std::optional<std::span<const uint8_t>> View(uint64_t offset, size_t size,
                                                       std::vector<uint8_t>& storage) = 0;
  virtual std::string Problem() const = 0;
};

// One resource section: the text after ".rsrc." and where its bytes lie.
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

}  // namespace XKT::elf
