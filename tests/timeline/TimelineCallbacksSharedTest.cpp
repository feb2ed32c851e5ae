// The timeline utility callbacks and the timeline objects as a host gets
// them: through libplugharbor.so, the piSuites table after start-up, and
// callback instance IDs.
#include <gtest/gtest.h>

#include <cstring>

#include "PlugHarbor/CallbackInstanceIDs.h"
#include "PlugHarbor/LegacySuites.h"
#include "PlugHarbor/PlugHarbor.h"
#include "PlugHarbor/TimelineSuiteObject.h"
#include "TimelineFixtures.h"
#include "kelpcore/Debug.h"

namespace {

using ML::TimelineSuiteObject;
using namespace timelinetest;
using kelpmediatypes::kFrameRate_VideoNTSC;
using kelpmediatypes::kFrameRate_VideoPAL;

// Stores a time under key as a 64-bit tick count, the form in which these tests hand positions to
// the callbacks.
void SetTicks(BE::MemorySequence& sequence, const char* key, TickTime time) {
  sequence.SetValue(XKT::ImmutableString::CreateStatic(key),
                    BE::SerializeableValue<int64_t>(time.GetTicks()));
}

class TimelineCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start-up comes before the table is fetched. A failed ASSERT in SetUp keeps the test body
    // from running, so the tests use mUtility and its three callbacks without checking them again.
    ML::PlugHarbor::Initialize();
    ASSERT_NE(ML::GetPluginSuitePtr(), nullptr);
    mUtility = ML::GetPluginSuitePtr()->utilFuncs;
    ASSERT_NE(mUtility, nullptr);
    ASSERT_TRUE(mUtility->getWorkArea && mUtility->getSequenceTimeBase && mUtility->getEditLine);
  }
  void TearDown() override { ML::PlugHarbor::Shutdown(); }

  // A new timeline suite object for `sequence` (which may be null), under a
  // new callback instance ID; the object lives as long as the fixture.
  int32_t Register(const XKT::InterfaceRef<BE::MemorySequence>& sequence) {
    XKT::InterfaceRef<TimelineSuiteObject> object(new TimelineSuiteObject());
    // The object does not keep the sequence alive. A test must hold its own reference for as long
    // as the callbacks should find the sequence, and can let it go to test the opposite.
    if (sequence) object->SetSequence(AsSequence(sequence));
    // The list keeps the object alive after this function returns, when the local reference is
    // gone.
    mObjects.push_back(object);
    return ML::CreateUniqueCallbackInstanceID(
        XKT::InterfaceRef<XKTUnknown>(static_cast<XKT::IWeakReferenceCapable*>(object.GetRaw())));
  }

  // Points into the suite table and is not owned here; valid between Initialize and Shutdown.
  piUtilFuncs* mUtility = nullptr;
  std::vector<XKT::InterfaceRef<TimelineSuiteObject>> mObjects;
};

