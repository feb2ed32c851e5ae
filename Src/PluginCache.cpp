#include "PluginCache.h"

#include <cstdio>

#include "Host/Settings.h"
#include "LoaderHost.h"
#include "PlugHarbor/PluginCache.h"
#include "LoaderLog.h"
#include "PluginLoaderLog.h"
#include "XKT/Language.h"
#include "XKT/PathUtils.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

constexpr int32_t kCacheRoot = XKT::kRegistryRoot_User;
constexpr char16_t kVersionValue[] = u"Version";

// The language key kept by the innermost PluginCacheLanguageKeyScope of this
// thread.
struct KeptLanguageKey {
  int scopes = 0;
  unsigned settingsChange = 0;  // Host::SettingsChangeCount when kept
  XKT::RegistryKey key;
};
thread_local KeptLanguageKey tKept;

}  // namespace

LoadPluginsRegistryAccessException::~LoadPluginsRegistryAccessException() = default;

const char* LoadPluginsRegistryAccessException::what() const noexcept {
  return "LoadPluginsNoRegistryAccessException: Security does not allow us to access the registry.";
}

UTF16String PluginCacheName() { return PluginCacheName(PluginLoaderLogNamePrefix()); }

UTF16String PluginCacheName(const UTF16String& namePrefix) {
  UTF16String name = IsHeadlessHost() ? UTF16String() : namePrefix;
  return name + u"PluginCache." + u"32";
}

UTF16String PluginCacheKeyPath() { return PluginCacheKeyPath(PluginLoaderLogNamePrefix()); }

UTF16String PluginCacheKeyPath(const UTF16String& namePrefix) {
  return PluginCacheName(namePrefix) + u"\\" + XKT::GetLanguageString() + u"\\";
}

UTF16String PluginCacheLanguageKeyPath() { return XKT::GetRegistryBaseKey() + PluginCacheKeyPath(); }

int32_t CreatePluginCacheLanguageKey(XKT::RegistryKey& languageKey) {
  return languageKey.Create(kCacheRoot, PluginCacheLanguageKeyPath());
}

uint32_t GetPluginCacheVersion() {
  XKT::RegistryKey languageKey;
  if (languageKey.Open(kCacheRoot, PluginCacheLanguageKeyPath(), XKT::RegistryAccess::kRead) != 0) return 0;
  uint32_t version = 0;
  return languageKey.GetUInt32Value(kVersionValue, version) == 0 ? version : 0;
}

UTF16String PluginCacheFileKeyName(const UTF16String& fullPath) {
  return XKT::PathUtils::GetFilePart(fullPath);
}

// Never destroyed: a load may go on while a plug-in ends the process.
const UTF16String& kCacheValueIgnore = *new UTF16String(u"Ignore");
const UTF16String& kCacheValueDoNotCache = *new UTF16String(u"DoNotCache");
const UTF16String& kCacheValueDateLow = *new UTF16String(u"DateLow");
const UTF16String& kCacheValueDateHigh = *new UTF16String(u"DateHigh");
const UTF16String& kCacheValuePath = *new UTF16String(u"Path");
const UTF16String& kCacheValueIgnoreReason = *new UTF16String(u"IgnoreReason");

bool WritePluginCacheFileValues(XKT::RegistryKey& fileKey, bool ignore, bool doNotCache,
                                uint64_t lastWriteTime, const UTF16String& fullPath) {
  bool written = fileKey.SetStringValue(kCacheValuePath, fullPath) >= 0;
  written = fileKey.SetUInt32Value(kCacheValueIgnore, ignore ? 1 : 0) >= 0 && written;
  written = fileKey.SetUInt32Value(kCacheValueDoNotCache, doNotCache ? 1 : 0) >= 0 && written;
  written = fileKey.SetUInt32Value(kCacheValueDateLow, static_cast<uint32_t>(lastWriteTime)) >= 0 && written;
  return fileKey.SetUInt32Value(kCacheValueDateHigh, static_cast<uint32_t>(lastWriteTime >> 32)) >= 0 &&
         written;
}

bool PluginCacheKeyIsForPath(const XKT::RegistryKey& fileKey, const UTF16String& fullPath) {
  UTF16String cached;
  return fileKey.GetStringValue(kCacheValuePath, cached) >= 0 && cached == fullPath;
}

int32_t CreatePluginCacheFileKey(const UTF16String& fullPath, XKT::RegistryKey& fileKey) {
  return CreatePluginCacheFileKeyNamed(PluginCacheFileKeyName(fullPath), fileKey);
}

