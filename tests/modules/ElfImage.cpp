/*
 * Lays out an ELF image front to back in a growing byte vector, noting each offset as it goes, and
 * fills in the headers once the offsets are known. Every multi-byte field goes through Put, so
 * class and byte order are handled in one place. The returned image keeps its own layout, which
 * lets a test find a field again and overwrite it.
 */
#include "ElfImage.h"

#include <algorithm>
#include <iterator>

namespace phtest {

// Writes the lowest byte first and picks its place by byte order. For 0x0102 in two bytes at
// offset 10, little-endian puts 02 at 10, and big-endian puts it at 10 + 2 - 1 - 0 = 11. A
// position outside the image throws through at().
void ElfImage::Put(size_t offset, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    const size_t at = offset + (bigEndian ? width - 1 - i : i);
    bytes.at(at) = static_cast<uint8_t>(value >> (8 * i));
  }
}

ElfImage BuildElfImage(const ElfImageShape& shape) {
  ElfImage image;
  image.is64 = shape.is64;
  image.bigEndian = shape.bigEndian;
  image.sectionHeaderSize = shape.is64 ? 64 : 40;
  const size_t headerSize = shape.is64 ? 64 : 52;
  image.bytes.assign(headerSize, 0);
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', uint8_t(shape.is64 ? 2 : 1),
                           uint8_t(shape.bigEndian ? 2 : 1), 1};
  std::copy(std::begin(ident), std::end(ident), image.bytes.begin());

  // Contents, then the name table.
  std::vector<size_t> offsets;
  // Starts with a NUL so that name offset 0, which the null section uses, is the empty name.
  std::string names(1, '\0');
  std::vector<size_t> nameOffsets;
  for (const ElfSectionShape& section : shape.sections) {
    offsets.push_back(image.bytes.size());
    image.bytes.insert(image.bytes.end(), section.content.begin(), section.content.end());
    nameOffsets.push_back(names.size());
    names += section.name;
    names += '\0';
  }
  // Taken before the append, because the table also holds its own name.
  const size_t namesNameOffset = names.size();
  names += ".shstrtab";
  names += '\0';
  const size_t namesOffset = image.bytes.size();
  image.bytes.insert(image.bytes.end(), names.begin(), names.end());
  while (image.bytes.size() % 8) image.bytes.push_back(0);

  image.sectionTableOffset = image.bytes.size();
  // Two more than the sections asked for: the null section and the name table.
  const size_t count = shape.sections.size() + 2;
  image.namesIndex = count - 1;
  // Zero-filled, so header 0 is already a valid null section and needs no write.
  image.bytes.resize(image.bytes.size() + count * image.sectionHeaderSize, 0);

  image.Put(16, 3, 2);  // ET_DYN
  image.Put(18, shape.machine, 2);
  image.Put(20, 1, 4);
  image.Put(image.ShoffField(), image.sectionTableOffset, image.AddressWidth());
  image.Put(shape.is64 ? 52 : 40, headerSize, 2);
  image.Put(image.ShentsizeField(), image.sectionHeaderSize, 2);
  image.Put(image.ShnumField(), count, 2);
  image.Put(image.ShstrndxField(), image.namesIndex, 2);

  auto writeHeader = [&](size_t index, size_t name, uint32_t type, size_t offset, size_t size) {
    image.Put(image.NameField(index), name, 4);
    image.Put(image.TypeField(index), type, 4);
    image.Put(image.OffsetField(index), offset, image.AddressWidth());
    image.Put(image.SizeField(index), size, image.AddressWidth());
  };
  // Section i of the shape gets header i + 1, after the null section.
  for (size_t i = 0; i < shape.sections.size(); ++i)
    writeHeader(i + 1, nameOffsets[i], shape.sections[i].type, offsets[i], shape.sections[i].content.size());
  writeHeader(image.namesIndex, namesNameOffset, 3 /* SHT_STRTAB */, namesOffset, names.size());
  return image;
}

}  // namespace phtest
