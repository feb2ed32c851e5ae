// What happened to each plug-in file, told to the host as it is decided.
//
// A host that shows progress (a start-up screen), collects failures or
// reports slow plug-ins registers one observer. The library calls it once for
// every file of a PrescanPlugins and of a LoadAllPlugins (and of the
// ML::LoadPlugins and ML::LoadVSTPlugins it runs), on the thread that made
// that call, right after the file's decision, never while a lock of the
// library is held (a LoadAllPlugins may have its batch of cache writes open,
// so an observer should not wait for another process's registry writes).
// The observer must not start another load. The reports carry the facts;
// the loading log stays text for people.
//
// A prescan reports every file it found: those the cache restores or
// ignores without opening them as it checks them, the blacklisted ones, and
// each file a worker decided as the worker finishes it (so not in list
// order).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "PlugHarbor/Export.h"
#include "kelpcore/Guid.h"
#include "kelpcore/StringTypes.h"

namespace ML::PlugHarbor {

enum class PluginFileOutcome : int32_t {
  kRestoredFromCache,  // the cache held it: restored without opening the file
  kLoadedFromDisk,     // opened, its property list read, offered to the loaders
  kIgnored,            // the cache says Ignore (no loader took it, or it crashed or hung before)
  kCrashed,            // it took its loading process down (a prescan worker, or the host at its last start)
  kHung,               // a prescan worker spent longer than the timeout on it and was killed
  kFailed,             // its load failed twice ("Load from disk failed.") or ended by an exception
  kBlacklisted,        // a blacklist named it: left out
  kNotLoaded,          // skipped by the headless rule, or its library could not be loaded
};

// A short English name for people: "from the cache", "from disk", "ignored",
// "crashed", "hung", "failed", "blacklisted", "not loaded".
PLUGHARBOR_EXPORT const char* PluginFileOutcomeName(PluginFileOutcome outcome);

// One plug-in that a meta-plug-in module described when its code ran.
struct MetaPluginEntryReport {
  int32_t index = 0;
  uint32_t kind = 0;  // the four-character code of its property list, 0 when it has none
  UTF16String name;
  UTF16String matchName;
};

struct PluginFileReport {
  UTF16String path;
  PluginFileOutcome outcome = PluginFileOutcome::kLoadedFromDisk;
  // The loaders (module factories) that recognised the file, in the order
  // they were asked; for a restored file, those whose modules were restored.
  std::vector<kelpcore::utility::Guid> loaders;
  // Why the file could not be loaded or was set to Ignore, for people: the
  // check that refused the file before it was opened, the dynamic loader's
  // own message, the signal that ended a worker. Empty when it loaded.
  UTF16String reason;
  // The wall time the file's decision took, loading included.
  std::chrono::nanoseconds duration{0};
  // Whether a prescan reported it (else a LoadAllPlugins or one of its scans).
  bool prescan = false;
  // Whether the plug-in cache refused a value of this file's (a full disk,
  // a store that cannot be written): what was learnt is not kept.
  bool cacheRefused = false;
  // For a meta-plug-in (".mvrp"): the plug-ins it described, in order.
  std::vector<MetaPluginEntryReport> metaPlugins;
};

using PluginFileObserver = std::function<void(const PluginFileReport&)>;

// Registers the observer for every later load; an empty function removes
// it. Not to be called while a load runs.
PLUGHARBOR_EXPORT void SetPluginFileObserver(PluginFileObserver observer);

}  // namespace ML::PlugHarbor
