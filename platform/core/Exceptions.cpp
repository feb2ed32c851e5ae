#include "kelpcore/Exceptions.h"

#include <atomic>

namespace kelpcore::utility::exceptions {
namespace {

FilterDisposition DefaultFilter(uint32_t exceptionCode, const char*, int, const char*) {
  switch (exceptionCode) {
    case kExceptionAccessViolation:
    case kExceptionIllegalInstruction:
    case kExceptionIntegerDivideByZero:
    case kExceptionFloatingPoint:
      return FilterDisposition::ExecuteHandler;
    default:
      return FilterDisposition::ContinueSearch;
  }
}

// A lock-free atomic, so reading it in a signal handler is safe.
std::atomic<FilterHook> gFilterHook{&DefaultFilter};
static_assert(std::atomic<FilterHook>::is_always_lock_free);

}  // namespace

void SetFilterHook(FilterHook hook) {
  gFilterHook.store(hook ? hook : &DefaultFilter, std::memory_order_release);
}

FilterDisposition InternalHiddenFilterWindowsSEHException(uint32_t exceptionCode,
                                                          const char* sourceFile, int sourceLine,
                                                          const char* function) {
  return gFilterHook.load(std::memory_order_acquire)(exceptionCode, sourceFile, sourceLine,
                                                     function);
}

}  // namespace kelpcore::utility::exceptions
