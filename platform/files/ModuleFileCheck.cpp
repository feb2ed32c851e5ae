// The headers of a module file, read with pread through a non-blocking
// descriptor: the ELF header and the program headers, in one read for the
// usual layout (the program headers right after the ELF header). Four system
// calls in all: open, fstat, pread, close.
#include "XKT/ModuleFileCheck.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ElfOwnMachine.h"

namespace XKT {
namespace {

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

constexpr const char* kBits = sizeof(void*) == 8 ? "64-bit" : "32-bit";

// One read covers the ELF header and this many bytes of program headers
// after it: a shared object has about ten.
constexpr size_t kFirstRead = 1024;
// No module has more program headers than this; a count above it is a
// damaged header, not a reason to read megabytes.
constexpr uint64_t kMaxProgramHeaders = 4096;

ModuleFileFinding Refused(std::string reason) { return {ModuleFileVerdict::kRefused, std::move(reason)}; }
ModuleFileFinding Malformed(const std::string& detail) {
  return Refused("truncated or malformed module: " + detail);
}

// Whether [offset, offset + size) lies inside a file of `total` bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t total) { return offset <= total && size <= total - offset; }

// The end is exclusive: offset 64 and size 56 give "(file bytes 64 to 120)". The sum is formed
// only when it cannot wrap, since damaged headers are printed here too.
std::string Range(uint64_t offset, uint64_t size) {
  return "(file bytes " + std::to_string(offset) + " to " +
         (size > UINT64_MAX - offset ? std::string("beyond 2^64") : std::to_string(offset + size)) + ")";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : mFd(fd) {}
  ~Descriptor() {
    if (mFd >= 0) close(mFd);
  }
  // A copy would hold the same descriptor number, and the second destructor would close it again.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return mFd; }

 private:
  int mFd;
};

// Reads up to `size` bytes at `offset`; the count read, or -1 (errno set).
ssize_t ReadAt(int fd, void* out, size_t size, uint64_t offset) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, static_cast<char*>(out) + got, size - got, static_cast<off_t>(offset + got));
    // At the end of the file the short count is returned as a success, so callers must compare it
    // with what they need.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Needs EI_NIDENT readable bytes and returns an empty string when they pass. The magic comes first
// because the other identification bytes mean nothing in a file of another kind.
std::string CheckIdentification(const unsigned char* ident) {
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return "not a module (not an ELF file)";
  if (ident[EI_CLASS] != elf::kOwnClass) {
    // This process's own class is already ruled out, so a known class here is a mismatch and
    // anything else is a damaged header.
    const char* other = ident[EI_CLASS] == ELFCLASS32 ? "a 32-bit" : ident[EI_CLASS] == ELFCLASS64 ? "a 64-bit" : nullptr;
    if (other == nullptr) return "truncated or malformed module: unknown ELF class " + std::to_string(ident[EI_CLASS]);
    return std::string("wrong ELF class: ") + other + " module, and this process loads " + kBits + " modules";
  }
  if (ident[EI_DATA] != elf::kOwnByteOrder)
    return std::string("wrong byte order: a ") + (ident[EI_DATA] == ELFDATA2MSB ? "big" : "little") +
           "-endian module on a machine of the other order";
  if (ident[EI_VERSION] != EV_CURRENT)
    return "truncated or malformed module: unknown ELF version " + std::to_string(ident[EI_VERSION]);
  return {};
}

// Expects CheckIdentification to have passed: the fields are read in this process's own layout and
// byte order, which another class or order would garble. An empty string means the header passes.
std::string CheckHeader(const Header& header) {
  if (header.e_type != ET_DYN) {
    const char* kind = header.e_type == ET_REL    ? "a relocatable object (.o)"
                       : header.e_type == ET_EXEC ? "an executable"
                       : header.e_type == ET_CORE ? "a core dump"
                                                  : nullptr;
    return std::string("not a shared object: ") + (kind ? kind : "ELF type " + std::to_string(header.e_type));
  }
  if (header.e_machine != elf::kOwnMachine)
    return "wrong machine: a module for ELF machine " + std::to_string(header.e_machine) + ", this one is " +
           std::to_string(elf::kOwnMachine);
  // The table is copied straight into an array of ProgramHeader, so a different entry size would
  // shift every header after the first.
  if (header.e_phentsize != sizeof(ProgramHeader))
    return "truncated or malformed module: program headers of " + std::to_string(header.e_phentsize) + " bytes";
  // PN_XNUM says that the real count is stored in section header 0, which is not read here.
  // Otherwise 1 to 4096 headers are accepted.
  if (header.e_phnum == 0 || header.e_phnum == PN_XNUM || header.e_phnum > kMaxProgramHeaders)
    return "truncated or malformed module: " + std::to_string(header.e_phnum) + " program headers";
  return {};
}

std::string CheckSegments(const std::vector<ProgramHeader>& headers, uint64_t fileSize) {
  bool dynamic = false;
  for (size_t i = 0; i < headers.size(); ++i) {
    const ProgramHeader& segment = headers[i];
    // Other segment types, such as notes, are not checked, so a bad range in one of them does not
    // refuse the module.
    if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
    const char* what = segment.p_type == PT_LOAD ? "loadable segment " : "dynamic segment ";
    // Only the bytes held in the file count here, not p_memsz. With offset 4096, size 8192 and a
    // file of 10000 bytes, 5904 bytes remain after the offset, so the segment is refused.
    if (!Inside(segment.p_offset, segment.p_filesz, fileSize))
      return "truncated or malformed module: the " + std::string(what) + std::to_string(i) + " " +
             Range(segment.p_offset, segment.p_filesz) + " lies past the end of the file (" +
             std::to_string(fileSize) + " bytes)";
    // The reverse is normal: memory beyond the file's bytes is filled with zeros, as for
    // uninitialised data.
    if (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz)
      return "truncated or malformed module: the loadable segment " + std::to_string(i) +
             " holds more bytes in the file than in memory";
    if (segment.p_type == PT_DYNAMIC) dynamic = true;
  }
  // The dynamic segment leads the loader to the symbols, relocations and dependencies.
  if (!dynamic) return "not a shared object: it has no dynamic segment";
  return {};
}

}  // namespace

