// The floor's way to a module's property list: open the file, pread the ELF
// header, the section table and the section names, find ".rsrc.PiPL" and
// pread its content. 64-bit files of this machine's byte order only; the
// least work any reader of a property list must do per file.
#pragma once

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace benchfloor {

// The content of the section ".rsrc.PiPL"; empty when there is none or the
// file does not read.
inline std::vector<char> ReadPropertyListSection(const std::string& path) {
  std::vector<char> content;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return content;
  Elf64_Ehdr header;
  if (pread(fd, &header, sizeof header, 0) == sizeof header && header.e_shentsize == sizeof(Elf64_Shdr)) {
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    const size_t tableSize = sections.size() * sizeof(Elf64_Shdr);
    if (pread(fd, sections.data(), tableSize, static_cast<off_t>(header.e_shoff)) == static_cast<ssize_t>(tableSize) &&
        header.e_shstrndx < sections.size()) {
      const Elf64_Shdr& names = sections[header.e_shstrndx];
      std::vector<char> text(names.sh_size + 1, '\0');
      pread(fd, text.data(), names.sh_size, static_cast<off_t>(names.sh_offset));
      for (const Elf64_Shdr& section : sections) {
        if (section.sh_name >= names.sh_size || std::strcmp(&text[section.sh_name], ".rsrc.PiPL") != 0) continue;
        content.resize(section.sh_size);
        pread(fd, content.data(), section.sh_size, static_cast<off_t>(section.sh_offset));
        break;
      }
    }
  }
  close(fd);
  return content;
}

}  // namespace benchfloor
