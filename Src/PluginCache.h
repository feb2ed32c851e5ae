// The plug-in cache's key layout below the registry base key (root 0):
//   <base> <cache name> "\" <language> "\" <file name> "\" <module name>
// where the cache name is the log's name prefix, "PluginCache." and "32"
// (without the prefix in the headless host). The cache name is part of the
// key path: a prefix holding "\" names keys further down, and creating,
// reading and clearing the cache all read it so.
#pragma once

#include <cstdint>

#include "XKT/Registry.h"
#include "kelpcore/StringTypes.h"

namespace ML {

// ML::ClearPluginCache for the cache that `namePrefix` names, whatever the
// log's prefix (the log is neither read nor touched).
void ClearPluginCache(const UTF16String& namePrefix);

// The only cache version the loader accepts.
constexpr uint32_t kPluginCacheVersion = 50;

// The cache name, e.g. "EditPluginCache.32". Asks for the application type
// and the headless flag afresh on every call.
UTF16String PluginCacheName();
// The same for the prefix `namePrefix` instead of the log's.
UTF16String PluginCacheName(const UTF16String& namePrefix);
// The cache name, "\", the language, "\": e.g. "EditPluginCache.32\en_US\".
UTF16String PluginCacheKeyPath();
UTF16String PluginCacheKeyPath(const UTF16String& namePrefix);
// The language key's path below the user root: the registry base key and
// PluginCacheKeyPath().
UTF16String PluginCacheLanguageKeyPath();
// Opens, creating when missing, the language key; the result of the
// registry's Create.
int32_t CreatePluginCacheLanguageKey(XKT::RegistryKey& languageKey);
// The language key's "Version", or 0 when it cannot be read.
uint32_t GetPluginCacheVersion();
// Writes kPluginCacheVersion as the "Version" of the cache that
// `namePrefix` names, creating its language key when missing; false when
// the registry refused the key or the value.
bool SetPluginCacheVersionCurrent(const UTF16String& namePrefix);

// The name of a file's cache key: the text of the path after its last
// separator. It is always used as exactly one key name.
UTF16String PluginCacheFileKeyName(const UTF16String& fullPath);
// Opens, creating when missing, the cache key of the file; the result of the
// registry's Create (0 or XKT::kRegistry_KeyExisted on success).
int32_t CreatePluginCacheFileKey(const UTF16String& fullPath, XKT::RegistryKey& fileKey);
// The same for a caller that holds the key's name already
// (PluginCacheFileKeyName of the path).
int32_t CreatePluginCacheFileKeyNamed(const UTF16String& fileKeyName, XKT::RegistryKey& fileKey);
// Opens the cache key of the file to read, creating nothing; false when the
// cache or the key is missing or cannot be read.
bool OpenPluginCacheFileKeyToRead(const UTF16String& fullPath, XKT::RegistryKey& fileKey);

// A registry result as the log and the reports write it: "0x" and its
// hexadecimal digits.
UTF16String HexResult(int32_t result);

// The names of a file key's values, made once: the registry takes names as
// texts. "DateLow" and "DateHigh" hold the file's last-write time (a Windows
// file time) in two halves.
extern const UTF16String& kCacheValueIgnore;      // "Ignore"
extern const UTF16String& kCacheValueDoNotCache;  // "DoNotCache"
extern const UTF16String& kCacheValueDateLow;     // "DateLow"
extern const UTF16String& kCacheValueDateHigh;    // "DateHigh"
// "Path": the full path of the file the key was last written for (a
// string). A key is named by the file name alone, so two modules of one
// name in two roots share it; a key whose "Path" is not the file's (or that
// has none, written before this value existed) is taken for a changed file:
// the file loads from disk and the key is rewritten for it. Such a pair
// then loads from disk at every start, each file correctly.
extern const UTF16String& kCacheValuePath;
// Why the file is set to Ignore, for people and tools: the module check's
// finding, the dynamic loader's message, that no loader recognised it, that
// it took its host down or that it crashed or hung a prescan worker. Written beside "Ignore" 1 and gone
// when a later load clears "Ignore"; readers that do not know it ignore it.
extern const UTF16String& kCacheValueIgnoreReason;  // "IgnoreReason"

// Writes the outcome of a file's load into its key: its full path
// ("Path"), "Ignore" and "DoNotCache" (1 or 0) and the file's date. Every
// value is written; false when the registry refused one of them.
bool WritePluginCacheFileValues(XKT::RegistryKey& fileKey, bool ignore, bool doNotCache,
                                uint64_t lastWriteTime, const UTF16String& fullPath);
// Whether the key's "Path" names `fullPath`: false when it names another
// file or none.
bool PluginCacheKeyIsForPath(const XKT::RegistryKey& fileKey, const UTF16String& fullPath);

// While one lives on a thread, the plug-in cache's writes that the user
// store refuses for good (it cannot be opened or created, it may only be
// read, the disk is full) are kept in memory for the rest of the process,
// above what the store still holds: the cache only saves time, so losing
// it must not lose plug-ins. Files it does not hold are loaded from disk as
// without a cache, and what is learnt is restored from memory by later
// loads of the same process. Scopes nest.
class PluginCacheFallbackScope {
 public:
  PluginCacheFallbackScope() : mFallback(XKT::kRegistryRoot_User) {}

 private:
  XKT::RegistryMemoryFallback mFallback;
};

// Once the plug-in cache is kept in memory: logs why, once per loading log,
// as a block of its own.
void LogIfPluginCacheInMemory();

// While one lives, CreatePluginCacheFileKey on this thread keeps the
// language key it opened and creates the next file's key below it, instead
// of building the path from the host settings and walking it again, as long
// as no host setting was changed (Host::SettingsChangeCount). A kept key
// that fails (another process deleted the cache) is dropped and the path
// walked afresh. Scopes nest.
class PluginCacheLanguageKeyScope {
 public:
  PluginCacheLanguageKeyScope();
  ~PluginCacheLanguageKeyScope();
  PluginCacheLanguageKeyScope(const PluginCacheLanguageKeyScope&) = delete;
  PluginCacheLanguageKeyScope& operator=(const PluginCacheLanguageKeyScope&) = delete;
};

}  // namespace ML
