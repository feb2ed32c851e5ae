// The SDK event buffer: plug-ins' error, warning and information reports,
// kept for the host's user interface.
//
// The buffer is process-wide and bounded: it holds at most kMaxEvents events,
// oldest first; a report made while it is full is dropped from the buffer
// (no event, no change message) but still becomes the last text of its kind
// and, for errors and warnings, is still traced. The buffer and the last
// texts live from library load to unload; library start-up and shut-down only
// register and dispose of the station.
//
// Every function is thread-safe and may be called from any thread. Reports
// post their change message to the user-interface thread, so listeners never
// run inside a reporter's call; ClearEventBuffer and MarkAllEventsAsRead
// broadcast theirs on the calling thread. No lock is held while a message is
// sent or a trace line written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PlugHarbor/Export.h"
#include "XKT/ImmutableString.h"
#include "XKT/Messaging.h"
#include "kelpcore/StringTypes.h"

namespace ML::SDKErrors {

inline constexpr int32_t kPriorityInformation = 1;
inline constexpr int32_t kPriorityWarning = 2;
inline constexpr int32_t kPriorityError = 3;

// The most events the buffer holds.
inline constexpr size_t kMaxEvents = 100;

// One report, copied into and out of the buffer.
struct Event {
  int32_t priority = 0;  // kPriorityInformation, kPriorityWarning or kPriorityError
  UTF16String text;      // the first text of the report
  UTF16String details;   // the second text, may be empty
  bool read = false;     // set by MarkAllEventsAsRead
};

// The name of the station that carries SDKEventBufferChanged.
inline constexpr char kSDKEventStationName[] = "ml.suitevoxsupport.sdkeventsuite";
PLUGHARBOR_EXPORT XKT::ImmutableString SDKEventStation();

// Sent to SDKEventStation() whenever the buffer has changed. No fields.
class PLUGHARBOR_EXPORT SDKEventBufferChanged : public XKT::MessageOf<SDKEventBufferChanged> {};

// Reports with priority 3, 2 and 1. Each stores `text` as the last text of
// its kind, appends an unread event while fewer than kMaxEvents are held and
// then posts SDKEventBufferChanged; errors and warnings are also traced
// (category "ML.QD.SetSDKErrorString" or "ML.QD.SetSDKWarningString", level 6,
// the first text only).
PLUGHARBOR_EXPORT void SetSDKErrorString(const UTF16String& text, const UTF16String& details);
PLUGHARBOR_EXPORT void SetSDKWarningString(const UTF16String& text, const UTF16String& details);
PLUGHARBOR_EXPORT void SetSDKInfoString(const UTF16String& text, const UTF16String& details);

// The last text of each kind, whether or not its event was buffered; the
// stored text is emptied, so a second call without a report in between
// returns an empty string.
PLUGHARBOR_EXPORT UTF16String GetSDKErrorString();
PLUGHARBOR_EXPORT UTF16String GetSDKWarningString();
PLUGHARBOR_EXPORT UTF16String GetSDKInfoString();

// Replaces the vector's contents with copies of the buffered events, oldest
// first. Events stay unread.
PLUGHARBOR_EXPORT void GetEventBuffer(std::vector<Event>& events);
// Removes every event; broadcasts SDKEventBufferChanged when `notify` is true
// (also when the buffer was empty). The last texts are kept.
PLUGHARBOR_EXPORT void ClearEventBuffer(bool notify);
// Marks every event read, then broadcasts SDKEventBufferChanged (also when
// the buffer is empty).
PLUGHARBOR_EXPORT void MarkAllEventsAsRead();
// The highest priority among unread events; 0 when there is none.
PLUGHARBOR_EXPORT int32_t GetHighestEventPriorityInBuffer();

}  // namespace ML::SDKErrors
