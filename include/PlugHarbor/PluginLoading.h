// Loading the host's plug-ins: finding the module files in the plug-in
// roots and the VST folder, deciding per file from the plug-in cache whether
// to skip it, restore it or load it from disk, handing it to the plug-in
// module factories that recognise it, and explaining every step in the
// loading log ([prefix] "Plugin Loading.log" in the documents folder).
//
// All of this runs on the caller's thread without locks: the loading log,
// the plug-in cache, the blacklists and the factory registry are
// process-wide, so two loads must not run at once, and the blacklists and
// factories must not change while one runs.
//
// What a caller can observe per file: the log's block for it (it begins
// with "Loading " and the path and ends with an empty line), the file's key
// in the plug-in cache, and the status text "Loading <file name>" posted to
// XKT::kStation_AboutDialog before each file's cache lookup.
//
// Name lists compare exactly (code unit by code unit) with the file part of
// each found path (its last component, extension included).
#pragma once

#include <cstdint>
#include <vector>

#include "PlugHarbor/Export.h"
#include "kelpcore/StringTypes.h"

namespace ML::PlugHarbor {

// Starts a new loading log named with `namePrefix` (which also names the
// plug-in cache), then loads, in this order: the folder registered as
// "plugins.localized"; the one registered as "plugins.nonlocalized" unless it
// is the same text; the shared product folder (machine-wide plug-in folder /
// product version name / product name) and its "plug-ins/common"
// sub-folder; the per-user product folder unless it is the same text as the
// shared one, and its "plug-ins/common" sub-folder; each of these four only
// when it exists. Last, the VST folder, unless the application type is 1,
// 3, 7, 8, 9 or 10. Each file that was skipped by the headless rule or whose
// library could not be loaded is appended to `notLoadedPlugins` (never
// cleared here; ".dll" files never). Exceptions (among them
// ML::LoadPluginsRegistryAccessException when the plug-in cache cannot be
// re-created) end the load and reach the caller. Returns 0.
PLUGHARBOR_EXPORT int32_t LoadAllPlugins(std::vector<UTF16String>& notLoadedPlugins,
                                         const UTF16String& namePrefix,
                                         const std::vector<UTF16String>& loadLastNames,
                                         const std::vector<UTF16String>& onlyNames);
// The same with a list of not loaded plug-ins that is discarded.
PLUGHARBOR_EXPORT int32_t LoadAllPlugins(const UTF16String& namePrefix,
                                         const std::vector<UTF16String>& loadLastNames,
                                         const std::vector<UTF16String>& onlyNames);
// The same with no name prefix and no load-last names.
PLUGHARBOR_EXPORT int32_t LoadAllPlugins(const std::vector<UTF16String>& onlyNames);

// Prepares the plug-in cache for a LoadAllPlugins with the same arguments,
// so that no plug-in's crash or hang can reach the host: finds the same
// files in the same roots with the same filters, and lets worker processes,
// forked from the caller, make the ordinary load decision for every file
// that the cache would not restore, split among them, writing the shared
// cache as the decision does. A worker that dies on a file (a signal,
// `exit`, `abort`) is replaced and the file is set to Ignore until it
// changes; a worker silent on one file for longer than the timeout
// (Host::Setting::PrescanTimeout) is killed and replaced, and the file set to
// Ignore with a line saying it hung. The number of workers is
// Host::Setting::PrescanWorkers (0: the decisions run in the calling
// process, unprotected). The prescan writes its own log, [prefix] "Plugin
// Prescan.log", beside the loading log, in the same style. The observer
// (PluginOutcomes.h) hears of every file as the workers report it.
//
// Forking: the workers are copies of the calling process made with fork(),
// so they carry the registered factories and meta-plug-in handlers; only the
// calling thread runs in them. Call this while no other thread of the host
// holds a lock that a factory, a handler or a plug-in takes (the copy of a
// held lock stays held in the worker; the library's own message queue is
// safe to use from another thread meanwhile), and while the calling thread
// holds no XKT::RegistryBatch or XKT::RegistrySnapshot. The workers open
// their own store connections and never use or close the caller's; they end
// with _exit, so none of the host's exit handlers runs in them (unless a
// plug-in calls exit() there: a handler that must not act in a copy of the
// host checks getpid()), and they are
// killed should the calling thread end first. The caller's signal mask and
// handlers are not touched, and no SIGCHLD handler is needed: the workers
// are waited for by their process ids only.
//
// A first start (a cache without a version) gets a current cache at once,
// so the LoadAllPlugins after it does not clear what the prescan cached.
// The name prefix of the last ResetPluginLoaderLog is kept; the loading log
// is not touched.
//
// Returns 0 when every file was decided and its outcome kept; otherwise
// kPrescanNotAllDecided (no worker could be started, or no new one when
// workers died; the files left are loaded by the LoadAllPlugins as usual),
// kPrescanLogNotWritten (the prescan log could not be written in full) or
// kPrescanCacheNotWritten (the plug-in cache refused a value: what was
// learnt is not kept), the first that applies. Like LoadAllPlugins, it
// throws ML::LoadPluginsRegistryAccessException when a stale plug-in cache
// cannot be re-created; the workers are then not started.
inline constexpr int32_t kPrescanNotAllDecided = -1;
inline constexpr int32_t kPrescanLogNotWritten = -2;
inline constexpr int32_t kPrescanCacheNotWritten = -3;
PLUGHARBOR_EXPORT int32_t PrescanPlugins(const UTF16String& namePrefix,
                                         const std::vector<UTF16String>& loadLastNames,
                                         const std::vector<UTF16String>& onlyNames);

}  // namespace ML::PlugHarbor

namespace ML {

// Loads the plug-ins of one root folder (one trailing "/" is removed):
// clears the plug-in cache unless its version is current, collects the
// files of the types ".mvrp", ".mvr", ".dll", ".tzx", ".q7f" (in this order,
// ignoring case) of the root and, depth first, of its sub-folders whose
// names do not begin with "."; reads the root's "Blacklist.txt" and
// "Blacklist <application name>.txt"; moves the first file named by each of
// `loadLastNames` to the end; drops blacklisted files; keeps only the files
// named in `onlyNames` when it is not empty; and loads the rest in order.
// Throws ML::LoadPluginsRegistryAccessException when the cache cannot be
// re-created.
PLUGHARBOR_EXPORT void LoadPlugins(std::vector<UTF16String>& notLoadedPlugins,
                                   const UTF16String& root,
                                   const std::vector<UTF16String>& loadLastNames,
                                   const std::vector<UTF16String>& onlyNames);

// Loads the ".dll" files of the folder named by the machine registry's
// string "VSTPluginsPath" in "Software\VST\" and of all its sub-folders;
// nothing (and no log line) when there is no such value or it is empty. The
// blacklist and the cache version are not consulted. `flag` has no effect.
PLUGHARBOR_EXPORT void LoadVSTPlugins(bool flag, std::vector<UTF16String>& notLoadedPlugins,
                                      const std::vector<UTF16String>& onlyNames);

// Appends file names to the plug-in blacklist: files with these names are
// dropped by every later root scan (not by the VST scan).
PLUGHARBOR_EXPORT void AddPluginsToBlacklist(const std::vector<UTF16String>& names);

// Appends entries <file name> "." <index> to the plug-in format blacklist:
// the loaders are not offered the file of that name at that index (for a
// loader's first index, the loader is not asked at all).
PLUGHARBOR_EXPORT void AddPluginFormatsToBlacklist(const std::vector<UTF16String>& entries);

}  // namespace ML
