#include "AlternateSignalStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace ML::posix {
namespace {

// A stack mapped with one inaccessible page below it, so that a handler that
// overruns it faults instead of overwriting memory.
class OwnedAlternateStack {
 public:
  OwnedAlternateStack() {
    const size_t guardSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapping = mmap(nullptr, guardSize + kAlternateSignalStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    if (mprotect(mapping, guardSize, PROT_NONE) != 0) {
      munmap(mapping, guardSize + kAlternateSignalStackSize);
      return;
    }
    stack_t ours{};
    ours.ss_sp = static_cast<char*>(mapping) + guardSize;
    ours.ss_size = kAlternateSignalStackSize;
    if (sigaltstack(&ours, &mPrevious) != 0) {
      munmap(mapping, guardSize + kAlternateSignalStackSize);
      return;
    }
    mMapping = mapping;
    mMappingSize = guardSize + kAlternateSignalStackSize;
    mStack = ours.ss_sp;
  }

  ~OwnedAlternateStack() {
    if (!mMapping) return;
    stack_t current{};
    // Someone else may have replaced ours since; theirs is left alone.
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == mStack) {
      if (sigaltstack(&mPrevious, nullptr) != 0) return;  // never unmap a stack in use
    }
    munmap(mMapping, mMappingSize);
  }

  OwnedAlternateStack(const OwnedAlternateStack&) = delete;
  OwnedAlternateStack& operator=(const OwnedAlternateStack&) = delete;

 private:
  void* mMapping = nullptr;
  size_t mMappingSize = 0;
  void* mStack = nullptr;
  stack_t mPrevious{};
};

bool HasUsableAlternateStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0) return false;
  return !(current.ss_flags & SS_DISABLE) && current.ss_size >= kSmallestUsableAlternateStack;
}

void InstallOwnedStack() { static thread_local OwnedAlternateStack stack; }

thread_local bool tAlternateStackChecked = false;

}  // namespace

void EnsureAlternateSignalStack() {
  if (tAlternateStackChecked) return;
  tAlternateStackChecked = true;
  if (!HasUsableAlternateStack()) InstallOwnedStack();
}

}  // namespace ML::posix
