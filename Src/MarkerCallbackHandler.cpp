/*
 * Gives plug-ins access to an owner's markers through opaque handles. The first request copies
 * weak references to the ordinary markers, then to any DVD markers, into mMarkers, and a handle is
 * the address of an entry there. Stepping and data calls check the handle against that array, and
 * a data call resolves the marker anew, since it may have gone meanwhile. The frame test bypasses
 * the snapshot and asks the owner's collection directly.
 */
#include "PlugHarbor/MarkerCallbackHandler.h"

#include <string>

#include "BE/Properties.h"
#include "InterfaceQuery.h"
#include "BE/Sequence.h"
#include "ML/SequenceMarkers.h"
#include "XKT/StringUtils.h"
#include "kelpmediatypes/TickTime.h"

namespace ML {
namespace {

using detail::Query;
using detail::WeakReferenceOf;

using kelpmediatypes::TickTime;

// The texts handed to plug-ins, one set per thread, so that a plug-in
// reading marker data never sees another thread's texts.
struct MarkerTextBuffers {
  std::string name;
  std::string text;
  std::string chapterName;
  std::string webLinkFirst;
  std::string webLinkSecond;
};

// Handlers on one thread share this set, so a plug-in must copy a text before its next data call
// on that thread.
MarkerTextBuffers& ThreadTextBuffers() {
  thread_local MarkerTextBuffers buffers;
  return buffers;
}

// Clears `out` in the width of the selector's datum.
void ClearOut(int selector, void* out) {
  // Selectors not listed here, unknown ones included, clear four bytes, so `out` must have room
  // for at least an int32_t.
  switch (selector) {
    case kMarkerData_Text:
    case kMarkerData_ChapterName:
    case kMarkerData_WebLinkURL:
    case kMarkerData_WebLinkTarget:
    case kMarkerData_Name:
      *static_cast<const char**>(out) = nullptr;
      break;
    case kMarkerData_StartTime:
    case kMarkerData_SecondTime:
      *static_cast<int64_t*>(out) = 0;
      break;
    default:
      *static_cast<int32_t*>(out) = 0;
  }
}

void WriteText(const std::string& buffer, void* out) {
  // An empty text leaves the null pointer that ClearOut stored, so the plug-in gets null and not
  // "".
  if (!buffer.empty()) *static_cast<const char**>(out) = buffer.c_str();
}

void WriteTicks(TickTime time, void* out) { *static_cast<int64_t*>(out) = time.GetTicks(); }

// Whether the marker carries the chapter property (read as a string).
bool HasChapterProperty(XKTUnknown& object) {
  auto marker = Query<BE::IMarker>(object, BE::IID_IMarker);
  if (!marker) return false;
  auto properties = BE::GetPropertyInterface(marker.GetRaw());
  properties->PrepareRead();
  BE::SerializeableValue<UTF8String> chapter;
  // Only the success of the read counts; the chapter value itself is dropped.
  return properties->GetValue(XKT::ImmutableString::CreateStatic(kSequenceMarkerChapter), chapter);
}

int32_t SDKDVDMarkerType(uint32_t type) {
  switch (type) {
    case BE::DVDMarkerTypes::kDVDMarkerType_MainMenu: return 0;
    case BE::DVDMarkerTypes::kDVDMarkerType_Scene: return 1;
    case BE::DVDMarkerTypes::kDVDMarkerType_StopPoint: return 2;
    // Types without a number of their own share 0 with the main menu.
    default: return 0;
  }
}

}  // namespace

MarkerCallbackHandler::MarkerCallbackHandler() = default;
MarkerCallbackHandler::~MarkerCallbackHandler() {
  // Entries first, then the owner.
  mMarkers.clear();
  mOwner.Reset();
}

int32_t MarkerCallbackHandler::AddRef() { return mRefCount.Increment(); }

int32_t MarkerCallbackHandler::Release() {
  // The count is kept in a local because no member may be read after `delete this`.
  const int32_t count = mRefCount.Decrement();
  if (count == 0) delete this;
  return count;
}

XKT::XKTRESULT MarkerCallbackHandler::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return XKT::kNoInterface;
  if (iid == IID_MarkerCallbackHandler || iid == IID_XKTUnknown) {
    // The caller receives this reference and has to release it.
    AddRef();
    *out = static_cast<XKTUnknown*>(this);
    return XKT::kSuccess;
  }
  *out = nullptr;
  return XKT::kNoInterface;
}

XKT::InterfaceRef<MarkerCallbackHandler> MarkerCallbackHandler::GetSelfRef() {
  return XKT::InterfaceRef<MarkerCallbackHandler>(this);
}

void MarkerCallbackHandler::Init(XKT::InterfaceRef<BE::IMarkerOwner> inOwner) {
  if (!inOwner) return;
  mOwner = WeakReferenceOf(*inOwner);
}

