/*
 * Checks the in-memory sequences, markers and marker collections, and the helpers that classify a
 * marker through its IMarker interface. Feature flags given at creation decide which interfaces a
 * sequence answers. A collection hands out its entries either whole or filtered by a time.
 * Properties set on a marker, not a separate type, make it a chapter or a web link and supply the
 * text shown for it.
 */
#include <gtest/gtest.h>

#include "BE/MemoryBackend.h"
#include "ML/SequenceMarkers.h"

namespace {

using kelpmediatypes::TickTime;

// Start and duration are in ticks, so the tests can place markers exactly one tick apart.
XKT::InterfaceRef<BE::MemoryMarker> MarkerAt(int64_t start, int64_t duration, UTF16String name = u"") {
  return BE::MemoryMarker::Create(
      {TickTime::TicksToTime(start), TickTime::TicksToTime(duration), std::move(name), u""});
}

// Reports whether the sequence answers the interface, and releases the reference gained by a
// successful query so that probing leaves the count unchanged.
bool Answers(BE::MemorySequence& sequence, const GUID& iid) {
  void* out = nullptr;
  const bool answered = static_cast<BE::ISequence&>(sequence).QueryInterface(iid, &out) == 0;
  if (answered) static_cast<XKTUnknown*>(out)->Release();
  return answered;
}

TEST(MemoryBackend, SequenceAnswersTheInterfacesItsFeaturesName) {
  auto standard = BE::MemorySequence::Create(kelpmediatypes::kFrameRate_VideoPAL);
  BE::MemorySequence::Features all;
  // Only these two flags need setting: the default features already include the property interface
  // and the marker owner, as the standard column below expects.
  all.dvdMarkerSource = all.cutlistProvider = true;
  BE::MemorySequence::Features none;
  none.propertyInterface = none.markerOwner = false;
  auto full = BE::MemorySequence::Create(kelpmediatypes::kFrameRate_VideoPAL, all);
  auto bare = BE::MemorySequence::Create(kelpmediatypes::kFrameRate_VideoPAL, none);
  // Each row gives one interface and the expected answer of the three sequences. The first two
  // rows hold whatever the flags say.
  const struct {
    GUID iid;
    bool standard, full, bare;
  } cases[] = {
      {BE::IID_ISequence, true, true, true},
      {XKT::IID_IWeakReferenceCapable, true, true, true},
      {BE::IID_IPropertyInterface, true, true, false},
      {BE::IID_IMarkerOwner, true, true, false},
      {BE::IID_IDVDMarkerSource, false, true, false},
      {MF::IID_IRenderableCutlistProvider, false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Answers(*standard, c.iid), c.standard);
    EXPECT_EQ(Answers(*full, c.iid), c.full);
    EXPECT_EQ(Answers(*bare, c.iid), c.bare);
  }
  full->SetFrameRate(kelpmediatypes::kFrameRate_VideoNTSC);
  EXPECT_EQ(full->GetFrameRate(), kelpmediatypes::kFrameRate_VideoNTSC);
}

// Both ends of a span count as inside. At tick 100 the instant marker (100 + 0) and the span (50 +
// 50 = 100) match, while the one starting at 101 does not.
TEST(MemoryBackend, MarkersAtATimeAreThoseWhoseSpanHoldsIt) {
  auto collection = BE::MemoryMarkerCollection::Create();
  auto instant = MarkerAt(100, 0);
  auto span = MarkerAt(50, 50);
  auto later = MarkerAt(101, 10);
  collection->Add(instant);
  collection->Add(span);
  collection->Add(later);
  // The null entry counts in GetMarkers, giving 4, but the lookup by time has to skip it rather
  // than call through it.
  collection->Add(XKT::InterfaceRef<XKTUnknown>());  // listed, but no marker
  BE::MarkerList all;
  collection->GetMarkers(all);
  EXPECT_EQ(all.size(), 4u);

  BE::MarkerList at100;
  collection->GetMarkersAtTime(TickTime::TicksToTime(100), at100);
  ASSERT_EQ(at100.size(), 2u);
  // The lists hold IWeakReferenceCapable pointers, so the marker is cast to that base first; with
  // several bases its address may differ from the object's own. Matches come in the order they
  // were added.
  EXPECT_EQ(at100[0].GetRaw(), static_cast<XKT::IWeakReferenceCapable*>(instant.GetRaw()));
  EXPECT_EQ(at100[1].GetRaw(), static_cast<XKT::IWeakReferenceCapable*>(span.GetRaw()));
}

TEST(SequenceMarkers, KindsNamesAndWebLinksComeFromProperties) {
  auto comment = MarkerAt(0, 0, u"Comment");
  auto chapter = MarkerAt(0, 0);
  // The chapter name is given as UTF-16, stored as UTF-8 and expected back as UTF-16 below, so the
  // accented letter tests both conversions.
  chapter->SetValue(XKT::ImmutableString::CreateStatic(ML::kSequenceMarkerChapter),
                    BE::SerializeableValue<UTF8String>(u"Chapter \u00E9"));
  auto link = MarkerAt(0, 0, u"Link");
  link->SetValue(XKT::ImmutableString::CreateStatic(ML::kSequenceMarkerWebLinkURL),
                 BE::SerializeableValue<UTF8String>("https://example.org/"));

  EXPECT_FALSE(ML::IsChapterMarker(XKT::InterfaceRef<BE::IMarker>(comment.GetRaw())));
  EXPECT_FALSE(ML::IsWebLinkMarker(XKT::InterfaceRef<BE::IMarker>(comment.GetRaw())));
  EXPECT_TRUE(ML::IsChapterMarker(XKT::InterfaceRef<BE::IMarker>(chapter.GetRaw())));
  EXPECT_EQ(ML::GetMarkerTextName(XKT::InterfaceRef<BE::IMarker>(chapter.GetRaw())), u"Chapter \u00E9")
      << "a chapter without a name shows its chapter name";
  EXPECT_EQ(ML::GetMarkerTextName(XKT::InterfaceRef<BE::IMarker>(comment.GetRaw())), u"Comment");

  // Stale text in both outputs shows that they are overwritten, even the target, for which the
  // link has no property.
  UTF16String url = u"stale", target = u"stale";
  ML::GetWebLinkMarkerData(XKT::InterfaceRef<BE::IMarker>(link.GetRaw()), url, target);
  EXPECT_EQ(url, u"https://example.org/");
  EXPECT_EQ(target, u"") << "no frame target";
  EXPECT_THROW(ML::IsChapterMarker({}), XKT::NullInterfaceException);
}

}  // namespace
