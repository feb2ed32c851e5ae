/*
 * Checks the handler through which a plug-in walks a sequence's markers and asks for their data by
 * selector. A handler is bound to an owner with Init; GetFirstMarker then takes a snapshot, and
 * GetNextMarker steps through it by opaque handles until kNoMarker. GetMarkerDataCallback writes
 * the answer for one handle to a caller's buffer, which the helper Ask fills with a pattern
 * beforehand. The handler keeps neither the owner nor its markers alive, so tests also drop them
 * and look at what is left.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <variant>

#include "PlugHarbor/MarkerCallbackHandler.h"
#include "TimelineFixtures.h"

namespace {

using ML::MarkerCallbackHandler;
using namespace timelinetest;

void* const kNoMarker = MarkerCallbackHandler::kNoMarker;

// Binds a new handler to owner. An empty reference is allowed and gives a handler that has no
// markers. The handler does not keep the owner alive; the caller must hold the sequence as long as
// it is needed.
XKT::InterfaceRef<MarkerCallbackHandler> HandlerFor(XKT::InterfaceRef<BE::IMarkerOwner> owner) {
  XKT::InterfaceRef<MarkerCallbackHandler> handler(new MarkerCallbackHandler());
  handler->Init(std::move(owner));
  return handler;
}

// Every handle of a walk from the first marker to the end.
std::vector<void*> Walk(MarkerCallbackHandler& handler) {
  // The limit of 100 ends the loop should GetNextMarker ever go round in circles; the fixture has
  // five markers.
  std::vector<void*> handles;
  for (void* marker = handler.GetFirstMarker(); marker != kNoMarker && handles.size() < 100;
       marker = handler.GetNextMarker(marker))
    handles.push_back(marker);
  return handles;
}

// What a selector wrote: the 64 bits at out, read as the datum's type.
union Out {
  // The selector decides which member holds the answer, and the caller has to read that one.
  int32_t int32;
  int64_t int64;
  const char* text;
  unsigned char bytes[8];
};

Out Ask(MarkerCallbackHandler& handler, void* marker, int selector) {
  Out out;
  // The pattern makes an untouched buffer recognisable: a written zero or null pointer differs
  // from it, and tests of refused handles look for 0xAB in the first byte.
  std::memset(out.bytes, 0xAB, sizeof out.bytes);
  handler.GetMarkerDataCallback(marker, selector, &out);
  return out;
}

TEST(MarkerCallbackHandler, WalksOrdinaryThenDVDMarkersToTheEnd) {
  MarkedSequence marked = MakeMarkedSequence();
  auto handler = HandlerFor(OwnerOf(marked.sequence));
  const std::vector<void*> handles = Walk(*handler);
  ASSERT_EQ(handles.size(), 5u);
  // The first three are ordinary markers, the last two DVD markers.
  const TickTime starts[] = {Frames(10), Frames(20), Frames(30), Frames(40), Frames(50)};
  for (size_t i = 0; i < handles.size(); ++i)
    EXPECT_EQ(Ask(*handler, handles[i], ML::kMarkerData_StartTime).int64, starts[i].GetTicks()) << i;
  // The end is reached from the last handle, and stays the end when kNoMarker or null is passed
  // in.
  EXPECT_EQ(handler->GetNextMarker(handles.back()), kNoMarker);
  EXPECT_EQ(handler->GetNextMarker(kNoMarker), kNoMarker);
  EXPECT_EQ(handler->GetNextMarker(nullptr), kNoMarker);

  // One snapshot: a marker added later is not seen.
  marked.sequence->Markers().Add(BE::MemoryMarker::Create({Frames(1), {}, u"Late", u""}));
  // The late marker starts at frame 1, before the others, yet the first handle stays the same. The
  // snapshot of the first walk is reused, so handles a plug-in holds remain valid.
  EXPECT_EQ(handler->GetFirstMarker(), handles.front());
  EXPECT_EQ(Walk(*handler), handles);
}

using Expected = std::variant<int32_t, int64_t, const char*>;
// One question and its answer. position is the index in the walk, and the type held by expected
// decides how the output is read. A zero meant as 64 bits must therefore be written as int64_t{0},
// since a plain 0 is checked as 32 bits.
struct SelectorCase {
  size_t position;
  int selector;
  Expected expected;  // a null text is a null pointer written
};

TEST(MarkerCallbackHandler, AnswersEachSelectorForEachKindOfMarker) {
  MarkedSequence marked = MakeMarkedSequence();
  auto handler = HandlerFor(OwnerOf(marked.sequence));
  const std::vector<void*> handles = Walk(*handler);
  ASSERT_EQ(handles.size(), 5u);
  // Expects that a null pointer is written. Leaving the buffer alone would not pass, because Ask
  // has filled it with a pattern.
  const char* const none = nullptr;
  const SelectorCase cases[] = {
      // Selector 7 for every kind: chapter property or DVD marker.
      {0, 7, 0}, {1, 7, 1}, {2, 7, 0}, {3, 7, 1}, {4, 7, 1},
      // The comment marker.
      {0, 3, "check colour"}, {0, 4, none}, {0, 5, none}, {0, 16, "Note"}, {0, 8, 0},
      {0, 18, Frames(5).GetTicks()}, {0, 99, 0},
      // The chapter marker: its display name is its chapter name too.
      {1, 4, "Intro"}, {1, 16, "Intro"}, {1, 3, "chapter text"},
      // The web link: no chapter name, no text.
      {2, 4, none}, {2, 5, "https://example.org/"}, {2, 6, "_blank"}, {2, 3, none},
      // DVD markers: type, name (even empty), time; nothing else.
      {3, 8, 1}, {4, 8, 2}, {3, 16, "Scene 1"}, {4, 16, ""}, {3, 3, none}, {3, 18, int64_t{0}},
      {3, 17, Frames(40).GetTicks()},
  };
  for (const SelectorCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << " selector " << c.selector);
    const Out out = Ask(*handler, handles[c.position], c.selector);
    // The branches go by the type stored in expected. The third one also tests the pointer, so a
    // null text falls through to the last branch.
    if (const int32_t* value = std::get_if<int32_t>(&c.expected)) {
      EXPECT_EQ(out.int32, *value);
    } else if (const int64_t* ticks = std::get_if<int64_t>(&c.expected)) {
      EXPECT_EQ(out.int64, *ticks);
    } else if (const char* text = std::get<const char*>(c.expected)) {
      ASSERT_NE(out.text, nullptr);
      EXPECT_STREQ(out.text, text);
    } else {
      EXPECT_EQ(out.text, nullptr);
    }
  }
}

TEST(MarkerCallbackHandler, DeadMarkersKeepTheirEntriesButAnswerZero) {
  MarkedSequence marked = MakeMarkedSequence();
  auto handler = HandlerFor(OwnerOf(marked.sequence));
  const std::vector<void*> handles = Walk(*handler);
  ASSERT_EQ(handles.size(), 5u);
  // A marker is referenced both by the sequence's collections and by the fixture's lists. Both
  // have to let go before the markers are gone.
  marked.sequence->Markers().Clear();
  marked.sequence->DVDMarkers().Clear();
  marked.markers.clear();
  marked.dvdMarkers.clear();

  // The entries outlive their markers, so a walk still gives the same five handles and none of
  // them dangles.
  EXPECT_EQ(Walk(*handler), handles);
  EXPECT_EQ(Ask(*handler, handles[1], 7).int32, 0) << "a gone chapter marker has no property";
  EXPECT_EQ(Ask(*handler, handles[3], 7).int32, 1) << "a DVD entry still answers 1";
  EXPECT_EQ(Ask(*handler, handles[0], 16).text, nullptr);
  // With the marker gone, a text selector writes a null pointer and a time selector writes zero.
  EXPECT_EQ(Ask(*handler, handles[4], 17).int64, 0);
}

TEST(MarkerCallbackHandler, NoOwnerGoneOwnerAndOwnerWithoutMarkers) {
  auto unset = HandlerFor({});
  EXPECT_EQ(unset->GetFirstMarker(), kNoMarker);
  EXPECT_EQ(unset->GetNextMarker(kNoMarker), kNoMarker);
  EXPECT_FALSE(unset->FrameIsOnMarker(0));
  EXPECT_FALSE(unset->GetMarkerOwner());

  auto sequence = BE::MemorySequence::Create(kelpmediatypes::kFrameRate_VideoPAL);
  auto handler = HandlerFor(OwnerOf(sequence));
  EXPECT_EQ(handler->GetFirstMarker(), kNoMarker);
  // Asked twice, so that the first, empty answer has been given before a marker is added. Only a
  // snapshot with entries is kept.
  EXPECT_EQ(handler->GetFirstMarker(), kNoMarker);
  sequence->Markers().Add(BE::MemoryMarker::Create({Frames(3), {}, u"First", u""}));
  void* first = handler->GetFirstMarker();
  EXPECT_NE(first, kNoMarker) << "an empty snapshot asks the owner again";

  // Drops the last reference to the sequence. The handler now has a snapshot with one entry, but
  // the owner is checked first.
  sequence = {};
  EXPECT_FALSE(handler->GetMarkerOwner());
  EXPECT_EQ(handler->GetFirstMarker(), kNoMarker) << "a gone owner has no markers, snapshot or not";
}

TEST(MarkerCallbackHandler, HandlesOfAnotherHandlerAreRefused) {
  MarkedSequence marked = MakeMarkedSequence();
  auto handler = HandlerFor(OwnerOf(marked.sequence));
  // Same sequence, so the two snapshots describe the same markers; a handle still counts only for
  // the handler that gave it out.
  auto other = HandlerFor(OwnerOf(marked.sequence));
  void* foreign = other->GetFirstMarker();
  // Makes the handler take its own snapshot, so that the foreign handle is refused for being
  // foreign and not because there is nothing to compare it with.
  ASSERT_NE(handler->GetFirstMarker(), kNoMarker);
  EXPECT_EQ(handler->GetNextMarker(foreign), kNoMarker);
  EXPECT_EQ(Ask(*handler, foreign, 16).bytes[0], 0xAB) << "nothing is written for a foreign handle";
  EXPECT_EQ(Ask(*handler, nullptr, 16).bytes[0], 0xAB);
  EXPECT_EQ(Ask(*handler, kNoMarker, 7).bytes[0], 0xAB);
  // A null output pointer is passed with a valid handle and must not be written through.
  handler->GetMarkerDataCallback(handler->GetFirstMarker(), 16, nullptr);  // ignored
}

TEST(MarkerCallbackHandler, MissingCollectionsAndMarkersWithoutWeakReferencesThrow) {
  BE::MemorySequence::Features noCollection;
  noCollection.markerCollection = false;
  auto bare = BE::MemorySequence::Create(kelpmediatypes::kFrameRate_VideoPAL, noCollection);
  auto handler = HandlerFor(OwnerOf(bare));
  // A sequence without a marker collection is an error and not an empty list: the walk and the
  // frame test both throw.
  EXPECT_THROW(handler->GetFirstMarker(), XKT::NullInterfaceException);
  EXPECT_THROW(handler->FrameIsOnMarker(0), XKT::NullInterfaceException);

  auto sequence = BE::MemorySequence::Create(kelpmediatypes::kFrameRate_VideoPAL);
  auto notAMarker = BE::MemoryMarkerCollection::Create();
  // Puts a collection where a marker belongs. Add takes it, and the failure comes only when the
  // snapshot is built. The cast names the base through which the object is passed as XKTUnknown.
  sequence->Markers().Add(XKT::InterfaceRef<XKTUnknown>(static_cast<BE::IMarkerCollection*>(notAMarker.GetRaw())));
  EXPECT_THROW(HandlerFor(OwnerOf(sequence))->GetFirstMarker(), XKT::NullInterfaceException);
}

TEST(MarkerCallbackHandler, FrameIsOnMarkerUsesTheSequencesFrameRate) {
  MarkedSequence marked = MakeMarkedSequence();
  auto handler = HandlerFor(OwnerOf(marked.sequence));
  EXPECT_TRUE(handler->FrameIsOnMarker(10)) << "a marker starting at the frame";
  EXPECT_TRUE(handler->FrameIsOnMarker(20));
  // The comment marker covers frames 10 to 15, but only the frame where it starts counts.
  EXPECT_FALSE(handler->FrameIsOnMarker(11)) << "inside the comment's span but past its first frame";
  EXPECT_FALSE(handler->FrameIsOnMarker(19));
  EXPECT_FALSE(handler->FrameIsOnMarker(40)) << "DVD markers never count";

  // A marker half-way into frame 60 lies on frame 61 (its start is within
  // one frame before that frame's time).
  marked.sequence->Markers().Add(BE::MemoryMarker::Create(
      {Frames(60) + TickTime::TicksToTime(Frames(1).GetTicks() / 2), Frames(2), u"", u""}));
  // The marker was added after earlier calls and is still found, so this test reads the owner's
  // collection each time and not a kept list. Its start is half a frame before frame 61.
  EXPECT_TRUE(handler->FrameIsOnMarker(61));

  // An owner that is no sequence keeps the default rate, at which no frame
  // has a length.
  XKT::InterfaceRef<PlainOwner> plain(new PlainOwner());
  // At time zero this marker would lie on frame 0 at a rate whose frames have a length, so the
  // false below comes from the default rate alone.
  plain->Markers().Add(BE::MemoryMarker::Create({TickTime(), {}, u"", u""}));
  auto plainHandler = HandlerFor(XKT::InterfaceRef<BE::IMarkerOwner>(plain.GetRaw()));
  EXPECT_FALSE(plainHandler->FrameIsOnMarker(0));
}

TEST(MarkerCallbackHandler, ThreadsReadingMarkerDataAtOnceEachSeeTheirOwnTexts) {
  MarkedSequence marked = MakeMarkedSequence();
  auto handler = HandlerFor(OwnerOf(marked.sequence));
  const std::vector<void*> handles = Walk(*handler);
  ASSERT_EQ(handles.size(), 5u);
  // In walk order, so that position indexes both the handles and the names.
  const char* const names[] = {"Note", "Intro", "Site", "Scene 1", ""};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      // Six threads share five handles: thread 5 wraps to position 0, so two threads ask about the
      // same marker at once.
      const size_t position = t % handles.size();
      for (int round = 0; round < 2000; ++round) {
        // Each thread alternates two selectors, so shared buffers would be
        // refilled under another thread's pointer.
        const Out name = Ask(*handler, handles[position], ML::kMarkerData_Name);
        // The null test comes first because a std::string must not be built from a null pointer.
        if (name.text == nullptr || std::string(name.text) != names[position]) ++wrong;
        const Out start = Ask(*handler, handles[position], ML::kMarkerData_StartTime);
        // The fixture's markers are ten frames apart from frame 10 on, so position 2 starts at
        // frame 30.
        if (start.int64 != Frames(10 * static_cast<int64_t>(position + 1)).GetTicks()) ++wrong;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(MarkerCallbackHandler, AnswersItsOwnInterfacesOnly) {
  auto handler = HandlerFor({});
  void* out = nullptr;
  ASSERT_EQ(handler->QueryInterface(ML::IID_MarkerCallbackHandler, &out), 0);
  EXPECT_EQ(out, handler.GetRaw());
  // Gives back the reference that the successful QueryInterface added.
  handler->Release();
  EXPECT_EQ(handler->QueryInterface(BE::IID_IMarker, &out), static_cast<int32_t>(0xA00A0001u));
  // out still held the handler from the call before, so null here shows that a refused query
  // clears it.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(handler->GetSelfRef(), handler);
}

}  // namespace
