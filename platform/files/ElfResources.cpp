// The ELF section table walk behind both resource readers. Every offset and
// size is checked against the source before it is read, with overflow-safe
// arithmetic, so a hostile file cannot make it read outside the source, and
// no single read is larger than kMaxElfReadSize.
#include <algorithm>
#include <string>

#include "ElfSectionScan.h"
#include "XKT/ElfResources.h"

namespace XKT {
namespace elf {
namespace {

constexpr std::string_view kResourcePrefix = ".rsrc.";

// The identification bytes.
constexpr uint8_t kMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr size_t kIdentSize = 16;
constexpr size_t kClassIndex = 4;
constexpr size_t kDataIndex = 5;
constexpr size_t kVersionIndex = 6;
constexpr uint8_t kClass32 = 1;
constexpr uint8_t kClass64 = 2;
constexpr uint8_t kDataLittleEndian = 1;
constexpr uint8_t kDataBigEndian = 2;
constexpr uint8_t kCurrentVersion = 1;

// Special section indexes and types.
constexpr uint64_t kNoSection = 0;           // SHN_UNDEF
constexpr uint64_t kExtendedIndex = 0xFFFF;  // SHN_XINDEX: the index is in section 0
constexpr uint32_t kNoBits = 8;              // SHT_NOBITS: no bytes in the file

// Linkers put the section-name table just before the section headers at the
// end of the file; reading this much before the headers with them usually
// spares a read of its own.
constexpr uint64_t kNamesLookBehind = 1024;

// Where the fields lie in the file header and a section header of each class.
struct Layout {
  size_t headerSize;
  size_t shoff, shoffWidth;
  size_t shentsize, shnum, shstrndx;  // 2 bytes each
  size_t sectionHeaderSize;
  size_t shName, shType;                  // 4 bytes each
  size_t shOffset, shSize, addressWidth;  // 4 or 8 bytes
  size_t shLink;                          // 4 bytes
};

constexpr Layout kLayout32 = {52, 32, 4, 46, 48, 50, 40, 0, 4, 16, 20, 4, 24};
constexpr Layout kLayout64 = {64, 40, 8, 58, 60, 62, 64, 0, 4, 24, 32, 8, 40};

// True when [offset, offset + size) lies inside a block of `total` bytes. No
// bytes lie inside any block: a file read with pread cannot tell where an
// empty range starts, so neither reader asks.
bool Fits(uint64_t offset, uint64_t size, uint64_t total) {
  return size == 0 || (offset <= total && size <= total - offset);
}

// The bytes of a range that Fits.
std::span<const uint8_t> Part(std::span<const uint8_t> image, uint64_t offset, uint64_t size) {
  if (size == 0) return image.first(0);  // empty, but still a part of the image
  return image.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
}

bool Wraps(uint64_t offset, uint64_t size) { return size > UINT64_MAX - offset; }

// Reads fields in the file's byte order from a block already read; the
// caller has checked that every field lies inside it.
class FieldReader {
 public:
  FieldReader(const Layout& layout, bool bigEndian) : mLayout(layout), mBigEndian(bigEndian) {}
  const Layout& layout() const { return mLayout; }

  uint64_t Get(std::span<const uint8_t> block, size_t offset, size_t width) const {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | block[offset + (mBigEndian ? i : width - 1 - i)];
    return value;
  }

  // Fields of the section header that starts at `at` in `block`.
  uint32_t Name(std::span<const uint8_t> block, size_t at) const {
    return static_cast<uint32_t>(Get(block, at + mLayout.shName, 4));
  }
  uint32_t Type(std::span<const uint8_t> block, size_t at) const {
    return static_cast<uint32_t>(Get(block, at + mLayout.shType, 4));
  }
  uint64_t Offset(std::span<const uint8_t> block, size_t at) const {
    return Get(block, at + mLayout.shOffset, mLayout.addressWidth);
  }
  uint64_t Size(std::span<const uint8_t> block, size_t at) const {
    return Get(block, at + mLayout.shSize, mLayout.addressWidth);
  }
  uint32_t Link(std::span<const uint8_t> block, size_t at) const {
    return static_cast<uint32_t>(Get(block, at + mLayout.shLink, 4));
  }

