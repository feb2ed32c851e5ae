#include "XKT/Messaging.h"
#include "Host/NoDestructor.h"

#include <pthread.h>

#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace XKT {

const ImmutableString kStation_AboutDialog = ImmutableString::CreateStatic("xkt.station.aboutdialog");

uint32_t HashMessageTypeName(std::string_view typeName) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : typeName) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

namespace {

struct Listener {
  ListenerID id;
  ImmutableString station;
  std::shared_ptr<MessageListener> callback;
};

struct PostedMessage {
  ImmutableString station;
  MessageRef message;
};

// Stations, listeners and the posted-message queue. Listeners are called
// with no lock held, from a snapshot of the station's listeners.
class MessageHub {
 public:
  static MessageHub& Get() {
    // Never destroyed: exit() on a plug-in's thread must not free it under
    // the thread that delivers posted messages.
    static Host::NoDestructor<MessageHub> hub;
    return *hub;
  }

  // A process forked while another thread posts or flushes would copy the
  // hub's lock held; the fork waits for the lock instead (no other lock is
  // taken while it is held, so this cannot deadlock).
  MessageHub() {
    pthread_atfork([] { Get().mMutex.lock(); }, [] { Get().mMutex.unlock(); }, [] { Get().mMutex.unlock(); });
  }

  int32_t Register(ImmutableString name) {
    std::lock_guard lock(mMutex);
    return mStations.emplace(name, std::vector<Listener>()).second ? 0 : kStationExists;
  }

  int32_t Dispose(ImmutableString name) {
    std::lock_guard lock(mMutex);
    return mStations.erase(name) ? 0 : kStationUnknown;
  }

  bool IsRegistered(ImmutableString name) {
    std::lock_guard lock(mMutex);
    return mStations.count(name) != 0;
  }

  ListenerID AddListener(ImmutableString station, MessageListener callback) {
    std::lock_guard lock(mMutex);
    auto found = mStations.find(station);
    if (found == mStations.end()) return 0;
    ListenerID id = ++mLastListenerID;
    found->second.push_back({id, station, std::make_shared<MessageListener>(std::move(callback))});
    return id;
  }

  void RemoveListener(ListenerID id) {
    std::lock_guard lock(mMutex);
    for (auto& [name, listeners] : mStations)
      std::erase_if(listeners, [id](const Listener& l) { return l.id == id; });
  }

  void Deliver(ImmutableString station, const Message& message) {
    for (const auto& callback : Snapshot(station)) (*callback)(message);
  }

  void Post(ImmutableString station, MessageRef message) {
    std::lock_guard lock(mMutex);
    mPosted.push_back({station, std::move(message)});
  }

  // Takes one message at a time so that messages posted by a listener during
  // the flush are delivered in the same flush, after the ones before them.
  void Flush() {
    for (;;) {
      PostedMessage next;
      {
        std::lock_guard lock(mMutex);
        if (mPosted.empty()) return;
        next = std::move(mPosted.front());
        mPosted.pop_front();
      }
      if (next.message) Deliver(next.station, *next.message);
    }
  }

  size_t PendingCount() {
    std::lock_guard lock(mMutex);
    return mPosted.size();
  }

 private:
  std::vector<std::shared_ptr<MessageListener>> Snapshot(ImmutableString station) {
    std::lock_guard lock(mMutex);
    std::vector<std::shared_ptr<MessageListener>> callbacks;
    auto found = mStations.find(station);
    if (found == mStations.end()) return callbacks;
    for (const Listener& listener : found->second) callbacks.push_back(listener.callback);
    return callbacks;
  }

  std::mutex mMutex;
  std::map<ImmutableString, std::vector<Listener>> mStations;
  std::deque<PostedMessage> mPosted;
  ListenerID mLastListenerID = 0;
};

}  // namespace

namespace StationRegistry {

int32_t RegisterStation(ImmutableString name, StationFactory*) { return MessageHub::Get().Register(name); }
int32_t DisposeStation(ImmutableString name) { return MessageHub::Get().Dispose(name); }
bool IsRegistered(ImmutableString name) { return MessageHub::Get().IsRegistered(name); }
ListenerID AddListener(ImmutableString station, MessageListener listener) {
  return MessageHub::Get().AddListener(station, std::move(listener));
}
void RemoveListener(ListenerID id) { MessageHub::Get().RemoveListener(id); }

}  // namespace StationRegistry

namespace StationUtils {

void BroadcastMessage(ImmutableString station, MessageRef message) {
  if (message) MessageHub::Get().Deliver(station, *message);
}

void PostMessageToUIThread(ImmutableString station, MessageRef message, bool) {
  MessageHub::Get().Post(station, std::move(message));
}

void FlushPostedMessagesOnUIThread() { MessageHub::Get().Flush(); }

size_t PendingPostedMessageCount() { return MessageHub::Get().PendingCount(); }

}  // namespace StationUtils
}  // namespace XKT
