#include "XKT/Allocator.h"

namespace XKT {

void* Allocator::Allocate(std::size_t size) { return ::operator new(size); }

// The size is part of the contract for allocators that keep blocks by size;
// this one hands blocks to the global allocator, which knows their sizes.
void Allocator::Dispose(void* block, std::size_t /*size*/) noexcept { ::operator delete(block); }

}  // namespace XKT
