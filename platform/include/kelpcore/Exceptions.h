// The host's structured-exception filter, and the exception codes that
// low-level faults carry. On this platform a fault is a signal raised on the
// faulting thread; the crash guard maps it to the code of the matching
// Windows exception before it asks the filter:
//   SIGSEGV, SIGBUS                -> kExceptionAccessViolation
//   SIGILL                         -> kExceptionIllegalInstruction
//   SIGFPE, integer division       -> kExceptionIntegerDivideByZero
//   SIGFPE, floating point         -> kExceptionFloatingPoint
#pragma once

#include <cstdint>

namespace kelpcore::utility::exceptions {

inline constexpr uint32_t kExceptionAccessViolation = 0xC0000005u;
inline constexpr uint32_t kExceptionIllegalInstruction = 0xC000001Du;
inline constexpr uint32_t kExceptionIntegerDivideByZero = 0xC0000094u;
inline constexpr uint32_t kExceptionFloatingPoint = 0xC000008Eu;

// What a filter tells the frame that asked it, with the values of a Windows
// exception filter expression.
enum class FilterDisposition : int32_t {
  ContinueExecution = -1,  // resume at the faulting instruction
  ContinueSearch = 0,      // not ours: pass the exception on, untouched
  ExecuteHandler = 1,      // run the frame's handler
};

// The filter hook. It is called from the fault's signal handler, on the
// faulting thread's alternate signal stack, so a hook must be
// async-signal-safe (no allocation, no locks, no stdio).
using FilterHook = FilterDisposition (*)(uint32_t exceptionCode, const char* sourceFile,
                                         int sourceLine, const char* function);
void SetFilterHook(FilterHook hook);  // null restores the default

// Asks the host whether the frame at `sourceFile`:`sourceLine` in `function`
// should handle the exception. The default runs the handler for the four
// fault codes above and passes every other code on. Async-signal-safe.
FilterDisposition InternalHiddenFilterWindowsSEHException(uint32_t exceptionCode,
                                                          const char* sourceFile, int sourceLine,
                                                          const char* function);

}  // namespace kelpcore::utility::exceptions
