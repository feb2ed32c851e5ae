// A start-up nesting level shared by the host libraries' Initialize and
// Shutdown: thread-safe and never below 0.
#pragma once

#include <atomic>
#include <cstdint>

namespace Host::detail {

class NestingLevel {
 public:
  void Raise() { mLevel.fetch_add(1, std::memory_order_acq_rel); }
  void Lower() {
    int32_t level = mLevel.load(std::memory_order_acquire);
    while (level > 0 && !mLevel.compare_exchange_weak(level, level - 1, std::memory_order_acq_rel)) {
    }
  }
  int32_t Get() const { return mLevel.load(std::memory_order_acquire); }

 private:
  std::atomic<int32_t> mLevel{0};
};

}  // namespace Host::detail
