// Weak references of the host component model.
//
// A weak reference is a pair of two small blocks from XKT::Allocator:
//   - the weak counter: a 32-bit count of the weak references that share the
//     pair (4 bytes);
//   - the holder: the object pointer and the object's 32-bit strong count
//     (8 bytes on a 32-bit build; the pointer takes 8 on a 64-bit one).
// Copying a reference increments the weak counter, dropping one decrements
// it; the drop that reaches zero frees the holder, then the counter. Both
// counts change only with interlocked operations, so references may be
// copied, dropped and resolved from any thread.
//
// An object that hands out weak references keeps its own strong count in
// the holder of a pair it owns (its "own" weak reference): AddRef increments
// the holder's count, Release decrements it and, at zero, clears the holder's
// object pointer and destroys the object. The holder outlives the object for
// as long as any weak reference remains, and then answers "gone". A weak
// reference therefore never keeps its object alive.
//
// Resolving a reference reads the holder's strong count and, unless it is
// zero, replaces it with the count plus one by compare-and-exchange; only
// then is the object handed out. When another thread changed the count in
// between, it backs off (1, 2, 4, 8 and 16 empty rounds, then a 1 ms sleep,
// then again from 1) and retries. A count of zero yields null, so a resolve
// racing with the last Release either wins a reference before the count
// falls to zero or finds the object gone, never a dying object.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "XKT/InterfaceRef.h"
#include "XKT/Unknown.h"

namespace XKT {

namespace detail {

struct WeakReferenceCounter {
  std::atomic<int32_t> weakCount;
};

struct WeakReferenceHolder {
  std::atomic<XKTUnknown*> object;
  std::atomic<int32_t> strongCount;
};

static_assert(sizeof(WeakReferenceCounter) == 4, "the weak counter is a 4-byte block");
static_assert(sizeof(WeakReferenceHolder) == 2 * sizeof(void*),
              "the holder is an object pointer and a 32-bit count (8 bytes on 32-bit)");

}  // namespace detail

// A weak reference: empty, or one share of a (counter, holder) pair.
class WeakReference {
 public:
  WeakReference() noexcept = default;
  WeakReference(const WeakReference& other) noexcept;
  WeakReference(WeakReference&& other) noexcept
      : mCounter(std::exchange(other.mCounter, nullptr)),
        mHolder(std::exchange(other.mHolder, nullptr)) {}
  // Copy-and-swap: the new pair's counter is incremented before the old
  // pair is dropped, so assigning a reference to itself is safe.
  WeakReference& operator=(WeakReference other) noexcept {
    std::swap(mCounter, other.mCounter);
    std::swap(mHolder, other.mHolder);
    return *this;
  }
  ~WeakReference() { Reset(); }

  // A new pair for `object` with a weak count of 1 (this reference) and a
  // strong count of 0. From now on the object's strong count is the holder's.
  // Throws std::bad_alloc; a null object gives an empty reference.
  static WeakReference CreateFor(XKTUnknown* object);

  // Drops this share; the reference becomes empty.
  void Reset() noexcept;
  bool IsEmpty() const noexcept { return mHolder == nullptr; }

  // A new counted reference to the object, or null when the reference is
  // empty or the object is gone.
  InterfaceRef<XKTUnknown> Resolve() const;
  // Resolves, then asks the object for `iid`; null when either fails.
  template <class T>
  InterfaceRef<T> ResolveAs(const GUID& iid) const {
    InterfaceRef<XKTUnknown> object = Resolve();
    return object ? Query<T>(*object, iid) : InterfaceRef<T>();
  }

  // For the object that owns the pair (its AddRef and Release).
  // Interlocked increment of the strong count; returns the new count.
  // Throws NullInterfaceException on an empty reference.
  int32_t AddStrongReference() const;
  // Interlocked decrement; returns the new count. The release that brings
  // the count to 0 clears the holder's object pointer and sets
  // `outDestroy`, and the caller then destroys the object. An empty
  // reference or an object already gone changes nothing: 0, no destroy.
  int32_t ReleaseStrongReference(bool& outDestroy) const noexcept;
  // The strong count now (0 when empty or gone); a snapshot for diagnostics.
  int32_t GetStrongCount() const noexcept;

