/*
 * Checks weak references to a reference-counted object: they resolve to a strong reference while
 * the object lives, and to nothing once the last strong one is gone. Probe is the object under
 * test; it reports its destruction through a counter owned by the test and answers for a second
 * interface. The tests follow the strong count through resolving, querying and releasing, and the
 * last one does so with several threads.
 */
#include "XKT/WeakReference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// {6C1D0E52-93A4-4C7B-8E21-5F0A9B3D7C11}
constexpr GUID IID_IProbe = {0x6C1D0E52, 0x93A4, 0x4C7B, {0x8E, 0x21, 0x5F, 0x0A, 0x9B, 0x3D, 0x7C, 0x11}};
// {0F0F0F0F-1111-2222-3333-444455556666}
constexpr GUID IID_Unrelated = {0x0F0F0F0F, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

class IProbe : public XKTUnknown {
 public:
  virtual bool IsAlive() const = 0;
};

// A second interface beside the primary one, so that QueryInterface must
// hand out the right sub-object.
class Probe : public XKT::WeakReferenceCapableObject<Probe, XKT::IWeakReferenceCapable, IProbe> {
 public:
  explicit Probe(std::atomic<int>* destroyed = nullptr) : mDestroyed(destroyed) {}
  ~Probe() override {
    // Cleared before the counter is raised, so a reference wrongly handed out during destruction
    // can be seen through IsAlive.
    mAlive.store(false);
    if (mDestroyed) mDestroyed->fetch_add(1);
  }
  bool IsAlive() const override { return mAlive.load(); }
  // The cast must come before the conversion to void*. IProbe is not the first base, so its
  // sub-object has an address of its own, and a plain this would make callers use the wrong one.
  void* FindInterface(const GUID& iid) {
    return iid == IID_IProbe ? static_cast<IProbe*>(this) : nullptr;
  }

 private:
  std::atomic<bool> mAlive{true};
  std::atomic<int>* mDestroyed;
};

TEST(WeakReference, ResolvesWhileTheObjectLivesAndNeverKeepsItAlive) {
  std::atomic<int> destroyed{0};
  XKT::InterfaceRef<Probe> probe(new Probe(&destroyed));
  XKT::WeakReference weak = probe->GetWeakReference();
  XKT::WeakReference copy = weak;
  EXPECT_EQ(copy, weak);
  EXPECT_EQ(weak.GetStrongCount(), 1);

  {
    XKT::InterfaceRef<XKTUnknown> resolved = copy.Resolve();
    ASSERT_TRUE(resolved);
    EXPECT_EQ(weak.GetStrongCount(), 2);
    // Probe contains XKTUnknown twice, once under each interface, so the cast names the base whose
    // address is expected.
    EXPECT_EQ(resolved.GetRaw(), static_cast<XKT::IWeakReferenceCapable*>(probe.GetRaw()));
  }
  EXPECT_EQ(weak.GetStrongCount(), 1);

  probe.Reset();  // the last strong reference: weak ones do not hold it
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_FALSE(weak.Resolve());
  EXPECT_FALSE(copy.Resolve());
  EXPECT_FALSE(copy.ResolveAs<IProbe>(IID_IProbe));
  EXPECT_EQ(weak.GetStrongCount(), 0);
}

TEST(WeakReference, EmptyReferencesResolveToNull) {
  XKT::WeakReference empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(empty.Resolve());
  EXPECT_TRUE(XKT::WeakReference::CreateFor(nullptr).IsEmpty());
  EXPECT_THROW(empty.AddStrongReference(), XKT::NullInterfaceException);
  // Starts true, so the check proves that the call itself writes false.
  bool destroy = true;
  EXPECT_EQ(empty.ReleaseStrongReference(destroy), 0);
  EXPECT_FALSE(destroy) << "an object without a holder is never destroyed by Release";

  XKT::InterfaceRef<Probe> probe(new Probe);
  XKT::WeakReference weak = probe->GetWeakReference();
  const XKT::WeakReference& alias = weak;
  weak = alias;  // self-assignment keeps the share
  EXPECT_TRUE(weak.Resolve());
  weak.Reset();
  EXPECT_TRUE(weak.IsEmpty());
}

TEST(WeakReference, QueryInterfaceAnswersEveryInterfaceOfTheObject) {
  XKT::InterfaceRef<Probe> probe(new Probe);
  XKT::WeakReference weak = probe->GetWeakReference();

  XKT::InterfaceRef<IProbe> asProbe = weak.ResolveAs<IProbe>(IID_IProbe);
  ASSERT_TRUE(asProbe);
  EXPECT_TRUE(asProbe->IsAlive());
  EXPECT_EQ(asProbe.GetRaw(), static_cast<IProbe*>(probe.GetRaw()));

  auto capable = weak.ResolveAs<XKT::IWeakReferenceCapable>(XKT::IID_IWeakReferenceCapable);
  ASSERT_TRUE(capable);
  EXPECT_EQ(capable->GetWeakReference(), weak);
  EXPECT_EQ(weak.GetStrongCount(), 3);  // probe, asProbe, capable

  // Starts non-null, so the check proves that a failed query clears the output. The count of 3 at
  // the end shows that failed queries take no reference.
  void* out = &out;
  EXPECT_EQ(probe->QueryInterface(IID_Unrelated, &out), XKT::kNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(probe->QueryInterface(IID_XKTUnknown, nullptr), XKT::kNoInterface);
  EXPECT_EQ(weak.GetStrongCount(), 3);
}

// Threads resolve and drop references as fast as they can while the main
// thread drops the last strong reference: every resolved object is alive,
// the object is destroyed exactly once, and afterwards nothing resolves.
TEST(WeakReference, ResolvingRacesWithTheLastReleaseSafely) {
  constexpr int kRounds = 200;
  constexpr int kThreads = 4;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> destroyed{0};
    XKT::InterfaceRef<Probe> probe(new Probe(&destroyed));
    XKT::WeakReference weak = probe->GetWeakReference();
    std::atomic<bool> start{false};
    std::atomic<int> deadSeen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // A thread has its own copy of the weak reference but uses the flags and counters by
      // reference, so it must be joined before the round ends.
      threads.emplace_back([&, copy = weak] {
        while (!start.load()) std::this_thread::yield();
        // Leaves the loop when resolving first fails, which needs probe.Reset() below to have run.
        for (;;) {
          XKT::InterfaceRef<IProbe> resolved = copy.ResolveAs<IProbe>(IID_IProbe);
          if (!resolved) break;
          if (!resolved->IsAlive()) deadSeen.fetch_add(1);
        }
      });
    }
    start.store(true);
    probe.Reset();
    // Joining comes before the checks because a worker may hold the last strong reference, and the
    // object is then destroyed on that thread.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(deadSeen.load(), 0);
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_FALSE(weak.Resolve());
  }
}

}  // namespace
