#include "PlugHarbor/SDKErrors.h"

#include <utility>

#include "LifecycleSteps.h"
#include "SDKEventTrace.h"
#include "XKT/CriticalSection.h"

namespace ML {
namespace SDKErrors {
namespace {

std::vector<Event> MakeEmptyBuffer() {
  std::vector<Event> events;
  // Room for the whole bound up front: appending under the lock never
  // allocates.
  events.reserve(kMaxEvents);
  return events;
}

// The SDK event lock and everything it guards. No other lock is taken while
// it is held, and nothing is sent or traced under it.
XKT::CriticalSection gEventLock;
// Never destroyed (see Host/NoDestructor.h): plug-in code may end the
// process on one thread while another still uses it.
std::vector<Event>& gEvents = *new std::vector<Event>(MakeEmptyBuffer());
UTF16String& gLastErrorText = *new UTF16String;
UTF16String& gLastWarningText = *new UTF16String;
UTF16String& gLastInfoText = *new UTF16String;

SDKTraceCategory gErrorTrace{"ML.QD.SetSDKErrorString"};
SDKTraceCategory gWarningTrace{"ML.QD.SetSDKWarningString"};

// Stores the last text and appends the event while there is room; answers
// whether the event was appended. The copies are made before the lock is
// taken, and the replaced text is freed after it is released, so the lock
// is held only for a swap and a move.
bool Record(int32_t priority, UTF16String& lastText, const UTF16String& text,
            const UTF16String& details) {
  UTF16String newLastText = text;
  Event event{priority, text, details, false};
  XKT::CriticalSectionLock lock(gEventLock);
  lastText.swap(newLastText);
  if (gEvents.size() >= kMaxEvents) return false;
  gEvents.push_back(std::move(event));
  return true;
}

// The message has no fields and is immutable, so one instance, alive for the
// whole process, serves every change; it is handed out without ownership.
// That also keeps shared_ptr's control-block types, which the standard
// library declares with default visibility, out of the library's exports.
XKT::MessageRef ChangeMessage() {
  static const SDKEventBufferChanged* const message = new SDKEventBufferChanged();
  return XKT::MessageRef(XKT::MessageRef(), message);
}

void PostChange() {
  XKT::StationUtils::PostMessageToUIThread(SDKEventStation(), ChangeMessage(), false);
}

void BroadcastChange() { XKT::StationUtils::BroadcastMessage(SDKEventStation(), ChangeMessage()); }

UTF16String TakeLastText(UTF16String& lastText) {
  UTF16String result;
  XKT::CriticalSectionLock lock(gEventLock);
  result.swap(lastText);
  return result;
}

}  // namespace

XKT::ImmutableString SDKEventStation() {
  static const XKT::ImmutableString station = XKT::ImmutableString::CreateStatic(kSDKEventStationName);
  return station;
}

void SetSDKErrorString(const UTF16String& text, const UTF16String& details) {
  const bool appended = Record(kPriorityError, gLastErrorText, text, details);
  TraceSDKReport(gErrorTrace, text);
  if (appended) PostChange();
}

void SetSDKWarningString(const UTF16String& text, const UTF16String& details) {
  const bool appended = Record(kPriorityWarning, gLastWarningText, text, details);
  TraceSDKReport(gWarningTrace, text);
  if (appended) PostChange();
}

void SetSDKInfoString(const UTF16String& text, const UTF16String& details) {
  if (Record(kPriorityInformation, gLastInfoText, text, details)) PostChange();
}

UTF16String GetSDKErrorString() { return TakeLastText(gLastErrorText); }
UTF16String GetSDKWarningString() { return TakeLastText(gLastWarningText); }
UTF16String GetSDKInfoString() { return TakeLastText(gLastInfoText); }

void GetEventBuffer(std::vector<Event>& events) {
  XKT::CriticalSectionLock lock(gEventLock);
  events = gEvents;
}

void ClearEventBuffer(bool notify) {
  {
    XKT::CriticalSectionLock lock(gEventLock);
    gEvents.clear();
  }
  if (notify) BroadcastChange();
}

void MarkAllEventsAsRead() {
  {
    XKT::CriticalSectionLock lock(gEventLock);
    for (Event& event : gEvents) event.read = true;
  }
  BroadcastChange();
}

int32_t GetHighestEventPriorityInBuffer() {
  int32_t highest = 0;
  XKT::CriticalSectionLock lock(gEventLock);
  for (const Event& event : gEvents)
    if (!event.read && event.priority > highest) highest = event.priority;
  return highest;
}

}  // namespace SDKErrors

int32_t InitializeSDKErrors() {
  return XKT::StationRegistry::RegisterStation(SDKErrors::SDKEventStation(), nullptr);
}

int32_t ShutdownSDKErrors() { return XKT::StationRegistry::DisposeStation(SDKErrors::SDKEventStation()); }

}  // namespace ML
