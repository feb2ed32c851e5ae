// Builds small ELF images in memory for the resource reader's tests: any
// class and byte order, with the sections asked for, so that each test can
// then damage exactly one field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace phtest {

struct ElfSectionShape {
  std::string name;
  std::vector<uint8_t> content;
  uint32_t type = 1;  // SHT_PROGBITS
};

struct ElfImageShape {
  bool is64 = true;
  bool bigEndian = false;
  uint16_t machine = 62;  // x86-64
  std::vector<ElfSectionShape> sections;
};

// The image and where its parts lie. Layout: file header, section contents,
// the section-name table, then the section headers (null section first, the
// name table last).
struct ElfImage {
  std::vector<uint8_t> bytes;
  bool is64 = true;
  bool bigEndian = false;
  size_t sectionTableOffset = 0;
  size_t sectionHeaderSize = 0;
  size_t namesIndex = 0;  // index of the name table's header

  // Writes `value` over `width` bytes at `offset` in the image's byte order.
  void Put(size_t offset, uint64_t value, size_t width);
  // Offsets of header fields.
  size_t ShoffField() const { return is64 ? 40 : 32; }
  size_t ShentsizeField() const { return is64 ? 58 : 46; }
  size_t ShnumField() const { return is64 ? 60 : 48; }
  size_t ShstrndxField() const { return is64 ? 62 : 50; }
  size_t AddressWidth() const { return is64 ? 8 : 4; }
  // Offsets of the fields of section header `index`.
  size_t SectionHeader(size_t index) const { return sectionTableOffset + index * sectionHeaderSize; }
  size_t NameField(size_t index) const { return SectionHeader(index); }
  size_t TypeField(size_t index) const { return SectionHeader(index) + 4; }
  size_t OffsetField(size_t index) const { return SectionHeader(index) + (is64 ? 24 : 16); }
  size_t SizeField(size_t index) const { return SectionHeader(index) + (is64 ? 32 : 20); }
  size_t LinkField(size_t index) const { return SectionHeader(index) + (is64 ? 40 : 24); }
};

ElfImage BuildElfImage(const ElfImageShape& shape);

}  // namespace phtest
