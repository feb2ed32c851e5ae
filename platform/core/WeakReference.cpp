/*
 * Implements weak references with two small blocks apart from the object: a holder with its
 * pointer and strong count, and a counter of weak shares. CreateFor allocates both, copies add a
 * share, and the Reset that drops the last share frees them, so they can outlast the object.
 * AddStrongReference and ReleaseStrongReference move the strong count, and Resolve gains a strong
 * reference only while that count is not zero.
 */
#include "XKT/WeakReference.h"

#include <chrono>
#include <new>
#include <thread>

#include "XKT/Allocator.h"
#include "XKT/Exception.h"

namespace XKT {
namespace {

// The pause between two attempts of a contended compare-and-exchange:
// 1, 2, 4, 8 and 16 empty rounds, then a 1 ms sleep, then again from 1.
class Backoff {
 public:
  void Pause() {
    // After the 16-round pause mRounds is 32, which selects the sleep and restarts the series.
    if (mRounds > kLongestSpin) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      mRounds = 1;
      return;
    }
    for (int round = 0; round < mRounds; ++round) {
      // Keeps the empty rounds from being folded away.
      std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    mRounds *= 2;
  }

 private:
  static constexpr int kLongestSpin = 16;
  int mRounds = 1;
};

}  // namespace

WeakReference::WeakReference(const WeakReference& other) noexcept
    : mCounter(other.mCounter), mHolder(other.mHolder) {
  // Relaxed is enough: `other` holds a share of its own, so the blocks cannot be freed during the
  // copy.
  if (mCounter) mCounter->weakCount.fetch_add(1, std::memory_order_relaxed);
}

WeakReference WeakReference::CreateFor(XKTUnknown* object) {
  WeakReference reference;
  if (object == nullptr) return reference;
  // Both blocks are obtained before either is filled, so a failed second allocation only has to
  // give back the first.
  void* holderBlock = Allocator::Allocate(sizeof(detail::WeakReferenceHolder));
  void* counterBlock = nullptr;
  try {
    counterBlock = Allocator::Allocate(sizeof(detail::WeakReferenceCounter));
  } catch (...) {
    Allocator::Dispose(holderBlock, sizeof(detail::WeakReferenceHolder));
    throw;
  }
  // The strong count starts at 0, so Resolve returns nothing until AddStrongReference is called.
  // The weak count starts at 1 for the reference returned here.
  reference.mHolder = new (holderBlock) detail::WeakReferenceHolder{{object}, {0}};
  reference.mCounter = new (counterBlock) detail::WeakReferenceCounter{{1}};
  return reference;
}

void WeakReference::Reset() noexcept {
  // Both members are emptied first, so a repeated Reset drops no second share.
  detail::WeakReferenceCounter* counter = std::exchange(mCounter, nullptr);
  detail::WeakReferenceHolder* holder = std::exchange(mHolder, nullptr);
  if (counter == nullptr) return;
  // Acquire-release: the last drop sees every other share's use of the holder.
  if (counter->weakCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  holder->~WeakReferenceHolder();
  Allocator::Dispose(holder, sizeof(detail::WeakReferenceHolder));
  counter->~WeakReferenceCounter();
  Allocator::Dispose(counter, sizeof(detail::WeakReferenceCounter));
}

InterfaceRef<XKTUnknown> WeakReference::Resolve() const {
  if (mHolder == nullptr) return {};
  Backoff backoff;
  int32_t count = mHolder->strongCount.load(std::memory_order_acquire);
  for (;;) {
    if (count == 0) return {};
    // Raises the count only from the nonzero value just seen. A plain increment could take it from
    // 0 to 1 while the object is being destroyed.
    if (mHolder->strongCount.compare_exchange_strong(count, count + 1, std::memory_order_acq_rel,
                                                     std::memory_order_acquire))
      break;
    // `count` now holds the value another thread left; try again after a pause.
    backoff.Pause();
  }
  return InterfaceRef<XKTUnknown>::Adopt(mHolder->object.load(std::memory_order_acquire));
}

int32_t WeakReference::AddStrongReference() const {
  if (mHolder == nullptr) throw NullInterfaceException();
  return mHolder->strongCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t WeakReference::ReleaseStrongReference(bool& outDestroy) const noexcept {
  outDestroy = false;
  // A cleared pointer means the count already reached zero; a further release returns 0 without
  // making it negative.
  if (mHolder == nullptr || mHolder->object.load(std::memory_order_acquire) == nullptr) return 0;
  const int32_t count = mHolder->strongCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    mHolder->object.store(nullptr, std::memory_order_release);
    // The object is not destroyed here; the caller must do it when this flag is set.
    outDestroy = true;
  }
  return count;
}

int32_t WeakReference::GetStrongCount() const noexcept {
  return mHolder ? mHolder->strongCount.load(std::memory_order_relaxed) : 0;
}

}  // namespace XKT