 private:
  const Layout& mLayout;
  bool mBigEndian;
};

ScanResult Failed(ElfStatus status, std::string detail) { return {status, ReasonText(status, detail), {}}; }
ScanResult Malformed(std::string detail) { return Failed(ElfStatus::kMalformed, std::move(detail)); }

// A read that failed: past the end of the file (malformed), or unreadable.
ScanResult ReadFailed(const ByteSource& source, const std::string& what) {
  if (source.EndedEarly()) return Malformed(what + " lies past the end of the file");
  return Failed(ElfStatus::kUnreadable, source.Problem());
}

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

std::string TooLarge(const std::string& what, uint64_t size) {
  return what + " holds " + std::to_string(size) + " bytes, more than the " + std::to_string(kMaxElfReadSize) +
         " a module's section may hold";
}

// The zero-terminated name at `offset` in the names section; nullopt when it
// starts or runs past the section.
std::optional<std::string_view> NameAt(std::span<const uint8_t> names, uint32_t offset) {
  if (offset >= names.size()) return std::nullopt;
  auto begin = names.begin() + offset;
  auto end = std::find(begin, names.end(), uint8_t{0});
  if (end == names.end()) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(&*begin), static_cast<size_t>(end - begin));
}

// Where the section table lies, after extended numbering is resolved.
struct SectionTable {
  uint64_t offset = 0;
  uint64_t entrySize = 0;
  uint64_t count = 0;
  uint64_t namesIndex = kNoSection;
};

constexpr const char* kSectionTable = "the section table";

class Scanner {
 public:
  Scanner(ByteSource& source, const FieldReader& fields) : mSource(source), mFields(fields) {}

  ScanResult Run(std::span<const uint8_t> fileHeader) {
    const Layout& layout = mFields.layout();
    SectionTable table;
    table.offset = mFields.Get(fileHeader, layout.shoff, layout.shoffWidth);
    table.entrySize = mFields.Get(fileHeader, layout.shentsize, 2);
    table.count = mFields.Get(fileHeader, layout.shnum, 2);
    table.namesIndex = mFields.Get(fileHeader, layout.shstrndx, 2);
    if (table.offset == 0) return {ElfStatus::kOk, {}, {}};  // no section table at all
    if (table.entrySize < layout.sectionHeaderSize)
      return Malformed("section headers of " + std::to_string(table.entrySize) + " bytes are too small");
    if (table.count == 0 || table.namesIndex == kExtendedIndex) {
      // Extended numbering: the real values live in section 0.
      std::optional<std::span<const uint8_t>> first = mSource.View(table.offset, layout.sectionHeaderSize, mStorage);
      if (!first) return ReadFailed(mSource, kSectionTable);
      if (table.count == 0) table.count = mFields.Size(*first, 0);
      if (table.namesIndex == kExtendedIndex) table.namesIndex = mFields.Link(*first, 0);
    }
    if (table.count == 0) return {ElfStatus::kOk, {}, {}};
    if (table.count > kMaxElfReadSize / table.entrySize)
      return Malformed(TooLarge(kSectionTable, table.count > UINT64_MAX / table.entrySize
                                                   ? UINT64_MAX
                                                   : table.count * table.entrySize));
    if (Wraps(table.offset, table.count * table.entrySize))
      return Malformed(std::string(kSectionTable) + " lies past the end of the file");
    if (table.namesIndex != kNoSection && table.namesIndex >= table.count)
      return Malformed("the section-name table's index lies past the section table");
    return ReadResources(table);
  }

 private:
  ScanResult ReadResources(const SectionTable& table) {
    const size_t tableSize = static_cast<size_t>(table.count * table.entrySize);
    const uint64_t lookBehind = table.namesIndex == kNoSection ? 0 : std::min(table.offset, kNamesLookBehind);
    mSource.Prefetch(table.offset - lookBehind, static_cast<size_t>(lookBehind) + tableSize);
    std::optional<std::span<const uint8_t>> headers = mSource.View(table.offset, tableSize, mStorage);
    if (!headers) return ReadFailed(mSource, kSectionTable);
    if (table.namesIndex == kNoSection) return {ElfStatus::kOk, {}, {}};
    auto at = [&](uint64_t index) { return static_cast<size_t>(index * table.entrySize); };

    const size_t namesAt = at(table.namesIndex);
    if (mFields.Type(*headers, namesAt) == kNoBits)
      return Malformed("the section-name table holds no bytes in the file");
    const uint64_t namesOffset = mFields.Offset(*headers, namesAt);
    const uint64_t namesSize = mFields.Size(*headers, namesAt);
    if (namesSize > kMaxElfReadSize) return Malformed(TooLarge("the section-name table", namesSize));
    if (Wraps(namesOffset, namesSize)) return Malformed("the section-name table lies past the end of the file");
    std::vector<uint8_t> namesStorage;
    std::optional<std::span<const uint8_t>> names =
        mSource.View(namesOffset, static_cast<size_t>(namesSize), namesStorage);
    if (!names) return ReadFailed(mSource, "the section-name table");

    ScanResult result{ElfStatus::kOk, {}, {}};
    const std::optional<uint64_t> fileSize = mSource.KnownSize();
    std::string pastTheEnd;  // the reason of the first resource past the end
    // Section 0 is the null section (or holds the extended numbering).
    for (uint64_t index = 1; index < table.count; ++index) {
      const size_t header = at(index);
      std::optional<std::string_view> name = NameAt(*names, mFields.Name(*headers, header));
      if (!name)
        return Malformed("the name of section " + std::to_string(index) + " lies outside the section-name table");
      if (!name->starts_with(kResourcePrefix) || name->size() == kResourcePrefix.size()) continue;
      if (mFields.Type(*headers, header) == kNoBits) continue;  // holds no bytes in the file
      const uint64_t offset = mFields.Offset(*headers, header);
      const uint64_t size = mFields.Size(*headers, header);
      if (size > kMaxElfReadSize) return Malformed(TooLarge("the resource section " + Quoted(*name), size));
      const std::string_view type = name->substr(kResourcePrefix.size());
      if (Wraps(offset, size)) return {ElfStatus::kMalformed, ResourcePastTheEnd(type), {}};
      // Told only after the whole table read, as a reader that learns the
      // end from its reads would tell it.
      if (fileSize && !Fits(offset, size, *fileSize) && pastTheEnd.empty()) pastTheEnd = ResourcePastTheEnd(type);
      result.resources.push_back({std::string(type), offset, size});
    }
    if (!pastTheEnd.empty()) return {ElfStatus::kMalformed, std::move(pastTheEnd), {}};
    return result;
  }

