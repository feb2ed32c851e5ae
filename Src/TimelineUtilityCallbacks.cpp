#include "TimelineUtilityCallbacks.h"

#include "BE/Properties.h"
#include "BE/Sequence.h"
#include "InterfaceQuery.h"
#include "LifecycleSteps.h"
#include "PlugHarbor/CallbackInstanceIDs.h"
#include "PlugHarbor/LegacySuites.h"
#include "PlugHarbor/LegacyTime.h"
#include "PlugHarbor/TimelineSuiteObject.h"
#include "kelpmediatypes/TickTime.h"

namespace ML {
namespace {

using kelpmediatypes::TickTime;

// The sequence of the timeline suite object registered under `id`; null for
// ID 0, an unknown ID, an object of another kind, or no (live) sequence.
XKT::InterfaceRef<BE::ISequence> ResolveSequence(int32_t id) {
  XKT::InterfaceRef<XKTUnknown> object = GetRefFromCallbackInstanceID(id);
  if (!object) return {};
  // The object answers its own identifier with its primary interface.
  auto suiteObject = detail::Query<XKT::IWeakReferenceCapable>(*object, IID_TimelineSuiteObject);
  if (!suiteObject) return {};
  return static_cast<TimelineSuiteObject*>(suiteObject.GetRaw())->GetSequence();
}

// The sequence's property interface; throws XKT::NullInterfaceException
// when it has none.
XKT::InterfaceRef<BE::IPropertyInterface> PropertiesOf(BE::ISequence& sequence) {
  XKT::InterfaceRef<BE::IPropertyInterface> properties = BE::GetPropertyInterface(&sequence);
  if (!properties) throw XKT::NullInterfaceException();
  return properties;
}

// A time property as signed 64-bit ticks; kTime_Invalid when missing.
TickTime ReadTime(BE::IPropertyInterface& properties, XKT::ImmutableString key) {
  properties.PrepareRead();
  BE::SerializeableValue<int64_t> ticks(0);
  if (!properties.GetValue(key, ticks)) return kelpmediatypes::kTime_Invalid;
  return TickTime::TicksToTime(ticks.Get());
}

// The legacy position of `time`: its frame number at `rate` times the
// record's sampleSize, in 32-bit arithmetic (wrapping); 0 for no time.
int32_t LegacyPosition(TickTime time, const kelpmediatypes::FrameRate& rate,
                       const TDB_TimeRecord& record) {
  if (time == kelpmediatypes::kTime_Invalid) return 0;
  const uint32_t product =
      static_cast<uint32_t>(time.ToFrame32(rate)) * static_cast<uint32_t>(record.sampleSize);
  return static_cast<int32_t>(product);
}

// Writes the position of the time property `key` through `out`.
void WritePosition(BE::ISequence& sequence, BE::IPropertyInterface& properties,
                   XKT::ImmutableString key, int32_t* out) {
  const TickTime time = ReadTime(properties, key);
  const kelpmediatypes::FrameRate rate = sequence.GetFrameRate();
  const TDB_TimeRecord record = ConvertFrameRateToTDB(rate);
  *out = LegacyPosition(time, rate, record);
}

piUtilFuncs* CurrentUtilityFunctions() {
  piSuites* suites = GetPluginSuitePtr();
  return suites ? suites->utilFuncs : nullptr;
}

}  // namespace

int32_t GetWorkArea(int32_t inCallbackInstanceID, int32_t* outInPoint, int32_t* outOutPoint) {
  try {
    const auto inKey = XKT::ImmutableString::CreateStatic("QN.WorkInPoint");
    const auto outKey = XKT::ImmutableString::CreateStatic("QN.WorkOutPoint");
    XKT::InterfaceRef<BE::ISequence> sequence = ResolveSequence(inCallbackInstanceID);
    if (!sequence) return -1;
    XKT::InterfaceRef<BE::IPropertyInterface> properties = PropertiesOf(*sequence);
    WritePosition(*sequence, *properties, inKey, outInPoint);
    WritePosition(*sequence, *properties, outKey, outOutPoint);
    return 0;
  } catch (...) {
    return -1;
  }
}

void GetSequenceTimeBase(int32_t inCallbackInstanceID, uint32_t* outScale, int32_t* outSampleSize) {
  try {
    *outScale = 0;
    *outSampleSize = 0;
    XKT::InterfaceRef<BE::ISequence> sequence = ResolveSequence(inCallbackInstanceID);
    if (!sequence) return;
    const TDB_TimeRecord record = ConvertFrameRateToTDB(sequence->GetFrameRate());
    *outScale = record.scale;
    *outSampleSize = record.sampleSize;
  } catch (...) {
  }
}

int32_t GetEditLine(int32_t inCallbackInstanceID) {
  try {
    const auto key = XKT::ImmutableString::CreateStatic("QN.EditLine");
    XKT::InterfaceRef<BE::ISequence> sequence = ResolveSequence(inCallbackInstanceID);
    if (!sequence) return -1;
    XKT::InterfaceRef<BE::IPropertyInterface> properties = PropertiesOf(*sequence);
    int32_t position = 0;
    WritePosition(*sequence, *properties, key, &position);
    return position;
  } catch (...) {
    return -1;
  }
}

int32_t InstallWorkAreaCallback() {
  if (piUtilFuncs* utility = CurrentUtilityFunctions()) utility->getWorkArea = &GetWorkArea;
  return 0;
}

int32_t InstallEditLineCallbacks() {
  if (piUtilFuncs* utility = CurrentUtilityFunctions()) {
    utility->getSequenceTimeBase = &GetSequenceTimeBase;
    utility->getEditLine = &GetEditLine;
  }
  return 0;
}

// The sub-table is freed with the suite tables; nothing to undo here.
int32_t UninstallEditLineCallbacks() { return 0; }

}  // namespace ML
