// Process-wide objects that must outlive every thread. A plug-in may end the
// process with exit() on any thread while others still run: exit() destroys
// static objects, and a thread that still uses one (the main thread
// delivering posted messages, say) would use freed memory. An object made
// with NoDestructor is built on first use, in storage of its own, and is
// never destroyed; what it holds goes when the process does.
#pragma once

#include <new>
#include <utility>

namespace Host {

template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) {
    new (mStorage) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;
  ~NoDestructor() = default;  // leaves the object alone on purpose

  T& get() { return *std::launder(reinterpret_cast<T*>(mStorage)); }
  const T& get() const { return *std::launder(reinterpret_cast<const T*>(mStorage)); }
  T& operator*() { return get(); }
  T* operator->() { return &get(); }
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }

 private:
  alignas(T) unsigned char mStorage[sizeof(T)];
};

}  // namespace Host
