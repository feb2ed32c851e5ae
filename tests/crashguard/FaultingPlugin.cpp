// A plug-in whose exported functions fault on purpose, each in its own way,
// and functions that return normally. The COM-shaped ones take no arguments
// and return a 32-bit result like "DllRegisterServer"; MVMetaPlugin has the
// meta-plug-in entry's shape. Built without sanitizers, so every fault is a
// plain hardware fault that reaches the process's signal handlers.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Volatile, so the compiler cannot see the faults coming and replace them.
int* volatile gNullPointer = nullptr;
volatile int gZero = 0;
volatile int gNumerator = 7;  // "1 / x" would compile to a comparison
volatile int gRecursionLimit = -1;
const int kReadOnlyValue = 7;

std::atomic<int> gNormalReturns{0};
std::atomic<int> gArrived{0};
std::atomic<int> gParties{1};

__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == gRecursionLimit) return frame[0];
  // Used after the call, so it cannot become a loop.
  return Recurse(depth + 1) + frame[0];
}

}  // namespace

// Returns how often it was called, this call included.
FIXTURE_EXPORT int32_t ReturnNormally() { return ++gNormalReturns; }

FIXTURE_EXPORT int32_t FaultNullPointer() {
  *gNullPointer = 1;
  return 0;
}

// Writes into the module's read-only data.
FIXTURE_EXPORT int32_t FaultBadAddress() {
  int* volatile target = const_cast<int*>(&kReadOnlyValue);
  *target = 8;
  return 0;
}

// Touches a shared mapping past the end of its (empty) file: SIGBUS.
FIXTURE_EXPORT int32_t FaultBusError() {
  const int fd = memfd_create("plugharbor-fixture", 0);
  if (fd < 0) return -1;
  void* mapping = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (mapping == MAP_FAILED) return -1;
  *static_cast<volatile char*>(mapping) = 1;
  return 0;
}

FIXTURE_EXPORT int32_t FaultIllegalInstruction() {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ volatile("ud2");
#else
  __builtin_trap();
#endif
  return 0;
}

FIXTURE_EXPORT int32_t FaultDivideByZero() { return gNumerator / gZero; }

FIXTURE_EXPORT int32_t FaultStackOverflow() { return Recurse(0); }

// RendezvousThenFault waits (at most five seconds) until `parties` callers
// have arrived, then faults, so that several threads fault at once.
FIXTURE_EXPORT void SetRendezvousParties(int parties) {
  gArrived = 0;
  gParties = parties;
}

FIXTURE_EXPORT int32_t RendezvousThenFault() {
  ++gArrived;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (gArrived.load() < gParties.load() && std::chrono::steady_clock::now() < deadline) {
  }
  *gNullPointer = 1;
  return 0;
}

// The meta-plug-in entry shape. Selector 99 faults. Any other selector is
// written to block[1] and block[0] is returned, so a caller sees whether the
// selector, the parameter and the result passed through unchanged.
inline constexpr int32_t kFaultingSelector = 99;

FIXTURE_EXPORT int32_t MVMetaPlugin(int32_t selector, void* parameter) {
  if (selector == kFaultingSelector) return FaultNullPointer();
  auto* block = static_cast<int32_t*>(parameter);
  block[1] = selector;
  return block[0];
}
