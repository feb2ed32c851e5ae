/*
 * Checks what a TimelineSuiteObject hands out on behalf of a sequence: the sequence itself, its
 * frame rate, a cutlist provider and a marker callback handler. The tests set a sequence on a
 * fresh object and read the getters, whose answers come from that sequence unless a provider or
 * marker owner is set explicitly. The order of the setters matters, because a later
 * SetCutlistProvider replaces the frame rate taken from the sequence. Several tests drop or swap
 * the sequence half way to pin down what the object keeps of it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "PlugHarbor/TimelineSuiteObject.h"
#include "../sdkservices/SDKServicesTestSupport.h"
#include "TimelineFixtures.h"

namespace {

using ML::TimelineSuiteObject;
using namespace timelinetest;
using kelpmediatypes::kFrameRate_VideoNTSC;
using kelpmediatypes::kFrameRate_VideoPAL;

// The returned reference is the only one to the object, so a test that clears it ends the object's
// life.
XKT::InterfaceRef<TimelineSuiteObject> NewSuiteObject() {
  return XKT::InterfaceRef<TimelineSuiteObject>(new TimelineSuiteObject());
}

// A sequence that offers no weak references.
class StrongOnlySequence final : public XKT::Counted<BE::ISequence> {
 public:
  // Knows only ISequence and the base interface, so a query for IWeakReferenceCapable gets
  // kNoInterface and a null pointer.
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    *out = nullptr;
    if (!(iid == BE::IID_ISequence || iid == IID_XKTUnknown)) return XKT::kNoInterface;
    *out = static_cast<BE::ISequence*>(this);
    AddRef();
    return 0;
  }
  // Differs from the PAL rate set earlier in the refusal test, so a refused sequence that still
  // changed the rate would be noticed.
  kelpmediatypes::FrameRate GetFrameRate() override { return kFrameRate_VideoNTSC; }
};

TEST(TimelineSuiteObject, NewObjectHoldsNothingAndAnswersItsInterfaces) {
  auto object = NewSuiteObject();
  EXPECT_EQ(object->GetCallingContext(), 0);
  EXPECT_EQ(object->GetImporterTrackIndex(), 0xFFFFFFFFu);
  EXPECT_FALSE(object->GetSequence());
  EXPECT_FALSE(object->GetCutlistProvider());
  EXPECT_FALSE(object->GetMarkerCallbackHandler());
  EXPECT_EQ(object->GetFrameRate(), kelpmediatypes::FrameRate());

  for (const GUID& iid : {ML::IID_TimelineSuiteObject, XKT::IID_IWeakReferenceCapable, IID_XKTUnknown}) {
    void* out = nullptr;
    ASSERT_EQ(object->QueryInterface(iid, &out), 0);
    EXPECT_EQ(out, static_cast<XKT::IWeakReferenceCapable*>(object.GetRaw()));
    // Each successful query added a reference. Without this release the object would outlive the
    // clearing of the last reference at the end of the test.
    object->Release();
  }
  // Starts out non-null so that the check below proves a refused query clears the pointer.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(BE::IID_ISequence, &out), static_cast<int32_t>(0xA00A0001u));
  EXPECT_EQ(out, nullptr);

  // Weak references to the object itself follow its life.
  XKT::WeakReference weak = object->GetWeakReference();
  EXPECT_TRUE(weak.Resolve());
  object = {};
  EXPECT_FALSE(weak.Resolve());
}

TEST(TimelineSuiteObject, HoldsTheSequenceWeakly) {
  auto object = NewSuiteObject();
  auto sequence = BE::MemorySequence::Create(kFrameRate_VideoNTSC);
  object->SetSequence(AsSequence(sequence));
  EXPECT_EQ(object->GetSequence().GetRaw(), static_cast<BE::ISequence*>(sequence.GetRaw()));
  EXPECT_EQ(object->GetFrameRate(), kFrameRate_VideoNTSC);

  sequence = {};
  EXPECT_FALSE(object->GetSequence()) << "the sequence died while the object lives";
  EXPECT_FALSE(object->GetCutlistProvider());
  EXPECT_FALSE(object->GetMarkerCallbackHandler());
  // The rate was taken over when the sequence was set, so it remains after the sequence has gone.
  EXPECT_EQ(object->GetFrameRate(), kFrameRate_VideoNTSC);
}

TEST(TimelineSuiteObject, NullSequenceKeepsTheRateAndAStrongOnlySequenceIsRefused) {
  auto object = NewSuiteObject();
  auto sequence = BE::MemorySequence::Create(kFrameRate_VideoPAL);
  object->SetSequence(AsSequence(sequence));
  object->SetSequence({});
  EXPECT_FALSE(object->GetSequence());
  EXPECT_EQ(object->GetFrameRate(), kFrameRate_VideoPAL);

  // Puts a sequence back so that the refused call has an earlier state to leave alone.
  object->SetSequence(AsSequence(sequence));
  EXPECT_THROW(object->SetSequence(XKT::InterfaceRef<BE::ISequence>(new StrongOnlySequence())),
               XKT::NullInterfaceException);
  EXPECT_TRUE(object->GetSequence()) << "the previous sequence stays";
  EXPECT_EQ(object->GetFrameRate(), kFrameRate_VideoPAL);
}

TEST(TimelineSuiteObject, CutlistProviderFallsBackToTheSequence) {
  BE::MemorySequence::Features features;
  features.cutlistProvider = true;
  auto sequence = BE::MemorySequence::Create(kFrameRate_VideoPAL, features);
  auto plain = BE::MemorySequence::Create(kFrameRate_VideoPAL);
  auto object = NewSuiteObject();
  object->SetSequence(AsSequence(sequence));

  // Twice the sequence's 25 fps, so the check can tell the rate passed here from the sequence's
  // own.
  const kelpmediatypes::FrameRate fifty = kelpmediatypes::kFrameRate_VideoPAL_HD;
  object->SetCutlistProvider({}, fifty);
  EXPECT_EQ(object->GetCutlistProvider().GetRaw(),
            static_cast<MF::IRenderableCutlistProvider*>(sequence.GetRaw()));
  EXPECT_EQ(object->GetFrameRate(), fifty);

  // Comes from the first sequence, while the object is about to move to one without a provider.
  // The later match can therefore only be the explicit provider.
  XKT::InterfaceRef<MF::IRenderableCutlistProvider> explicitProvider(
      Query<MF::IRenderableCutlistProvider>(static_cast<BE::ISequence*>(sequence.GetRaw()),
                                            MF::IID_IRenderableCutlistProvider));
  object->SetSequence(AsSequence(plain));
  EXPECT_FALSE(object->GetCutlistProvider()) << "a sequence that provides no cutlist";
  object->SetCutlistProvider(explicitProvider, kFrameRate_VideoNTSC);
  EXPECT_EQ(object->GetCutlistProvider(), explicitProvider);
  EXPECT_EQ(object->GetFrameRate(), kFrameRate_VideoNTSC);
}

TEST(TimelineSuiteObject, MarkerHandlerIsMadeOnceForTheSequenceAndReplacedBySetMarkerOwner) {
  MarkedSequence marked = MakeMarkedSequence();
  auto object = NewSuiteObject();
  object->SetSequence(AsSequence(marked.sequence));
  auto handler = object->GetMarkerCallbackHandler();
  ASSERT_TRUE(handler);
  EXPECT_EQ(object->GetMarkerCallbackHandler(), handler);
  EXPECT_EQ(handler->GetMarkerOwner(), OwnerOf(marked.sequence));

  // Even the same owner gets a new handler. The test still holds the old one, so its address
  // cannot be reused and the comparison is sound.
  object->SetMarkerOwner(OwnerOf(marked.sequence));
  EXPECT_NE(object->GetMarkerCallbackHandler(), handler);

  BE::MemorySequence::Features noMarkers;
  noMarkers.markerOwner = false;
  auto bare = BE::MemorySequence::Create(kFrameRate_VideoPAL, noMarkers);
  auto other = NewSuiteObject();
  other->SetSequence(AsSequence(bare));
  auto nullOwnerHandler = other->GetMarkerCallbackHandler();
  ASSERT_TRUE(nullOwnerHandler) << "a sequence that owns no markers gets a handler with no owner";
  EXPECT_FALSE(nullOwnerHandler->GetMarkerOwner());
  EXPECT_EQ(nullOwnerHandler->GetFirstMarker(), ML::MarkerCallbackHandler::kNoMarker);
}

TEST(TimelineSuiteObject, ThreadsAskingForTheMarkerHandlerAtOnceShareOne) {
  MarkedSequence marked = MakeMarkedSequence();
  auto object = NewSuiteObject();
  object->SetSequence(AsSequence(marked.sequence));
  // Sized before the threads start, and each thread writes only its own element, so the vector
  // needs no lock.
  std::vector<ML::MarkerCallbackHandler*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = object->GetMarkerCallbackHandler().GetRaw(); });
  for (auto& thread : threads) thread.join();
  for (ML::MarkerCallbackHandler* handler : seen) EXPECT_EQ(handler, seen.front());
  // A later call on this thread gets the same handler, so the object kept the one the threads saw.
  EXPECT_EQ(object->GetMarkerCallbackHandler().GetRaw(), seen.front());
}

}  // namespace