int32_t CreatePluginCacheFileKeyNamed(const UTF16String& name, XKT::RegistryKey& fileKey) {
  KeptLanguageKey& kept = tKept;
  if (kept.scopes > 0 && kept.key.IsOpen() && kept.settingsChange == Host::SettingsChangeCount()) {
    const int32_t result = fileKey.Create(kept.key, name);
    if (XKT::RegistrySucceeded(result)) return result;
    kept.key.Close();
  }
  const unsigned settingsChange = Host::SettingsChangeCount();
  XKT::RegistryKey languageKey;
  int32_t result = CreatePluginCacheLanguageKey(languageKey);
  if (!XKT::RegistrySucceeded(result)) return result;
  // A kept key serves a scan of many files: their keys are read at once.
  if (kept.scopes > 0) languageKey.ReadSubtree();
  result = fileKey.Create(languageKey, name);
  if (kept.scopes > 0 && XKT::RegistrySucceeded(result)) {
    kept.settingsChange = settingsChange;
    kept.key = std::move(languageKey);
  }
  return result;
}

bool OpenPluginCacheFileKeyToRead(const UTF16String& fullPath, XKT::RegistryKey& fileKey) {
  XKT::RegistryKey languageKey;
  return languageKey.Open(kCacheRoot, PluginCacheLanguageKeyPath(), XKT::RegistryAccess::kRead) == 0 &&
         fileKey.Open(languageKey, PluginCacheFileKeyName(fullPath), XKT::RegistryAccess::kRead) == 0;
}

UTF16String HexResult(int32_t result) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(static_cast<uint32_t>(result)));
  return u"0x" + kelpcore::utility::AsciiToUTF16(digits);
}

PluginCacheLanguageKeyScope::PluginCacheLanguageKeyScope() { ++tKept.scopes; }

PluginCacheLanguageKeyScope::~PluginCacheLanguageKeyScope() {
  if (--tKept.scopes == 0) tKept.key.Close();
}

void LogIfPluginCacheInMemory() {
  // The log that was told last, by the count of its resets.
  static unsigned toldLog = 0;
  const unsigned log = PluginLoaderLogResets();
  if (log == toldLog) return;
  XKT::RegistryMemoryReport report;
  if (!XKT::RegistryWritesKeptInMemory(kCacheRoot, report)) return;
  toldLog = log;
  const UTF16String why = kelpcore::utility::UTF8to16(report.why);
  if (report.storeReadable)
    LogLine({u"The plugin cache cannot be written (", why,
             u"), so what is learnt about new or changed plugins is kept in memory until the application quits."},
            2);
  else
    LogLine({u"The plugin cache cannot be used (", why,
             u"), so every plugin is loaded from disk and the cache is kept in memory until the application quits."},
            2);
}

void ClearPluginCache() { ClearPluginCache(PluginLoaderLogNamePrefix()); }

void ClearPluginCache(const UTF16String& namePrefix) {
  // The cache name is a key path like the rest of the cache's keys: a name
  // prefix holding "\" places the cache further down. The key above the
  // cache is opened (the base key itself for a plain prefix) and the cache's
  // own key, the text after the last "\", is deleted from it. A missing key
  // on the way means there is no cache.
  const UTF16String cacheName = PluginCacheName(namePrefix);
  const size_t lastSeparator = cacheName.rfind(u'\\');
  const size_t nameStart = lastSeparator == UTF16String::npos ? 0 : lastSeparator + 1;
  XKT::RegistryKey parentKey;
  int32_t result =
      parentKey.Open(kCacheRoot, XKT::GetRegistryBaseKey() + cacheName.substr(0, nameStart));
  if (result == XKT::kRegistry_KeyNotFound) return;
  if (result != 0) throw LoadPluginsRegistryAccessException();

  result = parentKey.DeleteSubKey(cacheName.substr(nameStart));
  if (result == XKT::kRegistry_KeyNotFound) return;
  if (result != 0) throw LoadPluginsRegistryAccessException();

  // The key was just deleted, so it is made anew; "already existed" can
  // only mean another process re-created it meanwhile, which is as good.
  if (!SetPluginCacheVersionCurrent(namePrefix)) throw LoadPluginsRegistryAccessException();
}

bool SetPluginCacheVersionCurrent(const UTF16String& namePrefix) {
  XKT::RegistryKey languageKey;
  return XKT::RegistrySucceeded(
             languageKey.Create(kCacheRoot, XKT::GetRegistryBaseKey() + PluginCacheKeyPath(namePrefix))) &&
         XKT::RegistrySucceeded(languageKey.SetUInt32Value(kVersionValue, kPluginCacheVersion));
}

}  // namespace ML
