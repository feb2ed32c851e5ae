// Test objects for the SDK services: a weak-reference capable object, one
// without weak references, and a media manager that records removals.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "MF/MediaManager.h"
#include "XKT/WeakReference.h"

namespace phtest {

class WeakObject : public XKT::WeakReferenceCapableObject<WeakObject> {};

// Counted, but hands out no weak references.
class PlainObject : public XKT::Counted<XKTUnknown> {
 public:
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    return XKT::AnswerQuery(this, this, iid == IID_XKTUnknown, out);
  }
};

class RecordingMediaManager : public XKT::Counted<MF::IMediaManager> {
 public:
  XKT::XKTRESULT QueryInterface(const GUID&, void** out) override {
    *out = nullptr;
    return XKT::kNoInterface;
  }
  XKT::XKTRESULT CallbackInstanceIDRemoved(int32_t id, int32_t reserved1,
                                           int32_t reserved2) override {
    {
      std::lock_guard lock(mMutex);
      mRemoved.push_back(id);
      mReservedNonZero = mReservedNonZero || reserved1 != 0 || reserved2 != 0;
    }
    if (onRemoved) onRemoved(id);
    return XKT::kSuccess;
  }
  std::vector<int32_t> Removed() {
    std::lock_guard lock(mMutex);
    return mRemoved;
  }
  bool ReservedNonZero() {
    std::lock_guard lock(mMutex);
    return mReservedNonZero;
  }
  std::function<void(int32_t)> onRemoved;

 private:
  std::mutex mMutex;
  std::vector<int32_t> mRemoved;
  bool mReservedNonZero = false;
};

// Installs a recording media manager for the scope and removes it after.
class ScopedMediaManager {
 public:
  ScopedMediaManager() : mManager(new RecordingMediaManager) { MF::SetMediaManager(mManager); }
  ~ScopedMediaManager() { MF::SetMediaManager({}); }
  RecordingMediaManager& operator*() const { return *mManager; }
  RecordingMediaManager* operator->() const { return mManager.GetRaw(); }

 private:
  XKT::InterfaceRef<RecordingMediaManager> mManager;
};

}  // namespace phtest
