// Message stations. A station is registered by name; listeners attach to it.
// A broadcast reaches the listeners on the broadcasting thread before it
// returns. Posted messages wait in one process-wide queue, in order, until the
// user-interface thread (the thread that calls the flush) delivers them.
// Listeners never run while a messaging lock is held, so a listener may
// broadcast, post, listen or dispose.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <typeinfo>

#include "XKT/ImmutableString.h"
#include "kelpcore/StringTypes.h"

namespace XKT {

// The host's hash of a message class's type name (FNV-1a, 32 bits).
uint32_t HashMessageTypeName(std::string_view typeName);

class Message {
 public:
  virtual ~Message() = default;
  virtual uint32_t GetMessageID() const = 0;
};

// Base for a message class: its identifier is the hash of its type name,
// computed on first use and kept.
template <class Derived>
class MessageOf : public Message {
 public:
  static uint32_t MessageID() {
    static const uint32_t id = HashMessageTypeName(typeid(Derived).name());
    return id;
  }
  uint32_t GetMessageID() const override { return MessageID(); }
};

using MessageRef = std::shared_ptr<const Message>;
using MessageListener = std::function<void(const Message&)>;
using ListenerID = uint64_t;

// Carries one text for the start-up screen's station.
class SetStatusTextMessage : public MessageOf<SetStatusTextMessage> {
 public:
  explicit SetStatusTextMessage(UTF16String text) : mText(std::move(text)) {}
  const UTF16String& GetText() const { return mText; }

 private:
  UTF16String mText;
};

// The start-up screen's station, "xkt.station.aboutdialog".
extern const ImmutableString kStation_AboutDialog;

// A station factory is not used on this platform; the parameter exists so
// callers can say "no factory".
struct StationFactory;

namespace StationRegistry {
// 0 on success; kStationExists (a success) when it was registered already.
int32_t RegisterStation(ImmutableString name, StationFactory* factory = nullptr);
// Drops the station with its listeners. Negative when it was not registered.
int32_t DisposeStation(ImmutableString name);
bool IsRegistered(ImmutableString name);
// Attaches a listener; 0 when the station is not registered.
ListenerID AddListener(ImmutableString station, MessageListener listener);
void RemoveListener(ListenerID id);
}  // namespace StationRegistry

constexpr int32_t kStationExists = 0x200B0001;
constexpr int32_t kStationUnknown = static_cast<int32_t>(0xA00B0001u);

namespace StationUtils {
// Delivers at once on this thread; a message for an unregistered station is
// dropped.
void BroadcastMessage(ImmutableString station, MessageRef message);
// Queues the message and returns at once. `waitForDelivery` is accepted for
// the interface's sake; this platform never waits.
void PostMessageToUIThread(ImmutableString station, MessageRef message, bool waitForDelivery);
// Delivers every queued message on this thread, in order, including messages
// posted by listeners during the flush.
void FlushPostedMessagesOnUIThread();
// Number of messages waiting to be flushed.
size_t PendingPostedMessageCount();
}  // namespace StationUtils

}  // namespace XKT
