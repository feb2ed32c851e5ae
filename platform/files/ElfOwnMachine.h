// The ELF identity of this build: the class, byte order and machine that a
// module must have for this process's dynamic loader to take it.
#pragma once

#include <elf.h>

#include <cstdint>

namespace XKT::elf {

inline constexpr uint8_t kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
inline constexpr uint8_t kOwnByteOrder =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
#if defined(__x86_64__)
inline constexpr uint16_t kOwnMachine = EM_X86_64;
#elif defined(__i386__)
inline constexpr uint16_t kOwnMachine = EM_386;
#elif defined(__aarch64__)
inline constexpr uint16_t kOwnMachine = EM_AARCH64;
#elif defined(__arm__)
inline constexpr uint16_t kOwnMachine = EM_ARM;
#elif defined(__riscv)
inline constexpr uint16_t kOwnMachine = EM_RISCV;
#elif defined(__powerpc64__)
inline constexpr uint16_t kOwnMachine = EM_PPC64;
#else
#error "the ELF machine number of this architecture is not known"
#endif

}  // namespace XKT::elf
