// What a module file's ELF headers tell the dynamic loader, read from an open
// file with pread and nothing else: the object type, class, byte order and
// machine, and the names its dynamic symbol table exports. No code of the
// file is run and it is never mapped. Every offset and size is checked
// against the file's size before it is used.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plugharbor_tool {

// The identification and type fields of an ELF file header.
struct ElfIdentity {
  uint8_t elfClass = 0;  // 1: 32-bit, 2: 64-bit
  uint8_t byteOrder = 0; // 1: little-endian, 2: big-endian
  uint16_t objectType = 0;
  uint16_t machine = 0;
};

enum class ExportState {
  kExported,           // a defined, visible global or weak symbol of that name
  kNotExported,        // the dynamic symbol table has no such symbol
  kNoSymbolTable,      // the file has no dynamic symbol table
  kUnreadable,         // the file cannot be read, or its tables do not fit it
};

// How much of a file's start the first read takes: the file header alone,
// or the first 4 KiB, which in a small shared object also hold the dynamic
// symbols and their names (what FindExport reads).
enum class ReadAhead { kHeader, kHeaderAndSymbols };

// The headers of a regular file open as `fd` (which the caller keeps open
// and closes) of `fileSize` bytes; reads the start of the file at once and
// keeps it for later reads.
class ModuleHeaders {
 public:
  ModuleHeaders(int fd, uint64_t fileSize, ReadAhead readAhead = ReadAhead::kHeader);
  ModuleHeaders(const ModuleHeaders&) = delete;
  ModuleHeaders& operator=(const ModuleHeaders&) = delete;

  // False when the file cannot be opened or does not begin with an ELF
  // header of a known class and byte order.
  bool IsElf() const { return mIsElf; }
  const ElfIdentity& Identity() const { return mIdentity; }

  // True for a shared object of this build's class, byte order and machine:
  // a file the dynamic loader of this process could open. Other files (a
  // relocatable object, an executable, another machine's library) it refuses.
  bool IsLoadableHere() const;
  // What the file is, for a message: "a shared object", "a relocatable
  // object (.o)", "an executable", "a core file", "an ELF file of type N",
  // followed by " for another machine" (or class or byte order) when that
  // differs from this build.
  std::string Describe() const;

  // Whether the dynamic symbol table exports `name` as the loader's symbol
  // lookup would find it.
  ExportState FindExport(std::string_view name);

  // Reads exactly [offset, offset + size), which must lie inside the file;
  // false when it does not or the file ends first. A range inside a kept
  // block is copied from it.
  bool ReadAt(uint64_t offset, void* into, size_t size) const;
  // Reads [offset, offset + size) as ReadAt does and keeps the bytes (the
  // start of the file is kept from the first), so that later reads inside
  // them cost no system call; false, keeping nothing, when the read fails.
  bool ReadAndKeep(uint64_t offset, size_t size);
  // The kept bytes of [offset, offset + size), or nullopt.
  std::optional<std::span<const uint8_t>> Kept(uint64_t offset, size_t size) const;

 private:
  struct Block {
    uint64_t offset;
    size_t size;
    std::unique_ptr<uint8_t[]> bytes;  // left uninitialised until read into
  };

  // The bytes of two ranges: kept ones where they lie, others read (in one
  // read when they lie close together) into the storage vectors.
  bool ReadTables(uint64_t firstOffset, uint64_t firstSize, uint64_t secondOffset, uint64_t secondSize,
                  std::vector<uint8_t>& first, std::vector<uint8_t>& second, std::span<const uint8_t>& firstView,
                  std::span<const uint8_t>& secondView) const;
  // Reads two ranges, in one read when they lie close together.
  bool ReadTables(uint64_t firstOffset, uint64_t firstSize, uint64_t secondOffset, uint64_t secondSize,
                  std::vector<uint8_t>& first, std::vector<uint8_t>& second) const;
  uint64_t Number(const uint8_t* at, size_t width) const;

  int mFd = -1;
  uint64_t mFileSize = 0;
  bool mIsElf = false;
  ElfIdentity mIdentity;
  uint64_t mSectionTableOffset = 0;
  uint64_t mSectionEntrySize = 0;
  uint64_t mSectionCount = 0;
  std::vector<Block> mKept;
};

}  // namespace plugharbor_tool
