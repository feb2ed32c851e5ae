/*
 * Gives each block its own private mapping, held from constructor to destructor.
 */
#include "ZeroedPages.h"

#include <sys/mman.h>

#include <new>

namespace ML::posix {

// mmap rejects length 0, so size 0 maps 1 byte while mSize stays 0.
ZeroedPages::ZeroedPages(size_t size) : mSize(size), mMapped(size == 0 ? 1 : size) {
  void* pages = mmap(nullptr, mMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  mData = static_cast<char*>(pages);
}

// Uses mMapped because munmap rejects length 0 too.
ZeroedPages::~ZeroedPages() { munmap(mData, mMapped); }

}  // namespace ML::posix
