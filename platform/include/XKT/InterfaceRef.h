// Counted references: XKT::InterfaceRef to an XKTUnknown-derived interface,
// XKT::ObjectPtr to a plain object whose count lives beside it.
#pragma once

#include <memory>
#include <utility>

#include "XKT/Exception.h"
#include "XKT/Unknown.h"

namespace XKT {

// Holds one reference to an interface. Using a null one (->, *, Get() with
// checking) throws NullInterfaceException.
template <class T>
class InterfaceRef {
 public:
  InterfaceRef() = default;
  // Takes a new reference to `p` (AddRef).
  explicit InterfaceRef(T* p) : mPtr(p) {
    if (mPtr) mPtr->AddRef();
  }
  // Adopts a reference the caller already owns (no AddRef).
  static InterfaceRef Adopt(T* p) {
    InterfaceRef ref;
    ref.mPtr = p;
    return ref;
  }
  InterfaceRef(const InterfaceRef& other) : InterfaceRef(other.mPtr) {}
  InterfaceRef(InterfaceRef&& other) noexcept : mPtr(std::exchange(other.mPtr, nullptr)) {}
  template <class U>
  InterfaceRef(const InterfaceRef<U>& other) : InterfaceRef(other.GetRaw()) {}
  ~InterfaceRef() { Reset(); }

  InterfaceRef& operator=(InterfaceRef other) noexcept {
    std::swap(mPtr, other.mPtr);
    return *this;
  }

  void Reset() {
    if (T* p = std::exchange(mPtr, nullptr)) p->Release();
  }
  // Gives up the reference without releasing it.
  T* Detach() { return std::exchange(mPtr, nullptr); }

  T* operator->() const { return Checked(); }
  T& operator*() const { return *Checked(); }
  // The pointer, or null; never throws.
  T* GetRaw() const { return mPtr; }
  explicit operator bool() const { return mPtr != nullptr; }

  friend bool operator==(const InterfaceRef& a, const InterfaceRef& b) { return a.mPtr == b.mPtr; }

 private:
  T* Checked() const {
    if (!mPtr) throw NullInterfaceException();
    return mPtr;
  }
  T* mPtr = nullptr;
};

// `object`'s interface `iid` as a counted reference; null when the object
// does not answer it.
template <class T>
InterfaceRef<T> Query(XKTUnknown& object, const GUID& iid) {
  void* answer = nullptr;
  if (object.QueryInterface(iid, &answer) != kSuccess || answer == nullptr) return {};
  return InterfaceRef<T>::Adopt(static_cast<T*>(answer));
}

// A counted reference to an object with its atomic count allocated beside it.
template <class T>
using ObjectPtr = std::shared_ptr<T>;

template <class T, class... Args>
ObjectPtr<T> MakeObject(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace XKT
