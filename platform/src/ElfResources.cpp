// The ELF section table walk behind ElfResourceFile. It works on an image in
// memory and checks every offset and size against the image before it reads,
// with overflow-safe arithmetic, so a hostile file cannot make it read
// outside the image.
#include "XKT/ElfResources.h"

#include <algorithm>
#include <optional>

namespace XKT {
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
constexpr uint64_t kNoSection = 0;          // SHN_UNDEF
constexpr uint64_t kExtendedIndex = 0xFFFF; // SHN_XINDEX: the index is in section 0
constexpr uint32_t kNoBits = 8;             // SHT_NOBITS: no bytes in the file

// Where the fields lie in the file header and a section header of each class.
struct Layout {
  size_t headerSize;
  size_t shoff, shoffWidth;
  size_t shentsize, shnum, shstrndx;  // 2 bytes each
  size_t sectionHeaderSize;
  size_t shName, shType;                       // 4 bytes each
  size_t shOffset, shSize, addressWidth;       // 4 or 8 bytes
  size_t shLink;                               // 4 bytes
};

constexpr Layout kLayout32 = {52, 32, 4, 46, 48, 50, 40, 0, 4, 16, 20, 4, 24};
constexpr Layout kLayout64 = {64, 40, 8, 58, 60, 62, 64, 0, 4, 24, 32, 8, 40};

// True when [offset, offset + size) lies inside a block of `total` bytes.
bool Fits(uint64_t offset, uint64_t size, uint64_t total) {
  return offset <= total && size <= total - offset;
}

struct SectionHeader {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

// Bounds-checked reads in the file's byte order.
class ImageReader {
 public:
  ImageReader(std::span<const uint8_t> image, const Layout& layout, bool bigEndian)
      : mImage(image), mLayout(layout), mBigEndian(bigEndian) {}

  const Layout& layout() const { return mLayout; }
  std::span<const uint8_t> image() const { return mImage; }

  std::optional<uint64_t> Read(uint64_t offset, size_t width) const {
    if (!Fits(offset, width, mImage.size())) return std::nullopt;
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      const size_t at = static_cast<size_t>(offset) + (mBigEndian ? i : width - 1 - i);
      value = (value << 8) | mImage[at];
    }
    return value;
  }

  std::optional<SectionHeader> ReadSection(uint64_t at) const {
    if (!Fits(at, mLayout.sectionHeaderSize, mImage.size())) return std::nullopt;
    SectionHeader header;
    header.name = static_cast<uint32_t>(*Read(at + mLayout.shName, 4));
    header.type = static_cast<uint32_t>(*Read(at + mLayout.shType, 4));
    header.offset = *Read(at + mLayout.shOffset, mLayout.addressWidth);
    header.size = *Read(at + mLayout.shSize, mLayout.addressWidth);
    header.link = static_cast<uint32_t>(*Read(at + mLayout.shLink, 4));
    return header;
  }

 private:
  std::span<const uint8_t> mImage;
  const Layout& mLayout;
  bool mBigEndian;
};

// Where the section table lies, after extended numbering is resolved.
struct SectionTable {
  uint64_t offset = 0;
  uint64_t entrySize = 0;
  uint64_t count = 0;
  uint64_t namesIndex = kNoSection;
};

std::optional<SectionTable> ReadSectionTable(const ImageReader& reader) {
  const Layout& layout = reader.layout();
  SectionTable table;
  table.offset = *reader.Read(layout.shoff, layout.shoffWidth);
  table.entrySize = *reader.Read(layout.shentsize, 2);
  table.count = *reader.Read(layout.shnum, 2);
  table.namesIndex = *reader.Read(layout.shstrndx, 2);
  if (table.offset == 0) {  // no section table at all
    table.count = 0;
    return table;
  }
  if (table.entrySize < layout.sectionHeaderSize) return std::nullopt;
  if (table.count == 0 || table.namesIndex == kExtendedIndex) {
    // Extended numbering: the real values live in section 0.
    std::optional<SectionHeader> first = reader.ReadSection(table.offset);
    if (!first) return std::nullopt;
    if (table.count == 0) table.count = first->size;
    if (table.namesIndex == kExtendedIndex) table.namesIndex = first->link;
  }
  const uint64_t available = reader.image().size();
  if (table.offset > available || table.count > (available - table.offset) / table.entrySize)
    return std::nullopt;
  if (table.count == 0) return table;
  if (table.namesIndex != kNoSection && table.namesIndex >= table.count) return std::nullopt;
  return table;
}

std::span<const uint8_t> ContentOf(const ImageReader& reader, const SectionHeader& header) {
  return reader.image().subspan(static_cast<size_t>(header.offset),
                                static_cast<size_t>(header.size));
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

ElfResourceTable Malformed() { return {ElfStatus::kMalformed, {}}; }

ElfResourceTable ReadResources(const ImageReader& reader) {
  std::optional<SectionTable> table = ReadSectionTable(reader);
  if (!table) return Malformed();
  ElfResourceTable result{ElfStatus::kOk, {}};
  if (table->count == 0 || table->namesIndex == kNoSection) return result;

  auto headerAt = [&](uint64_t index) {
    return reader.ReadSection(table->offset + index * table->entrySize);
  };
  std::optional<SectionHeader> namesHeader = headerAt(table->namesIndex);
  if (!namesHeader || namesHeader->type == kNoBits ||
      !Fits(namesHeader->offset, namesHeader->size, reader.image().size()))
    return Malformed();
  const std::span<const uint8_t> names = ContentOf(reader, *namesHeader);

  // Section 0 is the null section (or holds the extended numbering).
  for (uint64_t index = 1; index < table->count; ++index) {
    std::optional<SectionHeader> header = headerAt(index);
    if (!header) return Malformed();
    std::optional<std::string_view> name = NameAt(names, header->name);
    if (!name) return Malformed();
    if (!name->starts_with(kResourcePrefix) || name->size() == kResourcePrefix.size()) continue;
    if (header->type == kNoBits) continue;  // holds no bytes in the file
    if (!Fits(header->offset, header->size, reader.image().size())) return Malformed();
    result.sections.push_back({name->substr(kResourcePrefix.size()), ContentOf(reader, *header)});
  }
  return result;
}

}  // namespace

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
  if (image.size() < sizeof(kMagic) || !std::equal(std::begin(kMagic), std::end(kMagic), image.begin()))
    return {ElfStatus::kNotElf, {}};
  if (image.size() < kIdentSize || image[kVersionIndex] != kCurrentVersion) return Malformed();

  const uint8_t elfClass = image[kClassIndex];
  const uint8_t data = image[kDataIndex];
  if ((elfClass != kClass32 && elfClass != kClass64) ||
      (data != kDataLittleEndian && data != kDataBigEndian))
    return Malformed();
  const Layout& layout = elfClass == kClass64 ? kLayout64 : kLayout32;
  if (image.size() < layout.headerSize) return Malformed();
  return ReadResources(ImageReader(image, layout, data == kDataBigEndian));
}

}  // namespace XKT