TEST_F(TimelineCallbacks, AnswerInTheSequencesLegacyTimeBase) {
  // A position is counted in units of 1/scale second, and one frame is sampleSize units long. At
  // NTSC, frame 100 is 100 * 1001 = 100100; at PAL a frame is one unit, so it is 100.
  const struct {
    kelpmediatypes::FrameRate rate;
    uint32_t scale;
    int32_t sampleSize;
    int32_t editLineAtFrame100;
  } cases[] = {{kFrameRate_VideoNTSC, 30000, 1001, 100100}, {kFrameRate_VideoPAL, 25, 1, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    auto sequence = BE::MemorySequence::Create(c.rate);
    SetTicks(*sequence, "QN.EditLine", Frames(100, c.rate));
    SetTicks(*sequence, "QN.WorkInPoint", Frames(10, c.rate));
    SetTicks(*sequence, "QN.WorkOutPoint", Frames(90, c.rate));
    const int32_t id = Register(sequence);

    // Starts with a value that no row expects, so that an output left unwritten fails the test.
    uint32_t scale = 7;
    int32_t sampleSize = 7;
    mUtility->getSequenceTimeBase(id, &scale, &sampleSize);
    EXPECT_EQ(scale, c.scale);
    EXPECT_EQ(sampleSize, c.sampleSize);
    EXPECT_EQ(mUtility->getEditLine(id), c.editLineAtFrame100);
    int32_t in = -5, out = -5;
    EXPECT_EQ(mUtility->getWorkArea(id, &in, &out), 0);
    // The same scaling applies to the work area: 10010 to 90090 at NTSC, 10 to 90 at PAL.
    EXPECT_EQ(in, 10 * c.sampleSize);
    EXPECT_EQ(out, 90 * c.sampleSize);
  }
}

TEST_F(TimelineCallbacks, MissingPropertiesArePositionZero) {
  auto sequence = BE::MemorySequence::Create(kFrameRate_VideoPAL);
  // Sets only the in point. A property that is missing is no failure: the call still returns 0,
  // and the missing half alone reads as zero.
  SetTicks(*sequence, "QN.WorkInPoint", Frames(10));
  const int32_t id = Register(sequence);
  int32_t in = -5, out = -5;
  EXPECT_EQ(mUtility->getWorkArea(id, &in, &out), 0);
  EXPECT_EQ(in, 10);
  EXPECT_EQ(out, 0) << "no out point";
  EXPECT_EQ(mUtility->getEditLine(id), 0) << "no edit line";
  // The property exists now but holds no usable time, which gives the same answer as leaving it
  // out.
  SetTicks(*sequence, "QN.EditLine", kelpmediatypes::kTime_Invalid);
  EXPECT_EQ(mUtility->getEditLine(id), 0) << "an edit line at no time";
}

TEST_F(TimelineCallbacks, FailuresAnswerMinusOneAndLeaveTheOutputs) {
  auto plainSequence = BE::MemorySequence::Create(kFrameRate_VideoPAL);
  auto dying = BE::MemorySequence::Create(kFrameRate_VideoPAL);
  // Registered while the sequence is alive; the next line drops the only reference, so the ID and
  // its object stay valid while the sequence behind them is gone.
  const int32_t dyingID = Register(dying);
  dying = {};
  // The rows fail at successive stages: no object for the ID, an object of another kind, an object
  // without a sequence, and a sequence that no longer exists. The host gets the same answer for
  // each of them.
  const struct {
    const char* what;
    int32_t id;
  } cases[] = {
      {"ID 0", 0},
      {"an ID nobody registered", 0x7FFF0000},
      {"an object that is no timeline suite object",
       ML::CreateUniqueCallbackInstanceID(XKT::InterfaceRef<XKTUnknown>(
           static_cast<XKT::IWeakReferenceCapable*>(plainSequence.GetRaw())))},
      {"a timeline suite object without a sequence", Register({})},
      {"a sequence that is gone", dyingID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Distinct values that must both survive, so a host that ignores the result keeps what it had.
    int32_t in = 77, out = 88;
    EXPECT_EQ(mUtility->getWorkArea(c.id, &in, &out), -1);
    EXPECT_EQ(in, 77);
    EXPECT_EQ(out, 88);
    uint32_t scale = 7;
    int32_t sampleSize = 7;
    mUtility->getSequenceTimeBase(c.id, &scale, &sampleSize);
    // The time base differs from the work area here: its outputs are overwritten with zeros, and a
    // scale of 0 is how a host can tell that the call failed.
    EXPECT_EQ(scale, 0u);
    EXPECT_EQ(sampleSize, 0);
    EXPECT_EQ(mUtility->getEditLine(c.id), -1);
  }
}

TEST_F(TimelineCallbacks, ExceptionsBecomeFailures) {
  // Without the property interface, reading the work area or the edit line throws inside the
  // library. The host must see that as -1, as no exception may leave through the callback table.
  BE::MemorySequence::Features noProperties;
  noProperties.propertyInterface = false;
  auto bare = BE::MemorySequence::Create(kFrameRate_VideoPAL, noProperties);
  const int32_t withoutProperties = Register(bare);
  int32_t in = 77, out = 88;
  EXPECT_EQ(mUtility->getWorkArea(withoutProperties, &in, &out), -1);
  EXPECT_EQ(mUtility->getEditLine(withoutProperties), -1);
  uint32_t scale = 0;
  int32_t sampleSize = 0;
  mUtility->getSequenceTimeBase(withoutProperties, &scale, &sampleSize);
  EXPECT_EQ(scale, 25u) << "the time base reads no property";
  EXPECT_EQ(sampleSize, 1);

  // A zero frame rate is a contract violation of the time-base conversion.
  kelpcore::debug::SetAssertDialogHook([](const char*, const char*) { return 0; });
  auto zeroRate = BE::MemorySequence::Create(kelpmediatypes::kFrameRate_Zero);
  // With an edit line present, the -1 below can only come from the zero rate, since a missing one
  // would answer 0.
  SetTicks(*zeroRate, "QN.EditLine", TickTime());
  const int32_t zeroID = Register(zeroRate);
  EXPECT_EQ(mUtility->getEditLine(zeroID), -1);
  // scale still holds 25 from the call above; another start value makes it clear that the 0 is
  // written by this call.
  scale = 7;
  mUtility->getSequenceTimeBase(zeroID, &scale, &sampleSize);
  EXPECT_EQ(scale, 0u);
  // The hook is shared by the whole process, so it is taken out again before other tests run.
  kelpcore::debug::SetAssertDialogHook(nullptr);
}

TEST_F(TimelineCallbacks, MarkersWalkThroughTheSharedLibrary) {
  MarkedSequence marked = MakeMarkedSequence();
  XKT::InterfaceRef<TimelineSuiteObject> object(new TimelineSuiteObject());
  object->SetSequence(AsSequence(marked.sequence));
  // The handler comes from the suite object and is not built by the test, so the walk runs over
  // the sequence set on that object.
  auto handler = object->GetMarkerCallbackHandler();
  ASSERT_TRUE(handler);
  std::vector<std::string> names;
  for (void* marker = handler->GetFirstMarker(); marker != ML::MarkerCallbackHandler::kNoMarker;
       marker = handler->GetNextMarker(marker)) {
    // Reset for each marker, so that a call that writes nothing cannot repeat the previous name.
    const char* name = nullptr;
    handler->GetMarkerDataCallback(marker, ML::kMarkerData_Name, &name);
    // Copied at once, because a later call may refill the buffer behind the pointer. A null
    // becomes "(none)", which keeps it apart from the last marker's name, which is present but
    // empty.
    names.push_back(name ? name : "(none)");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Note", "Intro", "Site", "Scene 1", ""}));
  EXPECT_TRUE(handler->FrameIsOnMarker(20));
}

}  // namespace