XKT::InterfaceRef<BE::IMarkerOwner> MarkerCallbackHandler::GetMarkerOwner() {
  if (mOwner.IsEmpty()) return {};
  const XKT::WeakReference owner = mOwner;
  return owner.ResolveAs<BE::IMarkerOwner>(BE::IID_IMarkerOwner);
}

void* MarkerCallbackHandler::GetFirstMarker() {
  if (mOwner.IsEmpty()) return kNoMarker;
  XKT::InterfaceRef<BE::IMarkerOwner> owner = GetMarkerOwner();
  if (!owner) return kNoMarker;
  // Filled only while empty: refilling could move the entries and break handles already given out.
  // Markers added to the owner later therefore don't appear, though an owner that had none is
  // asked again on the next call.
  if (mMarkers.empty()) FillSnapshot(*owner);
  return mMarkers.empty() ? kNoMarker : static_cast<void*>(&mMarkers.front());
}

void MarkerCallbackHandler::FillSnapshot(BE::IMarkerOwner& owner) {
  BE::MarkerList markers;
  owner.GetMarkerCollection()->GetMarkers(markers);  // the token is dropped at once
  AppendEntries(markers);
  // Must be taken before the DVD markers are appended, as it is the border between the kinds. With
  // 3 ordinary and 2 DVD markers it is 3: positions 0 to 2 are ordinary, 3 and 4 are DVD.
  mOrdinaryMarkerCount = static_cast<uint32_t>(mMarkers.size());

  if (!Query<BE::ISequence>(owner, BE::IID_ISequence)) return;
  auto source = Query<BE::IDVDMarkerSource>(owner, BE::IID_IDVDMarkerSource);
  if (!source) return;
  BE::MarkerList dvdMarkers;
  source->GetDVDMarkerCollection()->GetDVDMarkers(dvdMarkers);
  AppendEntries(dvdMarkers);
}

void MarkerCallbackHandler::AppendEntries(const BE::MarkerList& markers) {
  for (const XKT::InterfaceRef<XKTUnknown>& marker : markers) {
    XKT::WeakReference weak = WeakReferenceOf(*marker);
    // The size before the push is the new entry's index, so `position` always matches its place in
    // the array. Growth may move entries here, but no handle is given out until the fill is done.
    mMarkers.push_back({std::move(weak), static_cast<uint32_t>(mMarkers.size())});
  }
}

const MarkerCallbackHandler::MarkerEntry* MarkerCallbackHandler::FindEntry(void* handle) const {
  if (handle == nullptr || handle == kNoMarker || mMarkers.empty()) return nullptr;
  // Compared as addresses, so that a handle from another handler (or one
  // that died) is refused rather than read.
  const auto address = reinterpret_cast<uintptr_t>(handle);
  const auto first = reinterpret_cast<uintptr_t>(mMarkers.data());
  // This wraps when the address lies below the array, which the first test below catches. If an
  // entry took 24 bytes, offset 48 would give index 2, while 50 would be refused for pointing
  // inside an entry.
  const uintptr_t offset = address - first;
  if (address < first || offset >= mMarkers.size() * sizeof(MarkerEntry) ||
      offset % sizeof(MarkerEntry) != 0)
    return nullptr;
  return &mMarkers[offset / sizeof(MarkerEntry)];
}

void* MarkerCallbackHandler::GetNextMarker(void* inMarker) {
  if (mOwner.IsEmpty()) return kNoMarker;
  const MarkerEntry* entry = FindEntry(inMarker);
  if (entry == nullptr) return kNoMarker;
  // The subtraction cannot wrap, since a found entry means the array is not empty. With 5 entries,
  // position 4 ends the walk.
  if (entry->position >= mMarkers.size() - 1) return kNoMarker;
  return const_cast<MarkerEntry*>(&mMarkers[entry->position + 1]);
}

void MarkerCallbackHandler::GetMarkerDataCallback(void* inMarker, int inSelector, void* out) {
  if (out == nullptr) return;
  const MarkerEntry* entry = FindEntry(inMarker);
  // A refused handle leaves `out` as the caller had it, not cleared.
  if (entry == nullptr) return;
  const bool ordinary = entry->position < mOrdinaryMarkerCount;

  // Answered apart from the other selectors: a DVD marker gives 1, an ordinary one gives 1 only
  // with the chapter property, and an ordinary one that has gone gives 0.
  if (inSelector == kMarkerData_IsChapter) {
    bool chapter = false;
    if (XKT::InterfaceRef<XKTUnknown> marker = entry->weakReference.Resolve())
      chapter = HasChapterProperty(*marker);
    *static_cast<int32_t*>(out) = (ordinary && !chapter) ? 0 : 1;
    return;
  }
  // Clearing first means that a marker that has gone, or a selector its kind doesn't answer, reads
  // as null or zero.
  ClearOut(inSelector, out);
  if (ordinary)
    AnswerOrdinaryMarker(*entry, inSelector, out);
  else
    AnswerDVDMarker(*entry, inSelector, out);
}