  // True when both share one pair (refer to one object), or both are empty.
  friend bool operator==(const WeakReference& a, const WeakReference& b) noexcept {
    return a.mHolder == b.mHolder;
  }

 private:
  // The field order is the pair's: counter, then holder.
  detail::WeakReferenceCounter* mCounter = nullptr;
  detail::WeakReferenceHolder* mHolder = nullptr;
};

// {F30494F3-AFD0-4490-94B8-0ED6670526FF}
inline constexpr GUID IID_IWeakReferenceCapable = {
    0xF30494F3, 0xAFD0, 0x4490, {0x94, 0xB8, 0x0E, 0xD6, 0x67, 0x05, 0x26, 0xFF}};

// An object that hands out weak references to itself.
class IWeakReferenceCapable : public XKTUnknown {
 public:
  // A new weak reference to this object (the pair's weak count incremented).
  virtual WeakReference GetWeakReference() = 0;
};

// The reusable implementation of a weak-reference capable object: its
// strong count lives in the holder of its own pair, created with the object.
//
//   class Marker : public XKT::WeakReferenceCapableObject<Marker, IWeakReferenceCapable, BE::IMarker> {
//    public:
//     void* FindInterface(const GUID& iid) {   // optional: the object's own IDs
//       return iid == BE::IID_IMarker ? static_cast<BE::IMarker*>(this) : nullptr;
//     }
//   };
//   XKT::InterfaceRef<Marker> marker(new Marker);   // the creator's reference: count 1
//
// `Primary` is IWeakReferenceCapable or an interface derived from it; its
// slots come first (AddRef, Release, destructor, QueryInterface,
// GetWeakReference, then Primary's own). `Others` are further interfaces;
// one AddRef, Release and QueryInterface serve them all. QueryInterface
// answers IID_XKTUnknown and IID_IWeakReferenceCapable with the Primary
// interface, and any other identifier with what Derived::FindInterface gives
// (a pointer to the matching interface of the object, or null). The object
// starts at a strong count of 0 and destroys itself when Release brings the
// count back to 0; its own pair is dropped last, after Derived's members.
template <class Derived, class Primary = IWeakReferenceCapable, class... Others>
class WeakReferenceCapableObject : public Primary, public Others... {
  static_assert(std::is_base_of_v<IWeakReferenceCapable, Primary>,
                "the primary interface must be weak-reference capable");

 public:
  WeakReferenceCapableObject(const WeakReferenceCapableObject&) = delete;
  WeakReferenceCapableObject& operator=(const WeakReferenceCapableObject&) = delete;

  int32_t AddRef() override { return mSelf.AddStrongReference(); }
  int32_t Release() override {
    bool destroy = false;
    const int32_t count = mSelf.ReleaseStrongReference(destroy);
    if (destroy) delete this;
    return count;
  }
  XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    if (out == nullptr) return kNoInterface;
    void* answer = (iid == IID_XKTUnknown || iid == IID_IWeakReferenceCapable)
                       ? static_cast<void*>(static_cast<IWeakReferenceCapable*>(AsPrimary()))
                       : static_cast<Derived*>(this)->FindInterface(iid);
    *out = answer;
    if (answer == nullptr) return kNoInterface;
    AddRef();
    return kSuccess;
  }
  WeakReference GetWeakReference() override { return mSelf; }

 protected:
  WeakReferenceCapableObject()
      : mSelf(WeakReference::CreateFor(static_cast<IWeakReferenceCapable*>(AsPrimary()))) {}
  ~WeakReferenceCapableObject() override = default;

  // Derived classes hide this to answer their own interface identifiers.
  void* FindInterface(const GUID&) { return nullptr; }

 private:
  Primary* AsPrimary() { return static_cast<Primary*>(this); }

  WeakReference mSelf;
};

}  // namespace XKT