// Runs from the cheapest check to the most detailed, each relying on the ones before it: file
// kind, identification, ELF header, program header table, segments. The first problem found is the
// one reported, and a default finding means that none was found.
ModuleFileFinding CheckModuleFile(const std::string& path) {
  const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) {
    // Saved at once, because building the strings below may change errno.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return {ModuleFileVerdict::kNotFound, "no such file"};
    if (error == ENXIO) return Refused("not a regular file");  // a socket, a FIFO without a writer
    return {ModuleFileVerdict::kUnreadable, std::string("cannot be read: ") + std::strerror(error)};
  }
  struct stat info;
  if (fstat(file.get(), &info) != 0)
    return {ModuleFileVerdict::kUnreadable, std::string("cannot be read: ") + std::strerror(errno)};
  // Comes before any read, since st_size gives a usable length for a regular file but not for a
  // pipe or a device.
  if (!S_ISREG(info.st_mode)) return Refused(S_ISDIR(info.st_mode) ? "a folder, not a module" : "not a regular file");
  const uint64_t fileSize = static_cast<uint64_t>(info.st_size);

  unsigned char start[kFirstRead];
  const ssize_t got = ReadAt(file.get(), start, sizeof start, 0);
  if (got < 0) return {ModuleFileVerdict::kUnreadable, std::string("cannot be read: ") + std::strerror(errno)};
  const size_t have = static_cast<size_t>(got);
  if (have < EI_NIDENT) {
    // With the magic present, a short file is a cut-off module; without it, or with fewer than
    // four bytes, it is simply no ELF file.
    if (have >= SELFMAG && std::memcmp(start, ELFMAG, SELFMAG) == 0)
      return Malformed("the file ends inside the ELF identification");
    return Refused("not a module (not an ELF file)");
  }
  if (std::string problem = CheckIdentification(start); !problem.empty()) return Refused(std::move(problem));
  if (have < sizeof(Header)) return Malformed("the file ends inside the ELF header");
  Header header;
  // Copied out because the byte buffer need not be aligned for a Header.
  std::memcpy(&header, start, sizeof header);
  if (std::string problem = CheckHeader(header); !problem.empty()) return Refused(std::move(problem));

  // CheckHeader has capped the count, so in a 64-bit process, with 56-byte entries, the table
  // takes at most 4096 * 56 = 229376 bytes.
  const uint64_t tableSize = uint64_t{header.e_phnum} * sizeof(ProgramHeader);
  if (!Inside(header.e_phoff, tableSize, fileSize))
    return Malformed("the program headers " + Range(header.e_phoff, tableSize) + " lie past the end of the file (" +
                     std::to_string(fileSize) + " bytes)");
  std::vector<ProgramHeader> headers(header.e_phnum);
  // Tested against the bytes actually read, not kFirstRead, as a small file fills less of the
  // buffer. In a 64-bit file with the table at offset 64, 17 headers end at byte 1016 and are
  // copied from the buffer, while 18 end at 1072 and need the second read.
  if (Inside(header.e_phoff, tableSize, have)) {
    std::memcpy(headers.data(), start + header.e_phoff, static_cast<size_t>(tableSize));
  } else {
    const ssize_t read = ReadAt(file.get(), headers.data(), static_cast<size_t>(tableSize), header.e_phoff);
    if (read < 0) return {ModuleFileVerdict::kUnreadable, std::string("cannot be read: ") + std::strerror(errno)};
    // The file shrank since fstat.
    if (static_cast<uint64_t>(read) != tableSize) return Malformed("the program headers lie past the end of the file");
  }
  if (std::string problem = CheckSegments(headers, fileSize); !problem.empty()) return Refused(std::move(problem));
  return {};
}

}  // namespace XKT