void MarkerCallbackHandler::AnswerOrdinaryMarker(const MarkerEntry& entry, int selector,
                                                 void* out) {
  auto marker = entry.weakReference.ResolveAs<BE::IMarker>(BE::IID_IMarker);
  if (!marker) return;
  const bool chapter = IsChapterMarker(marker);
  const bool webLink = IsWebLinkMarker(marker);
  const UTF16String displayName = GetMarkerTextName(marker);

  MarkerTextBuffers& buffers = ThreadTextBuffers();
  // Drops the previous marker's texts, so that a chapter name or link can't carry over to a marker
  // without one. This happens for every selector, even a time.
  buffers = MarkerTextBuffers();
  buffers.name = XKT::MakeStdString(displayName);
  buffers.text = XKT::MakeStdString(marker->GetText());
  if (chapter) buffers.chapterName = XKT::MakeStdString(displayName);
  if (webLink) {
    UTF16String first, second;
    GetWebLinkMarkerData(marker, first, second);
    buffers.webLinkFirst = XKT::MakeStdString(first);
    buffers.webLinkSecond = XKT::MakeStdString(second);
  }

  switch (selector) {
    case kMarkerData_Text: WriteText(buffers.text, out); break;
    case kMarkerData_ChapterName: WriteText(buffers.chapterName, out); break;
    case kMarkerData_WebLinkURL: WriteText(buffers.webLinkFirst, out); break;
    case kMarkerData_WebLinkTarget: WriteText(buffers.webLinkSecond, out); break;
    case kMarkerData_Name: WriteText(buffers.name, out); break;
    case kMarkerData_StartTime: WriteTicks(marker->GetStartTime(), out); break;
    // For an ordinary marker the second time is its duration, not its end.
    case kMarkerData_SecondTime: WriteTicks(marker->GetDuration(), out); break;
    default: break;
  }
}

void MarkerCallbackHandler::AnswerDVDMarker(const MarkerEntry& entry, int selector, void* out) {
  auto marker = entry.weakReference.ResolveAs<BE::IDVDMarker>(BE::IID_IDVDMarker);
  if (!marker) return;
  MarkerTextBuffers& buffers = ThreadTextBuffers();
  // Only the name is refilled; the other buffers may still hold an ordinary marker's texts, but no
  // case below hands them out.
  buffers.name = XKT::MakeStdString(marker->GetName());

  switch (selector) {
    case kMarkerData_DVDMarkerType:
      *static_cast<int32_t*>(out) = SDKDVDMarkerType(marker->GetDVDMarkerType());
      break;
    // Unlike WriteText, this gives an empty name as "" and not as null.
    case kMarkerData_Name: *static_cast<const char**>(out) = buffers.name.c_str(); break;
    case kMarkerData_StartTime: WriteTicks(marker->GetTime(), out); break;
    default: break;
  }
}

bool MarkerCallbackHandler::FrameIsOnMarker(int inFrame) {
  XKT::InterfaceRef<BE::IMarkerOwner> owner = GetMarkerOwner();
  if (!owner) return false;
  XKT::InterfaceRef<BE::IMarkerCollection> collection = owner->GetMarkerCollection();
  // A missing owner just answers false, but an owner without a collection is an error.
  if (!collection) throw XKT::NullInterfaceException();

  // The owner's timeline gives the frame length; a handler whose owner is no
  // sequence keeps its own (default) rate.
  kelpmediatypes::FrameRate rate = mFrameRate;
  if (auto sequence = Query<BE::ISequence>(*owner, BE::IID_ISequence)) rate = sequence->GetFrameRate();

  const TickTime time = TickTime::FramesToTime(static_cast<int64_t>(inFrame), rate);
  const TickTime oneFrame = TickTime::FramesToTime(1, rate);
  BE::MarkerList markers;
  collection->GetMarkersAtTime(time, markers);  // the token is dropped at once
  for (const XKT::InterfaceRef<XKTUnknown>& object : markers) {
    auto marker = Query<BE::IMarker>(*object, BE::IID_IMarker);
    if (!marker) continue;
    const TickTime start = marker->GetStartTime();
    // The start must lie at the frame's time or less than one frame before it; the duration plays
    // no part. At 25 frames per second, a marker at 0.41 s misses frame 10 (0.40 s) and is on
    // frame 11 (0.44 s, below 0.45 s).
    if (time >= start && time < start + oneFrame) return true;
  }
  return false;
}

}  // namespace ML
