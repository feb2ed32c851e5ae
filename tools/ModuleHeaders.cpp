/*
 * Decodes an ELF file's header, section table and dynamic symbols from raw bytes, in either class
 * and byte order, so that another machine's file can be described too. The constructor reads the
 * start of the file, checks it and records where the section table lies; the later queries build
 * on that record. Fields are located by a Layout and turned into numbers by Number, which needs
 * the byte order set first. FindExport goes from the section table to the symbol table and its
 * linked string table, using bytes already in mKept where it can and pread otherwise.
 */
#include "ModuleHeaders.h"

#include <elf.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "ElfOwnMachine.h"

namespace plugharbor_tool {
namespace {

// This build's ELF class, byte order and machine.
using XKT::elf::kOwnByteOrder;
using XKT::elf::kOwnClass;
using XKT::elf::kOwnMachine;

// The first read of a file takes this much from its start.
constexpr uint64_t kHeaderReadSize = 64;
constexpr uint64_t kSymbolsReadSize = 4096;

// Dynamic symbol and string tables larger than this are not read.
constexpr uint64_t kMaxTableSize = uint64_t{64} << 20;

// Where the fields lie in each class.
struct Layout {
  // Offsets count from the start of the file header, section header or symbol they belong to.
  // shentsize is the offset of a field too, not a size; the Width members are byte counts.
  size_t headerSize, shoff, shoffWidth, shentsize, shnum;
  size_t sectionHeaderSize, shType, shOffset, shSize, shLink, addressWidth;
  size_t symbolSize, stInfo, stOther, stShndx;
};
// The values are positional and must follow the order of the members. A 32-bit symbol has its
// info, other and section index at 12, 13 and 14, a 64-bit one at 4, 5 and 6.
constexpr Layout kLayout32 = {52, 32, 4, 46, 48, 40, 4, 16, 20, 24, 4, 16, 12, 13, 14};
constexpr Layout kLayout64 = {64, 40, 8, 58, 60, 64, 4, 24, 32, 40, 8, 24, 4, 5, 6};

// Subtracts instead of adding, so a huge offset or size cannot wrap around. With total 100, offset
// 90 and size 20 fail because 20 > 10; an empty range at 100 fits.
bool Fits(uint64_t offset, uint64_t size, uint64_t total) {
  return offset <= total && size <= total - offset;
}

struct Section {
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

}  // namespace

ModuleHeaders::ModuleHeaders(int fd, uint64_t fileSize, ReadAhead readAhead) : mFd(fd), mFileSize(fileSize) {
  // One read for the header of either class and, when asked, what usually
  // follows it in a small shared object: the dynamic symbols and their names.
  const uint64_t wanted = readAhead == ReadAhead::kHeaderAndSymbols ? kSymbolsReadSize : kHeaderReadSize;
  const size_t startSize = static_cast<size_t>(std::min<uint64_t>(wanted, mFileSize));
  mKept.reserve(2);  // the start, then the section table with its names
  // An early return here or below leaves mIsElf false, which makes IsLoadableHere and FindExport
  // answer without looking at the other fields.
  if (startSize < EI_NIDENT || !ReadAndKeep(0, startSize)) return;
  uint8_t header[64] = {};
  const size_t headerSize = std::min(sizeof header, startSize);
  std::memcpy(header, mKept.front().bytes.get(), headerSize);
  if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return;
  mIdentity.elfClass = header[EI_CLASS];
  // Must be set before the first call of Number, which reads it to decide how to assemble the
  // bytes.
  mIdentity.byteOrder = header[EI_DATA];
  if ((mIdentity.elfClass != ELFCLASS32 && mIdentity.elfClass != ELFCLASS64) ||
      (mIdentity.byteOrder != ELFDATA2LSB && mIdentity.byteOrder != ELFDATA2MSB))
    return;
  const Layout& layout = mIdentity.elfClass == ELFCLASS64 ? kLayout64 : kLayout32;
  // A 56-byte file can still pass as 32-bit, which needs 52 bytes, but not as 64-bit, which needs
  // 64.
  if (headerSize < layout.headerSize) return;
  mIsElf = true;
  // Type and machine follow the 16 identification bytes in both classes, so their offsets are not
  // part of Layout.
  mIdentity.objectType = static_cast<uint16_t>(Number(header + 16, 2));
  mIdentity.machine = static_cast<uint16_t>(Number(header + 18, 2));
  mSectionTableOffset = Number(header + layout.shoff, layout.shoffWidth);
  mSectionEntrySize = Number(header + layout.shentsize, 2);
  mSectionCount = Number(header + layout.shnum, 2);
}

bool ModuleHeaders::ReadAndKeep(uint64_t offset, size_t size) {
  // The block joins mKept only after a complete read. Its bytes have their own heap allocation, so
  // spans handed out by Kept stay valid when mKept grows.
  Block block{offset, size, std::unique_ptr<uint8_t[]>(new uint8_t[size])};
  if (!ReadAt(offset, block.bytes.get(), size)) return false;
  mKept.push_back(std::move(block));
  return true;
}

std::optional<std::span<const uint8_t>> ModuleHeaders::Kept(uint64_t offset, size_t size) const {
  // The range must lie within a single block; neighbouring blocks are not combined. Testing size
  // first keeps block.size - size from wrapping. In a block of 64 bytes at 0, 24 bytes at 40 are
  // found (40 <= 40), at 41 they are not.
  for (const Block& block : mKept)
    if (offset >= block.offset && size <= block.size && offset - block.offset <= block.size - size)
      return std::span<const uint8_t>(block.bytes.get() + (offset - block.offset), size);
  return std::nullopt;
}

bool ModuleHeaders::ReadAt(uint64_t offset, void* into, size_t size) const {
  if (mFd < 0 || !Fits(offset, size, mFileSize)) return false;
  if (std::optional<std::span<const uint8_t>> kept = Kept(offset, size)) {
    std::memcpy(into, kept->data(), size);
    return true;
  }
  auto* bytes = static_cast<uint8_t*>(into);
  // pread may deliver less than asked, so the loop goes on from where it stopped. It takes an
  // explicit offset and leaves the descriptor's own position alone.
  while (size > 0) {
    const ssize_t got = pread(mFd, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero means that the file ends before mFileSize, for instance because it shrank meanwhile.
    // The target may then be partly written.
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool ModuleHeaders::ReadTables(uint64_t firstOffset, uint64_t firstSize, uint64_t secondOffset,
                               uint64_t secondSize, std::vector<uint8_t>& first,
                               std::vector<uint8_t>& second, std::span<const uint8_t>& firstView,
                               std::span<const uint8_t>& secondView) const {
  // The ranges are checked before their sizes are narrowed to size_t. The kept bytes serve only
  // when both ranges are kept; otherwise both go through the other overload.
  if (Fits(firstOffset, firstSize, mFileSize) && Fits(secondOffset, secondSize, mFileSize)) {
    const auto keptFirst = Kept(firstOffset, static_cast<size_t>(firstSize));
    const auto keptSecond = Kept(secondOffset, static_cast<size_t>(secondSize));
    if (keptFirst && keptSecond) {
      firstView = *keptFirst;
      secondView = *keptSecond;
      return true;
    }
  }
  if (!ReadTables(firstOffset, firstSize, secondOffset, secondSize, first, second)) return false;
  // These views point into the caller's vectors, which must outlive them and not be resized.
  firstView = first;
  secondView = second;
  return true;
}

bool ModuleHeaders::ReadTables(uint64_t firstOffset, uint64_t firstSize, uint64_t secondOffset,
                               uint64_t secondSize, std::vector<uint8_t>& first,
                               std::vector<uint8_t>& second) const {
  constexpr uint64_t kMaxGap = 4096;
  const uint64_t begin = std::min(firstOffset, secondOffset);
  const uint64_t firstEnd = firstOffset + firstSize, secondEnd = secondOffset + secondSize;
  if (firstEnd < firstOffset || secondEnd < secondOffset) return false;
  const uint64_t end = std::max(firstEnd, secondEnd);
  // One read is used when it fetches at most 4096 bytes beyond the two ranges. Symbols at 1000 of
  // size 240 and names at 1240 of size 100 span 340 bytes, so they come together. FindExport caps
  // both sizes beforehand, which bounds this allocation.
  if (end - begin <= firstSize + secondSize + kMaxGap) {
    std::vector<uint8_t> block(static_cast<size_t>(end - begin));
    if (!ReadAt(begin, block.data(), block.size())) return false;
    first.assign(block.begin() + static_cast<std::ptrdiff_t>(firstOffset - begin),
                 block.begin() + static_cast<std::ptrdiff_t>(firstEnd - begin));
    second.assign(block.begin() + static_cast<std::ptrdiff_t>(secondOffset - begin),
                  block.begin() + static_cast<std::ptrdiff_t>(secondEnd - begin));
    return true;
  }
  first.resize(static_cast<size_t>(firstSize));
  second.resize(static_cast<size_t>(secondSize));
  return ReadAt(firstOffset, first.data(), first.size()) && ReadAt(secondOffset, second.data(), second.size());
}

uint64_t ModuleHeaders::Number(const uint8_t* at, size_t width) const {
  // The bytes may be unaligned in the buffer, hence memcpy rather than a cast pointer.
  if (mIdentity.byteOrder == kOwnByteOrder) {
    switch (width) {
      case 2: { uint16_t v; std::memcpy(&v, at, 2); return v; }
      case 4: { uint32_t v; std::memcpy(&v, at, 4); return v; }
      case 8: { uint64_t v; std::memcpy(&v, at, 8); return v; }
      default: break;
    }
  }
  uint64_t value = 0;
  // Goes from the most significant byte down: 01 02 gives 0x0102 in a big-endian file and 0x0201
  // in a little-endian one.
  for (size_t i = 0; i < width; ++i)
    value = (value << 8) | at[mIdentity.byteOrder == ELFDATA2MSB ? i : width - 1 - i];
  return value;
}

bool ModuleHeaders::IsLoadableHere() const {
  return mIsElf && mIdentity.objectType == ET_DYN && mIdentity.elfClass == kOwnClass &&
         mIdentity.byteOrder == kOwnByteOrder && mIdentity.machine == kOwnMachine;
}

// Yields a noun phrase that callers put after "is". Class, byte order and machine are mentioned
// only where they differ from this build.
std::string ModuleHeaders::Describe() const {
  if (!mIsElf) return "not an ELF file";
  std::string text;
  switch (mIdentity.objectType) {
    case ET_DYN: text = "a shared object"; break;
    case ET_REL: text = "a relocatable object (.o)"; break;
    case ET_EXEC: text = "an executable"; break;
    case ET_CORE: text = "a core file"; break;
    default: text = "an ELF file of type " + std::to_string(mIdentity.objectType); break;
  }
  if (mIdentity.elfClass != kOwnClass)
    text += mIdentity.elfClass == ELFCLASS64 ? " of 64 bits" : " of 32 bits";
  if (mIdentity.byteOrder != kOwnByteOrder)
    text += mIdentity.byteOrder == ELFDATA2MSB ? " in big-endian order" : " in little-endian order";
  if (mIdentity.machine != kOwnMachine) text += " for machine " + std::to_string(mIdentity.machine);
  return text;
}

ExportState ModuleHeaders::FindExport(std::string_view name) {
  if (!mIsElf) return ExportState::kUnreadable;
  const Layout& layout = mIdentity.elfClass == ELFCLASS64 ? kLayout64 : kLayout32;
  if (mSectionTableOffset == 0) return ExportState::kNoSymbolTable;
  // Entries may be larger than the known header, since the walk steps by the file's own entry
  // size. This test also rules out a division by zero below.
  if (mSectionEntrySize < layout.sectionHeaderSize) return ExportState::kUnreadable;
  uint64_t count = mSectionCount;
  if (count == 0) {  // extended numbering: the count is the size of section 0
    std::vector<uint8_t> first(layout.sectionHeaderSize);
    if (!ReadAt(mSectionTableOffset, first.data(), first.size())) return ExportState::kUnreadable;
    count = Number(first.data() + layout.shSize, layout.addressWidth);
  }
  // Dividing avoids an overflowing product: with 1000 bytes, a table at 360 and entries of 64, at
  // most 10 headers fit.
  if (mSectionTableOffset > mFileSize || count > (mFileSize - mSectionTableOffset) / mSectionEntrySize)
    return ExportState::kUnreadable;
  // The section table is usually kept from the resource scan.
  const auto tableSize = static_cast<size_t>(count * mSectionEntrySize);
  std::vector<uint8_t> tableStorage;
  std::span<const uint8_t> table;
  if (std::optional<std::span<const uint8_t>> kept = Kept(mSectionTableOffset, tableSize)) {
    table = *kept;
  } else {
    tableStorage.resize(tableSize);
    if (!ReadAt(mSectionTableOffset, tableStorage.data(), tableSize)) return ExportState::kUnreadable;
    table = tableStorage;
  }

  auto sectionAt = [&](uint64_t index) {
    const uint8_t* at = table.data() + index * mSectionEntrySize;
    Section section;
    section.type = static_cast<uint32_t>(Number(at + layout.shType, 4));
    section.offset = Number(at + layout.shOffset, layout.addressWidth);
    section.size = Number(at + layout.shSize, layout.addressWidth);
    section.link = static_cast<uint32_t>(Number(at + layout.shLink, 4));
    return section;
  };
  // Section 0 is reserved in ELF, so index 0 can stand for "not found".
  uint64_t symbolsIndex = 0;
  for (uint64_t index = 1; index < count && symbolsIndex == 0; ++index)
    if (sectionAt(index).type == SHT_DYNSYM) symbolsIndex = index;
  if (symbolsIndex == 0) return ExportState::kNoSymbolTable;
  const Section symbols = sectionAt(symbolsIndex);
  // The link of a symbol table is the index of its string table; it must be checked before
  // sectionAt, which does no bounds check.
  if (symbols.link == 0 || symbols.link >= count) return ExportState::kUnreadable;
  const Section strings = sectionAt(symbols.link);
  if (symbols.size > kMaxTableSize || strings.size > kMaxTableSize) return ExportState::kUnreadable;

  // The two tables usually lie side by side: then one read takes both.
  std::vector<uint8_t> symbolStorage, nameStorage;
  std::span<const uint8_t> symbolBytes, nameBytes;
  if (!ReadTables(symbols.offset, symbols.size, strings.offset, strings.size, symbolStorage, nameStorage,
                  symbolBytes, nameBytes))
    return ExportState::kUnreadable;
  const std::string_view names(reinterpret_cast<const char*>(nameBytes.data()), nameBytes.size());

  // Starts at the second entry because symbol 0 is reserved. An incomplete last entry is ignored:
  // 60 bytes of 24-byte symbols leave only the one at 24 to look at.
  for (size_t at = layout.symbolSize; at + layout.symbolSize <= symbolBytes.size(); at += layout.symbolSize) {
    const uint8_t* symbol = symbolBytes.data() + at;
    const uint64_t nameOffset = Number(symbol, 4);
    if (nameOffset >= names.size()) continue;
    const std::string_view rest = names.substr(static_cast<size_t>(nameOffset));
    const size_t length = rest.find('\0');
    // A name without a terminating zero inside the table is passed over, like one whose offset
    // lies outside it; the remaining symbols are still tried.
    if (length == std::string_view::npos || rest.substr(0, length) != name) continue;
    // The binding is the upper four bits of info, so 0x12 gives 1, STB_GLOBAL. Visibility is the
    // lowest two bits of other.
    const uint8_t binding = symbol[layout.stInfo] >> 4;
    const uint8_t visibility = symbol[layout.stOther] & 0x3;
    const uint64_t sectionIndex = Number(symbol + layout.stShndx, 2);
    const bool visible = visibility == STV_DEFAULT || visibility == STV_PROTECTED;
    const bool global = binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE;
    // A symbol of the right name that fails this test does not end the search, as a later one of
    // the same name may pass.
    if (sectionIndex != SHN_UNDEF && visible && global) return ExportState::kExported;
  }
  return ExportState::kNotExported;
}

}  // namespace plugharbor_tool
