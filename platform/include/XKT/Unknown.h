// The host component model: counted interfaces identified by GUIDs.
#pragma once

#include <atomic>
#include <cstdint>

#include "WinTypes.h"

namespace XKT {

using XKTRESULT = int32_t;
constexpr XKTRESULT kSuccess = 0;
// QueryInterface answer for an interface the object does not have.
constexpr XKTRESULT kNoInterface = static_cast<XKTRESULT>(0xA00A0001u);

}  // namespace XKT

// Every interface starts with these four operations, in this order.
class XKTUnknown {
 public:
  // Returns the new count.
  virtual int32_t AddRef() = 0;
  // Returns the new count; the object destroys itself when it reaches 0.
  virtual int32_t Release() = 0;
  virtual ~XKTUnknown() = default;
  // 0 and a new reference for the object's own identifiers and for
  // IID_XKTUnknown; kNoInterface and null for any other.
  virtual XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) = 0;
};

// {4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9}
inline constexpr GUID IID_XKTUnknown = {
    0x4F9CB3F7, 0xC5DF, 0x4F33, {0xB5, 0xA5, 0x78, 0x4C, 0xDF, 0x9C, 0x3F, 0xB9}};

namespace XKT {

// The signed 32-bit count of a counted object, changed only atomically.
// An object starts at 0 and its creator takes the first reference.
class RefCount {
 public:
  int32_t Increment() { return mCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The acquire-release order makes the last Decrement see every write of
  // every other holder before the object is destroyed.
  int32_t Decrement() { return mCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  int32_t Get() const { return mCount.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> mCount{0};
};

// The plain reference counting of an object made with new that implements
// `Interface`: it starts at 0, its creator takes the first reference, and it
// deletes itself when the last one goes.
template <class Interface>
class Counted : public Interface {
 public:
  using Interface::Interface;
  int32_t AddRef() override { return mRefCount.Increment(); }
  int32_t Release() override {
    const int32_t count = mRefCount.Decrement();
    if (count == 0) delete this;
    return count;
  }

 protected:
  int32_t RefCountNow() const { return mRefCount.Get(); }

 private:
  RefCount mRefCount;
};

// The answer of QueryInterface: a new reference to `self` in `*out`, as
// `asInterface`, when the identifier `matches` one of the object's; else
// null and kNoInterface.
inline XKTRESULT AnswerQuery(XKTUnknown* self, void* asInterface, bool matches, void** out) {
  if (!matches) {
    *out = nullptr;
    return kNoInterface;
  }
  self->AddRef();
  *out = asInterface;
  return kSuccess;
}

}  // namespace XKT
