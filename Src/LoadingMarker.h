// A module file that takes the host down while it loads is not loaded again
// until it changes. Opening a module runs its constructors before any guard
// can stand around them, so a module that faults, hangs or ends the process
// there would take every later start down as well.
//
// Before the load decision opens a file from disk it leaves a loading marker
// (the file, its date, the plug-in cache, this process: see
// LoadingMarkerFiles.h), and it takes the marker away once the file's
// outcome is known. A marker that is still there at a later start, left by
// a process that no longer runs, for this plug-in cache and with the file's
// current date, means that the file took that process down: the decision
// logs "The plugin crashed the host the last time it was loaded, so it is
// set to Ignore until the file changes.", writes "Ignore" 1, "DoNotCache" 0
// and the file's date into the file's cache key, as for any plug-in set to
// Ignore, "IgnoreReason" (that it took its host down: the reason of an
// earlier load goes) and "CrashDateLow"/"CrashDateHigh" (the date the file
// crashed with). Every later start stops at the cache's Ignore test until
// the file's date changes; a cache reader that knows nothing of the crash
// values reads the file as one set to Ignore. The headless host writes no cache values:
// there the marker stays, and keeps the file from loading, until the file
// changes.
//
// A meta-plug-in (".mvrp") is marked for the whole of its load: the module
// opened and every call into it, the handlers' included. Its crash record
// lives in a file key of its own that holds nothing else
// (SkipMetaPluginIfCrashedLastTime).
//
// A marker left by a process that still runs (another host loading at the
// same time) is not a crash. The host setting IgnoreCrashedPlugins
// (PLUGHARBOR_IGNORE_CRASHED_PLUGINS, on by default) turns all of this off.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "PluginFileList.h"
#include "XKT/Registry.h"

namespace ML {

// The loading markers of one file list's load. Made by LoadPluginFiles
// before its cache write batches and so gone after they have committed.
//
// Made, it reads the markers that ended processes left for this plug-in
// cache whose files still have the date they had (markers whose files
// changed or went are removed). While it lives, LoadingFromDisk and
// IgnoreIfCrashedLastTime use it. When it goes, this process's marker file
// is removed, and so are the markers that took effect, once the cache holds
// their Ignore values for good (the cache has its current version; a cache
// without one is cleared by the next root's scan, so the markers then stay
// for the next start).
//
// Belongs to the thread that made it; a scope made while another lives on
// the same thread does nothing. Does nothing when the host setting
// IgnoreCrashedPlugins is off.
class LoadingMarkerScope {
 public:
  LoadingMarkerScope();
  ~LoadingMarkerScope();
  LoadingMarkerScope(const LoadingMarkerScope&) = delete;
  LoadingMarkerScope& operator=(const LoadingMarkerScope&) = delete;

  struct State;

 private:
  std::unique_ptr<State> mState;
};

// Marks `entry` as being loaded from disk by this process while it lives
// (nothing outside a LoadingMarkerScope). The marker is written before the
// constructor returns and taken away by the destructor. A marker that
// cannot be written (a read-only folder) is named once per scope on the
// host trace; loading goes on.
class LoadingFromDisk {
 public:
  explicit LoadingFromDisk(const PluginFileEntry& entry);
  ~LoadingFromDisk();
  LoadingFromDisk(const LoadingFromDisk&) = delete;
  LoadingFromDisk& operator=(const LoadingFromDisk&) = delete;

 private:
  LoadingMarkerScope::State* mState = nullptr;
};

// The decision's test, made once the file's cache key is open: when an
// ended process left a marker for `entry` with its current date, logs the
// crash line, writes the Ignore values into `fileKey` (not in the headless
// host) and answers true; the file is then not loaded. False otherwise,
// with nothing done.
bool IgnoreIfCrashedLastTime(const PluginFileEntry& entry, XKT::RegistryKey& fileKey);

// Removes the loading markers that the ended process `processID` left: a
// prescan worker whose file its parent has marked (MarkPluginFileCrashed)
// or that its parent ended itself; they would say again, at the next start,
// what the cache says already.
void RemoveLoadingMarkersOf(uint32_t processID);

// Whether a file's cache key says that the file crashed the host at the
// date it holds: "Ignore" is 1 and "CrashDateLow"/"CrashDateHigh" equal
// "DateLow"/"DateHigh".
bool CacheSaysCrashedTheHost(const XKT::RegistryKey& fileKey);

// The same test for a meta-plug-in (".mvrp"), which has no cache decision of
// its own: its file key in the plug-in cache holds only a crash record
// ("Ignore" 1, "DoNotCache" 0, the date, the crash date and the reason),
// read back by this function alone. Answers true, after logging the crash line, when an
// ended process left a marker for `entry` with its current date (the record
// is then written, not in the headless host) or when the record names the
// file's current date. A record of an earlier date (the file changed) is
// deleted and the answer is false: the file loads again.
bool SkipMetaPluginIfCrashedLastTime(const PluginFileEntry& entry);

// How a loading process was seen to end on a file.
enum class CrashKind {
  kCrashed,  // the process died while it loaded the file
  kHung,     // the process spent too long on the file and was killed
};

// Records now, in the file's cache key, that loading `entry` took its
// process down: "Ignore" 1, "DoNotCache" 0, the date, the crash date and
// `reason` ("IgnoreReason", in place of any earlier one), and for kHung also
// "Hung" 1. For an ordinary file and for a meta-plug-in alike; every later
// start leaves the file alone until its date changes.
// Made for a process that watches others load (a prescan's parent whose
// worker died or hung on the file); needs no LoadingMarkerScope. Writes
// nothing in the headless host, whose records are the markers the dead
// process left. False when the cache key or a value could not be written.
bool MarkPluginFileCrashed(const PluginFileEntry& entry, CrashKind kind, std::u16string_view reason);

}  // namespace ML