  ByteSource& mSource;
  const FieldReader& mFields;
  std::vector<uint8_t> mStorage;
};

// An image held in memory: views are parts of it, nothing is copied.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> image) : mImage(image) {}
  std::optional<uint64_t> KnownSize() const override { return mImage.size(); }
  std::optional<std::span<const uint8_t>> ViewStart(size_t size, std::vector<uint8_t>&) override {
    return mImage.first(std::min(size, mImage.size()));
  }
  void Prefetch(uint64_t, size_t) override {}
  std::optional<std::span<const uint8_t>> View(uint64_t offset, size_t size, std::vector<uint8_t>&) override {
    if (!Fits(offset, size, mImage.size())) return std::nullopt;
    return Part(mImage, offset, size);
  }
  bool EndedEarly() const override { return true; }
  std::string Problem() const override { return {}; }

 private:
  std::span<const uint8_t> mImage;
};

}  // namespace

std::string ReasonText(ElfStatus status, std::string_view detail) {
  std::string text(DescribeElfStatus(status));
  if (!detail.empty()) text.append(": ").append(detail);
  return text;
}

std::string ResourcePastTheEnd(std::string_view type) {
  return ReasonText(ElfStatus::kMalformed,
                    "the resource section " + Quoted(std::string(kResourcePrefix) + std::string(type)) +
                        " lies past the end of the file");
}

ScanResult ScanResources(ByteSource& source) {
  std::vector<uint8_t> storage;
  std::optional<std::span<const uint8_t>> start = source.ViewStart(kLayout64.headerSize, storage);
  if (!start) return Failed(ElfStatus::kUnreadable, source.Problem());
  const std::span<const uint8_t> header = *start;
  if (header.size() < sizeof(kMagic) || !std::equal(std::begin(kMagic), std::end(kMagic), header.begin()))
    return Failed(ElfStatus::kNotElf, {});
  if (header.size() < kIdentSize) return Malformed("the file ends inside the ELF identification");
  if (header[kVersionIndex] != kCurrentVersion)
    return Malformed("unknown ELF version " + std::to_string(header[kVersionIndex]));
  const uint8_t elfClass = header[kClassIndex];
  const uint8_t data = header[kDataIndex];
  if (elfClass != kClass32 && elfClass != kClass64) return Malformed("unknown ELF class " + std::to_string(elfClass));
  if (data != kDataLittleEndian && data != kDataBigEndian)
    return Malformed("unknown ELF byte order " + std::to_string(data));
  const Layout& layout = elfClass == kClass64 ? kLayout64 : kLayout32;
  if (header.size() < layout.headerSize) return Malformed("the file ends inside the ELF file header");
  const FieldReader fields(layout, data == kDataBigEndian);
  return Scanner(source, fields).Run(header);
}

}  // namespace elf

std::string_view DescribeElfStatus(ElfStatus status) {
  switch (status) {
    case ElfStatus::kOk:
      return "an ELF file";
    case ElfStatus::kNotFound:
      return "no such file";
    case ElfStatus::kNotRegularFile:
      return "not a regular file";
    case ElfStatus::kUnreadable:
      return "cannot be read";
    case ElfStatus::kNotElf:
      return "not a module (not an ELF file)";
    case ElfStatus::kMalformed:
      return "truncated or malformed ELF file";
  }
  return "unknown status";
}

ElfResourceTable ParseElfResources(std::span<const uint8_t> image) {
  elf::MemorySource source(image);
  elf::ScanResult scan = elf::ScanResources(source);
  ElfResourceTable table;
  table.status = scan.status;
  table.reason = std::move(scan.reason);
  table.sections.reserve(scan.resources.size());
  for (elf::ResourceEntry& entry : scan.resources)
    table.sections.push_back({std::move(entry.type), elf::Part(image, entry.offset, entry.size)});
  return table;
}

}  // namespace XKT
