// The per-file load decision: skip a module file, restore it from the
// plug-in cache, or load it from disk and offer it to the plug-in module
// factories; record the outcome in the file's cache key and explain every
// step in the loading log.
#pragma once

#include <cstdint>

#include "PlugHarbor/Plugin.h"
#include <optional>

#include "PluginFileList.h"
#include "PluginFileReports.h"
#include "XKT/InterfaceRef.h"

namespace ML {

// Decides for one file that is not a meta-plug-in. Sets *notLoaded (which
// the caller presets to false) when the file was skipped by the headless
// rule or its library could not be loaded. Returns 0 whenever the decision
// ran to its end (also for ignored and unrecognised plug-ins), and the
// registry's negative result when the file's cache key cannot be opened or
// created. XKT::NullInterfaceException (an XKT::Exception) leaves it when a
// factory, module or property list is missing where one is required.
int32_t LoadPluginFile(const PluginFileEntry& entry, bool* notLoaded);

// When the decision would take `entry` from the plug-in cache without
// opening it (to restore it, or because it is set to Ignore), judged from
// the file's key below `languageKey` alone (read-only, without a log line):
// the report of that (kRestoredFromCache with the loaders the key names, or
// kIgnored with the kept reason). Nothing when the file would be loaded from
// disk. A restore that fails later (a loader that cannot restore its
// module) sends the file to the disk after all.
std::optional<PluginFileReport> CachedPluginFileReport(XKT::RegistryKey& languageKey,
                                                       const PluginFileEntry& entry);

// A new description object for the module file at `path`: an ML::TZPlugin
// for the extension ".tzx" in any case, else an ML::Plugin; its full path
// is `path` and its title the path's file part. Throws
// XKT::NullInterfaceException when the object does not answer as an
// ML::PluginImpl.
XKT::InterfaceRef<PluginImpl> CreatePluginObject(const UTF16String& path);
// The same for a caller that holds the path's file part already.
XKT::InterfaceRef<PluginImpl> CreatePluginObject(const UTF16String& path, UTF16String filePart);

}  // namespace ML
