// The floating-point controls of a thread: rounding modes, exception masks
// and, on x86, the SSE flush-to-zero and denormals-are-zero bits. A signal
// handler starts with the system's default controls, and a jump out of it
// keeps them; the guard saves the caller's controls before a guarded call and
// puts them back after a caught fault.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <cstdint>
#else
#include <fenv.h>
#endif

namespace ML::posix {

#if defined(__x86_64__) || defined(__i386__)

// The x87 control word and the SSE control and status register: a few
// cycles to save, against about a hundred for the whole fenv_t.
struct FloatingPointControls {
  uint16_t x87ControlWord;
  uint32_t sseControlStatus;
};

inline FloatingPointControls SaveFloatingPointControls() {
  FloatingPointControls controls{};
  __asm__ volatile("fnstcw %0" : "=m"(controls.x87ControlWord));
#if defined(__x86_64__) || defined(__SSE__)
  __asm__ volatile("stmxcsr %0" : "=m"(controls.sseControlStatus));
#endif
  return controls;
}

inline void RestoreFloatingPointControls(const FloatingPointControls& controls) {
  __asm__ volatile("fldcw %0" : : "m"(controls.x87ControlWord));
#if defined(__x86_64__) || defined(__SSE__)
  __asm__ volatile("ldmxcsr %0" : : "m"(controls.sseControlStatus));
#endif
}

#else

struct FloatingPointControls {
  fenv_t environment;
};

inline FloatingPointControls SaveFloatingPointControls() {
  FloatingPointControls controls;
  fegetenv(&controls.environment);
  return controls;
}

inline void RestoreFloatingPointControls(const FloatingPointControls& controls) {
  fesetenv(&controls.environment);
}

#endif

}  // namespace ML::posix
