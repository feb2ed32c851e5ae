#include "XKT/Allocator.h"

namespace XKT {

void* Allocator::Allocate(std::size_t size) { return ::operator new(size); }

void Allocator::Dispose(void* block, std::size_t size) noexcept {
  if (block) ::operator delete(block, size);
}

}  // namespace XKT
