#include "FunctionSymbol.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdint>

namespace ML::posix {
namespace {

const char* SymbolTypeName(unsigned type) {
  switch (type) {
    case STT_OBJECT:
      return "a data object";
    case STT_TLS:
      return "a thread-local variable";
    case STT_NOTYPE:
      return "a symbol without a type";
    case STT_SECTION:
    case STT_FILE:
      return "no symbol of its own";
    case STT_COMMON:
      return "a common data object";
    default:
      return "not a function";
  }
}

// Whether `address` lies in an executable loadable segment of the object
// `object`.
bool InExecutableSegment(uintptr_t address, const link_map* object) {
  struct Search {
    uintptr_t address;
    uintptr_t base;
    bool executable = false;
  } search{address, object->l_addr};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_addr != s->base) return 0;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          if (s->address >= start && s->address - start < segment.p_memsz) {
            s->executable = (segment.p_flags & PF_X) != 0;
            return 1;
          }
        }
        return 0;
      },
      &search);
  return search.executable;
}

}  // namespace

bool IsCallableFunction(const void* address, std::string& why) {
  Dl_info info{};
  link_map* object = nullptr;
  if (address == nullptr ||
      dladdr1(address, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 || object == nullptr) {
    why = "not in a loaded module";
    return false;
  }
  // A symbol of the dynamic symbol table that starts right here says what
  // it is. An indirect function's implementation may have no symbol there
  // of its own; the segment test below still holds for it.
  void* entry = nullptr;
  if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) != 0 && entry != nullptr &&
      info.dli_saddr == address) {
    const unsigned type = static_cast<const ElfW(Sym)*>(entry)->st_info & 0xf;
    if (type != STT_FUNC && type != STT_GNU_IFUNC) {
      why = SymbolTypeName(type);
      return false;
    }
  }
  if (!InExecutableSegment(reinterpret_cast<uintptr_t>(address), object)) {
    why = "not in an executable segment";
    return false;
  }
  return true;
}

}  // namespace ML::posix
