#include "LoadPluginFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <memory>
#include <string_view>
#include <utility>

#include "HeadlessPreference.h"
#include "Host/Settings.h"
#include "LoaderHost.h"
#include "LoaderLog.h"
#include "LoadingMarker.h"
#include "PiPLCreate.h"
#include "PluginBlacklist.h"
#include "PluginCache.h"
#include "PluginFileReports.h"
#include "PluginLoaderRegistry.h"
#include "XKT/Messaging.h"
#include "XKT/Module.h"
#include "XKT/PathUtils.h"
#include "XKT/Registry.h"
#include "kelpcore/Debug.h"
#include "kelpcore/Guid.h"
#include "kelpcore/Localizer.h"
#include "kelpcore/Text.h"
#include "kelpcore/Threads.h"

namespace ML {
namespace {

using kelpcore::utility::FoldCase;
using kelpcore::utility::Guid;

// Made once: the registry takes names as texts, and this one is too long
// to be made without an allocation per call.
const UTF16String& kFactoryGuid = *new UTF16String(u"Plugin Factory Guid");

// The text of the path after its last separator (the whole path when there
// is none): names the cache key and appears in messages.
UTF16String FileNameOf(const UTF16String& path) { return PluginCacheFileKeyName(path); }

constexpr std::u16string_view kHeadlessRuleWords[] = {u"exporter", u"devicecontrol", u"recorder"};

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Whether `word` (lower-case ASCII) starts at `start` of `name`, its letters
// in any case.
bool WordAt(std::u16string_view name, size_t start, std::u16string_view word) {
  if (name.size() - start < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (LowerAscii(name[start + i]) != word[i]) return false;
  return true;
}

// Whether the case-folded file name contains a word of the headless rule.
// Folding turns each ASCII letter into lower case and leaves other ASCII
// alone, so a word found in the name with its letters in any case is in
// the folded name too; only a name with other characters, which may fold
// into ASCII, is folded to look again.
bool NameHasHeadlessRuleWord(const UTF16String& fileName) {
  char16_t allBits = 0;
  for (size_t i = 0; i < fileName.size(); ++i) {
    const char16_t c = fileName[i];
    allBits |= c;
    // Setting bit 5 lowers an ASCII capital; other characters that this
    // lets through fail the comparison.
    const char16_t lowered = c | 0x20;
    const std::u16string_view* word = lowered == u'e'   ? &kHeadlessRuleWords[0]
                                      : lowered == u'd' ? &kHeadlessRuleWords[1]
                                      : lowered == u'r' ? &kHeadlessRuleWords[2]
                                                        : nullptr;
    if (word && WordAt(fileName, i, *word)) return true;
  }
  if (allBits < 0x80) return false;
  const UTF16String folded = FoldCase(fileName);
  for (std::u16string_view word : kHeadlessRuleWords)
    if (folded.find(word) != UTF16String::npos) return true;
  return false;
}

// The preference is asked only for a name that the rule can skip: for any
// other name the answer cannot change the decision.
bool SkippedByHeadlessRule(const UTF16String& fileName) {
  return NameHasHeadlessRuleWord(fileName) && !HeadlessHostLoadsExporters();
}

void PostLoadingStatusText(const UTF16String& fileName) {
  // The translations in force change only with the host settings.
  const UTF16String& loading = Host::DerivedFromSettings([] {
    return kelpcore::config::Localizer::Get().Localize(u"$$$/Quintral/MediaLayer/Plugin/Loading=Loading");
  });
  UTF16String text;
  text.reserve(loading.size() + 1 + fileName.size());
  text += loading;
  text += u' ';
  text += fileName;
  XKT::StationUtils::PostMessageToUIThread(
      XKT::kStation_AboutDialog, std::make_shared<XKT::SetStatusTextMessage>(std::move(text)), false);
}

enum class CachedState { kLoadFromDisk, kLoadFromCache, kIgnored };

// Why the cache set the file to Ignore, as the load that did so kept it.
UTF16String CachedIgnoreReason(const XKT::RegistryKey& fileKey) {
  UTF16String reason;
  if (fileKey.GetStringValue(kCacheValueIgnoreReason, reason) < 0 || reason.empty())
    reason = u"the plug-in cache says Ignore";
  return reason;
}

// What an existing file key says, logged (unless `quiet`) as the first
// matching rule. A key is named by the file name alone: one that was written
// for a file at another path (or before keys held their path) is for a
// changed file.
CachedState ReadCachedState(const XKT::RegistryKey& fileKey, const PluginFileEntry& entry, bool quiet = false) {
  const auto say = [quiet](std::u16string_view line) {
    if (!quiet) LogLine(line);
  };
  const uint64_t lastWriteTime = entry.lastWriteTime;
  uint32_t low = 0, high = 0, doNotCache = 0;
  if (fileKey.GetUInt32Value(kCacheValueDateLow, low) < 0 ||
      fileKey.GetUInt32Value(kCacheValueDateHigh, high) < 0) {
    say(u"Invalid registry entry found so the plugin will be loaded from disk.");
    return CachedState::kLoadFromDisk;
  }
  if ((static_cast<uint64_t>(high) << 32 | low) != lastWriteTime) {
    say(u"The modification date has changed so the plugin will be loaded from disk.");
    return CachedState::kLoadFromDisk;
  }
  if (!PluginCacheKeyIsForPath(fileKey, entry.path)) {
    say(u"The registry entry is for a file at another path so the plugin will be loaded from disk.");
    return CachedState::kLoadFromDisk;
  }
  if (fileKey.GetUInt32Value(kCacheValueDoNotCache, doNotCache) < 0) {
    say(u"The cache value in the registry cannot be read so the plugin will be loaded from disk.");
    return CachedState::kLoadFromDisk;
  }
  if (doNotCache != 0) {
    say(u"The registry tells us not to cache so the plugin will be loaded from disk.");
    return CachedState::kLoadFromDisk;
  }
  say(u"The registry tells us to cache so the plugin will be loaded from the cache.");
  uint32_t ignore = 0;
  if (fileKey.GetUInt32Value(kCacheValueIgnore, ignore) >= 0 && ignore != 0) {
    say(u"The plugin is marked as Ignore, so it will not be loaded.");
    if (!quiet && CurrentPluginFileReport())
      NotePluginFileOutcome(PluginFileOutcome::kIgnored, CachedIgnoreReason(fileKey));
    return CachedState::kIgnored;
  }
  return CachedState::kLoadFromCache;
}

void TakeDescriptionFromPiPL(PluginImpl& plugin, IPiPL& pipl) {
  plugin.SetMatchName(pipl.GetMatchName());
  plugin.SetTitle(pipl.GetName());
  plugin.SetCategory(pipl.GetCategory());
}

// Restores the PiPL and every cached module; false when the file must be
// loaded from disk after all.
bool RestoreFromCache(XKT::RegistryKey& fileKey, const XKT::InterfaceRef<PluginImpl>& plugin) {
  LogLine(u"Loading from the registry...");
  XKT::InterfaceRef<PiPL> pipl = CreateEmptyPiPL();
  if (pipl->ReadFromRegistry(fileKey) < 0) return false;
  if (!pipl->IsEmpty()) {
    LogLine(u"The plugin has a PiPL.");
    TakeDescriptionFromPiPL(*plugin, *pipl);
  }

  bool restored = true;
  std::vector<XKT::RegistryKey> subKeys;
  fileKey.EnumerateSubKeys(subKeys);
  for (XKT::RegistryKey& subKey : subKeys) {
    UTF16String guidText;
    if (subKey.GetStringValue(kFactoryGuid, guidText) < 0 || guidText.empty()) continue;
    const std::optional<Guid> guid = Guid::FromString(guidText);
    if (!guid) continue;
    const PluginModuleFactoryRef factory = FindPluginModuleFactory(*guid);
    if (!factory) continue;
    XKT::InterfaceRef<IPluginModule> module = factory->CreatePluginModule(plugin);
    const int32_t result = module->LoadFromRegistry(subKey);
    if (result >= 0) {
      factory->AddPluginModule(module);
      NotePluginFileLoader(*guid);
      LogLine(u"The plugin was successfully loaded from the registry.");
    } else {
      LogLine({u"The plugin was not successfully loaded from the registry; error = ", HexResult(result)});
      restored = false;
    }
  }
  return restored;
}

// The headless host lets a recognised module save itself into a temporary
// key that is deleted at once, so nothing of it stays in the cache.
void SaveModuleToDummyEntry(IPluginModule& module) {
  XKT::RegistryKey cacheKey;
  if (!XKT::RegistrySucceeded(CreatePluginCacheLanguageKey(cacheKey))) return;
  const UTF16String name =
      u"DummyPluginEntry" + kelpcore::utility::AsciiToUTF16(std::to_string(kelpcore::threads::GetCurrentProcessID()));
  XKT::RegistryKey dummyKey;
  if (!XKT::RegistrySucceeded(dummyKey.Create(cacheKey, name))) return;
  bool saved = false;
  module.SaveToRegistry(dummyKey, &saved);
  dummyKey.Close();
  cacheKey.DeleteSubKey(name);
}

// Writes a recognised module into its sub key of the file key; sets
// `doNotCache` when the module says it could not store everything.
void SaveModuleToCache(XKT::RegistryKey& fileKey, const Guid& guid, IPluginModule& module,
                       bool& doNotCache) {
  XKT::RegistryKey subKey;
  if (!XKT::RegistrySucceeded(subKey.Create(fileKey, module.GetModuleName()))) return;
  bool saved = false;
  if (module.SaveToRegistry(subKey, &saved) < 0) return;
  if (!saved) doNotCache = true;
  subKey.SetStringValue(kFactoryGuid, guid.AsString());
}

struct ProbeResult {
  bool recognized = false;
  bool doNotCache = false;
};

// Offers the plug-in to every factory in ascending GUID order, each with
// the indexes 0, 1, ... while it answers status 1; indexes that the format
// blacklist blocks for this file are passed over.
ProbeResult ProbeFactories(XKT::RegistryKey& fileKey, const UTF16String& fileName,
                           PluginImpl& plugin) {
  ProbeResult result;
  const XKT::InterfaceRef<IPlugin> asPlugin = XKT::Query<IPlugin>(plugin, IID_IPlugin);
  const bool headless = IsHeadlessHost();
  for (const auto& [guid, factory] : PluginModuleFactories()) {
    int32_t lastStatus = kRecognizeStatus_NotRecognized;
    for (int32_t index = 0;; ++index) {
      if (IsPluginFormatBlacklisted(fileName, index)) {
        if (lastStatus == kRecognizeStatus_RecognizedMore) continue;
        break;
      }
      int32_t status = kRecognizeStatus_NotRecognized;
      XKT::InterfaceRef<IPluginModule> module = factory->RecognizePlugin(asPlugin, index, &status);
      if (status == kRecognizeStatus_NotRecognized) break;
      LogLine({u"This plugin was recognized by loader ", guid.AsString(), u"."});
      if (headless)
        SaveModuleToDummyEntry(*module);
      else
        SaveModuleToCache(fileKey, guid, *module, result.doNotCache);
      result.recognized = true;
      factory->AddPluginModule(module);
      NotePluginFileLoader(guid);
      lastStatus = status;
      if (status != kRecognizeStatus_RecognizedMore) break;
    }
  }
  return result;
}

// Whether the extension part of the path, case-folded, is ".tzx". Folding
// turns each character into one or more; only ".", "t", "z", "x" and the
// capitals "T", "Z", "X" turn into exactly one of ".tzx"'s characters, and
// nothing turns into two of them in a row. So that is a path whose last
// four characters are ".tzx" with its letters in either case (and then no
// separator can follow the dot).
bool HasExtensionTzx(std::u16string_view path) {
  constexpr std::u16string_view kExtension = u".tzx";
  return path.size() >= kExtension.size() && WordAt(path, path.size() - kExtension.size(), kExtension);
}

// Whether the listed file went away before it was loaded.
bool FileIsGone(const UTF16String& path) {
  struct stat info;
  return stat(kelpcore::utility::UTF16to8(path).c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// A file deleted between the listing and its load leaves no key behind: set
// to Ignore with its listed date, the same file put back with that date
// would stay ignored. A key that another file of the name holds is left.
void ForgetGoneFile(const UTF16String& fileName, XKT::RegistryKey& fileKey, const UTF16String& path) {
  UTF16String cachedPath;
  if (fileKey.GetStringValue(kCacheValuePath, cachedPath) >= 0 && cachedPath != path) return;
  fileKey.Close();
  XKT::RegistryKey languageKey;
  if (XKT::RegistrySucceeded(CreatePluginCacheLanguageKey(languageKey))) languageKey.DeleteSubKey(fileName);
}

bool IgnoresUnloadableLibrary(const UTF16String& path) {
  if (IsHeadlessHost() || MVR::GetApplicationType() == 1) return false;
  return FoldCase(XKT::PathUtils::GetExtensionPart(path)) != u".mvr";
}

}  // namespace

std::optional<PluginFileReport> CachedPluginFileReport(XKT::RegistryKey& languageKey,
                                                       const PluginFileEntry& entry) {
  const auto started = std::chrono::steady_clock::now();
  XKT::RegistryKey fileKey;
  if (fileKey.Open(languageKey, PluginCacheFileKeyName(entry.path), XKT::RegistryAccess::kRead) != 0)
    return std::nullopt;
  const CachedState state = ReadCachedState(fileKey, entry, true);
  if (state == CachedState::kLoadFromDisk) return std::nullopt;
  PluginFileReport report;
  report.path = entry.path;
  if (state == CachedState::kIgnored) {
    report.outcome = PluginFileOutcome::kIgnored;
    report.reason = CachedIgnoreReason(fileKey);
  } else {
    report.outcome = PluginFileOutcome::kRestoredFromCache;
    std::vector<XKT::RegistryKey> subKeys;
    fileKey.EnumerateSubKeys(subKeys);
    for (XKT::RegistryKey& subKey : subKeys) {
      UTF16String guidText;
      if (subKey.GetStringValue(kFactoryGuid, guidText) < 0) continue;
      if (const std::optional<Guid> guid = Guid::FromString(guidText)) report.loaders.push_back(*guid);
    }
  }
  report.duration = std::chrono::steady_clock::now() - started;
  return report;
}

XKT::InterfaceRef<PluginImpl> CreatePluginObject(const UTF16String& path) {
  return CreatePluginObject(path, XKT::PathUtils::GetFilePart(path));
}

XKT::InterfaceRef<PluginImpl> CreatePluginObject(const UTF16String& path, UTF16String filePart) {
  const bool effect = HasExtensionTzx(path);
  const XKT::InterfaceRef<IPlugin> object = effect ? XKT::InterfaceRef<IPlugin>(TZPlugin::Create())
                                                   : XKT::InterfaceRef<IPlugin>(Plugin::Create());
  void* answer = nullptr;
  object->QueryInterface(IID_PluginImpl, &answer);
  if (answer == nullptr) throw XKT::NullInterfaceException();
  auto plugin = XKT::InterfaceRef<PluginImpl>::Adopt(static_cast<PluginImpl*>(static_cast<IPlugin*>(answer)));
  plugin->SetFullPath(path);
  plugin->SetTitle(std::move(filePart));
  return plugin;
}

namespace {

constexpr char16_t kNoLoaderReason[] = u"no loader recognised it";

// Keeps why the file is set to Ignore beside "Ignore" itself, for the
// readers of the cache; a file no longer ignored loses an old reason. A key
// made for this load holds none.
void WriteIgnoreReason(XKT::RegistryKey& fileKey, std::u16string_view reason, bool keyIsNew) {
  if (!reason.empty())
    fileKey.SetStringValue(kCacheValueIgnoreReason, UTF16String(reason));
  else if (!keyIsNew)
    fileKey.DeleteValue(kCacheValueIgnoreReason);
}

// The disk path of the decision: loads the module, writes its property list
// to `fileKey`, offers it to every factory and writes "Ignore",
// "DoNotCache", the file's date and why it is ignored (not in the headless
// host). `keyIsNew`: the key was made for this load. Returns 0.
int32_t LoadPluginFromDisk(const PluginFileEntry& entry, const UTF16String& fileName,
                           XKT::RegistryKey& fileKey, const XKT::InterfaceRef<PluginImpl>& plugin,
                           bool* notLoaded, bool keyIsNew) {
  const LoadingFromDisk loading(entry);
  LogLine(u"Loading from disk...");
  ForgetPluginFileLoaders();
  FlushPluginLoaderLogBeforePluginCode();
  const XKT::ObjectPtr<XKT::Module> module = plugin->Load();
  if (!module) {
    const UTF16String reason = kelpcore::utility::UTF8to16(XKT::Module::LastLoadFailure());
    kelpcore::debug::Trace("PlugHarbor: " + kelpcore::utility::UTF16to8(entry.path) +
                           " could not be loaded: " + XKT::Module::LastLoadFailure() + "\n");
    if (FileIsGone(entry.path)) {
      LogLine(u"The file no longer exists, so the plugin is not loaded and not cached.");
      ForgetGoneFile(fileName, fileKey, entry.path);
    } else if (IgnoresUnloadableLibrary(entry.path)) {
      LogLine(u"The library could not be loaded, so the plugin is set to Ignore.");
      if (!WritePluginCacheFileValues(fileKey, true, false, entry.lastWriteTime, entry.path))
        NotePluginFileCacheRefused();
      fileKey.SetStringValue(kCacheValueIgnoreReason, reason);
    } else {
      LogLine(u"The library could not be loaded.");
    }
    NotePluginFileOutcome(PluginFileOutcome::kNotLoaded, reason);
    *notLoaded = true;
    return 0;
  }
  const XKT::InterfaceRef<IPiPL> pipl = plugin->GetPiPL();
  if (!IsHeadlessHost()) pipl->WriteToRegistry(fileKey);
  if (!pipl->IsEmpty()) TakeDescriptionFromPiPL(*plugin, *pipl);

  ProbeResult probe = ProbeFactories(fileKey, fileName, *plugin);
  if (!probe.recognized) {
    LogLine(u"No loaders recognized this plugin, so the plugin is set to Ignore.");
    NotePluginFileOutcome(PluginFileOutcome::kIgnored, kNoLoaderReason);
  } else {
    NotePluginFileOutcome(PluginFileOutcome::kLoadedFromDisk);
  }
  if (MVR::GetApplicationType() == 4 && FoldCase(fileName) == FoldCase(u"DaroDE.mvr"))
    probe.doNotCache = true;
  if (!IsHeadlessHost()) {
    if (!WritePluginCacheFileValues(fileKey, !probe.recognized, probe.doNotCache, entry.lastWriteTime, entry.path))
      NotePluginFileCacheRefused();
    WriteIgnoreReason(fileKey, probe.recognized ? u"" : kNoLoaderReason, keyIsNew);
  }
  plugin->Free();
  return 0;
}

}  // namespace

int32_t LoadPluginFile(const PluginFileEntry& entry, bool* notLoaded) {
  UTF16String fileName = FileNameOf(entry.path);
  if (SkippedByHeadlessRule(fileName)) {
    LogLine(u"This plugin will be ignored by MvProHeadless, not loaded...");
    NotePluginFileOutcome(PluginFileOutcome::kNotLoaded,
                          u"the headless host does not load exporters, device controls or recorders");
    *notLoaded = true;
    return 0;
  }
  PostLoadingStatusText(fileName);

  XKT::RegistryKey fileKey;
  const int32_t created = CreatePluginCacheFileKeyNamed(fileName, fileKey);
  if (created < 0) return created;
  if (IgnoreIfCrashedLastTime(entry, fileKey)) {
    NotePluginFileOutcome(PluginFileOutcome::kCrashed, kCrashedTheHostReason);
    return 0;
  }
  bool loadFromDisk = true;
  if (created == XKT::kRegistry_KeyExisted) {
    const CachedState state = ReadCachedState(fileKey, entry);
    if (state == CachedState::kIgnored) return 0;
    loadFromDisk = state == CachedState::kLoadFromDisk;
  }

  if (loadFromDisk) {
    const XKT::InterfaceRef<PluginImpl> plugin = CreatePluginObject(entry.path, fileName);
    return LoadPluginFromDisk(entry, fileName, fileKey, plugin, notLoaded, created != XKT::kRegistry_KeyExisted);
  }
  // The name becomes the title; a restore that fails, which is rare, takes
  // it from the path again.
  const XKT::InterfaceRef<PluginImpl> plugin = CreatePluginObject(entry.path, std::move(fileName));
  if (RestoreFromCache(fileKey, plugin)) {
    NotePluginFileOutcome(PluginFileOutcome::kRestoredFromCache);
    return 0;
  }
  return LoadPluginFromDisk(entry, FileNameOf(entry.path), fileKey, plugin, notLoaded, false);
}

}  // namespace ML
