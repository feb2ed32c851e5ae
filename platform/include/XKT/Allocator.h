// The host's allocator for the small fixed-size blocks of the foundation
// (weak-reference counters and holders, map nodes). Blocks are freed with
// the size they were allocated with. Thread-safe.
#pragma once

#include <cstddef>
#include <new>

namespace XKT {

class Allocator {
 public:
  // A block of `size` bytes, suitably aligned for any scalar type; throws
  // std::bad_alloc when memory is exhausted.
  static void* Allocate(std::size_t size);
  // Frees a block from Allocate; `size` is the size it was allocated with.
  // A null block is ignored.
  static void Dispose(void* block, std::size_t size) noexcept;
};

// A standard-library allocator over XKT::Allocator, for containers whose
// nodes come from the host's allocator.
template <class T>
class StdAllocator {
 public:
  using value_type = T;
  StdAllocator() noexcept = default;
  template <class U>
  StdAllocator(const StdAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(Allocator::Allocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { Allocator::Dispose(p, n * sizeof(T)); }
  template <class U>
  friend bool operator==(const StdAllocator&, const StdAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace XKT
