// The host's lock: recursive, like a Windows critical section, so that a
// thread that holds it may take it again.
#pragma once

#include <mutex>

namespace XKT {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { mMutex.lock(); }
  void Leave() { mMutex.unlock(); }

 private:
  std::recursive_mutex mMutex;
};

// Holds the lock for its lifetime. The label names the holder (the
// operation that takes the lock) for diagnostics; it must outlive the lock.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section, const char* label = nullptr)
      : mSection(section), mLabel(label) {
    mSection.Enter();
  }
  ~CriticalSectionLock() { mSection.Leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  const char* Label() const { return mLabel; }

 private:
  CriticalSection& mSection;
  const char* mLabel;
};

}  // namespace XKT
