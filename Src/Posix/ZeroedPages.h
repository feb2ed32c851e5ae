// A block of zero bytes that costs memory only where it is written: fresh
// anonymous pages, mapped for the block's life. A plug-in that claims a
// large buffer and fills a few bytes of it so costs a few pages, not the
// claimed size, and nothing has to be cleared beforehand.
#pragma once

#include <cstddef>

namespace ML::posix {

class ZeroedPages {
 public:
  // Maps `size` zero bytes (at least one page). Throws std::bad_alloc when
  // the system has no room for the mapping.
  explicit ZeroedPages(size_t size);
  ~ZeroedPages();
  ZeroedPages(const ZeroedPages&) = delete;
  ZeroedPages& operator=(const ZeroedPages&) = delete;

  char* data() const { return mData; }
  size_t size() const { return mSize; }

 private:
  char* mData = nullptr;
  size_t mSize = 0;
  size_t mMapped = 0;
};

}  // namespace ML::posix
