/*
 * Puts one meta-plug-in load between two crash safeguards: the left markers and crash record are
 * consulted first, then a marker of its own covers the load.
 */
#include "MetaPluginFile.h"

#include <new>

#include "LoaderLog.h"
#include "LoadingMarker.h"

namespace ML {
namespace {

constexpr char16_t kOutOfMemory[] = u"There was not enough memory to load the plugin, so it cannot be used.";

}  // namespace

MetaPluginFileOutcome LoadMetaPluginFile(const PluginFileEntry& entry, MetaPluginLoadReport& report) {
  report = MetaPluginLoadReport();
  if (SkipMetaPluginIfCrashedLastTime(entry)) return MetaPluginFileOutcome::kCrashedLastTime;
  const LoadingFromDisk loading(entry);
  try {
    MetaPluginLoader::Instance().LoadPlugin(entry.path, report);
  } catch (const std::bad_alloc&) {
    // LoadPlugin may have thrown with `used` already set or entries half listed, so the report
    // starts over.
    report = MetaPluginLoadReport();
    report.reason = kOutOfMemory;
    LogLine(kOutOfMemory);
    return MetaPluginFileOutcome::kOutOfMemory;
  }
  return report.used ? MetaPluginFileOutcome::kLoaded : MetaPluginFileOutcome::kNotUsed;
}

}  // namespace ML
