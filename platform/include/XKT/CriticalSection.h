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

// Holds the lock for its lifetime.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) : mSection(section) { mSection.Enter(); }
  ~CriticalSectionLock() { mSection.Leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& mSection;
};

}  // namespace XKT
