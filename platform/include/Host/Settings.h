// Host settings: what a host (or the command-line tool) tells the host layer
// before it starts the library. Each setting has a documented default and an
// environment variable; a value set here wins over the environment, which
// wins over the default. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Host {

enum class Setting {
  // Directory registry entries.
  PluginsLocalizedDir,     // "plugins.localized"     PLUGHARBOR_PLUGINS_LOCALIZED   default: empty
  PluginsNonLocalizedDir,  // "plugins.nonlocalized"  PLUGHARBOR_PLUGINS_NONLOCALIZED default: empty
  DocumentsDir,            // "morvanedocuments"      PLUGHARBOR_DOCUMENTS_DIR       default: $XDG_DATA_HOME/PlugHarbor/ (or ~/.local/share/PlugHarbor/)
  // The home folder (~) is $HOME, else the effective user's entry in the
  // password database (see HomeFolder). With no home at all, and no XDG_*
  // folder set, every default below that lies in the home is empty: no
  // per-user plug-in folder, no loading log and no user registry store on
  // disk (the cache is then kept for the process only).
  // Shared plug-in folders.
  AllUserPluginsDir,       // PLUGHARBOR_ALL_USER_PLUGINS_DIR  default: /usr/lib/plugharbor/plugins/
  UserPluginsDir,          // PLUGHARBOR_USER_PLUGINS_DIR      default: $XDG_DATA_HOME/PlugHarbor/Plugins/
  // Runtime information.
  ApplicationType,         // PLUGHARBOR_APPLICATION_TYPE     default: "1"
  ApplicationName,         // PLUGHARBOR_APPLICATION_NAME     default: "PlugHarbor"
  Headless,                // PLUGHARBOR_HEADLESS             default: "0" ("1" or "true": headless)
  ProductName,             // PLUGHARBOR_PRODUCT_NAME         default: "PlugHarbor Media Engine"
  ProductVersionName,      // PLUGHARBOR_PRODUCT_VERSION_NAME default: "1.0"
  // Text.
  Language,                // PLUGHARBOR_LANGUAGE   default: the process locale's language_COUNTRY, else "en_US"
  CodePage,                // PLUGHARBOR_CODEPAGE   default: the code set of the process locale, else "UTF-8"
  TranslationsDir,         // PLUGHARBOR_TRANSLATIONS_DIR default: empty (no translation files)
  // Registry.
  UserRegistryStore,       // PLUGHARBOR_USER_REGISTRY    default: $XDG_CONFIG_HOME/PlugHarbor/registry.sqlite (or ~/.config/...)
  MachineRegistryStore,    // PLUGHARBOR_MACHINE_REGISTRY default: /etc/plugharbor/registry.sqlite
  RegistryBaseKey,         // PLUGHARBOR_REGISTRY_BASE_KEY default: "Software\\PlugHarbor\\MediaEngine\\"
  // Whether the stores lie on a network file system, which cannot share the
  // write-ahead log's memory between machines, so that they are used with a
  // rollback journal and file locks: "auto" asks the file system (NFS, SMB,
  // FUSE and the like count as network ones), a Boolean decides.
  RegistryStoreOnNetwork,  // PLUGHARBOR_REGISTRY_ON_NETWORK default: "auto"
  // Back end preferences: "key=value" entries separated by ";" or new lines
  // (white space around keys and values is dropped; a later entry for a key
  // wins). A key that no entry names reads as missing.
  BackendPreferences,      // PLUGHARBOR_BACKEND_PREFS default: empty (no preferences)
  // Plug-in loading: a module file that took the host down while it was
  // being loaded from disk is set to Ignore in the plug-in cache at the next
  // start, until the file changes. A Boolean; "0" turns this off.
  IgnoreCrashedPlugins,    // PLUGHARBOR_IGNORE_CRASHED_PLUGINS default: "1"
  // The prescan: how many worker processes load the uncached files ("0"
  // loads them in the calling process), and how many seconds a worker may
  // spend on one file before it is killed and the file set to Ignore.
  PrescanWorkers,          // PLUGHARBOR_PRESCAN_WORKERS default: the number of cores, at most 8
  PrescanTimeout,          // PLUGHARBOR_PRESCAN_TIMEOUT default: "30"
  // Tracing.
  TraceCategories,         // PLUGHARBOR_TRACE      default: empty (comma-separated categories, "*" for all)
  TraceFile,               // PLUGHARBOR_TRACE_FILE default: empty (standard error)
};

// The value in force: set value, else environment, else default.
std::string GetSetting(Setting setting);
// Interprets the value as a Boolean ("1", "true", "yes", "on", any case).
bool GetBoolSetting(Setting setting);
// Interprets the value as a decimal integer; `fallback` when it is not one.
long GetIntSetting(Setting setting, long fallback);

void SetSetting(Setting setting, std::string value);
// Forgets a value set with SetSetting, so the environment or default applies.
void ClearSetting(Setting setting);

// The user's home folder: $HOME when it is set and not empty, else the home
// folder of the effective user in the password database (getpwuid_r); ""
// when neither names one. Never a shared folder such as /tmp.
std::string HomeFolder();
bool HasHomeFolder();

// The environment variable that names this setting, e.g. "PLUGHARBOR_LANGUAGE".
std::string_view SettingEnvironmentName(Setting setting);

// Incremented by every SetSetting and ClearSetting; lets callers cache what
// they derive from settings.
unsigned SettingsChangeCount();

// What `derive()` answers, derived again on this thread only after a
// SetSetting or ClearSetting (a change to the environment alone is not
// seen). Each call site (each lambda type) keeps its own per-thread value,
// so work done per item of a long run does not look settings up per item.
template <class Derive>
const auto& DerivedFromSettings(Derive derive) {
  thread_local unsigned seen = ~0u;
  thread_local decltype(derive()) value{};
  if (const unsigned count = SettingsChangeCount(); count != seen) {
    value = derive();
    seen = count;
  }
  return value;
}

// While a thread holds one, GetSetting (and what reads through it) on that
// thread searches the environment for each setting once, so that work done
// per item of a long run (a scan of plug-in files) does not search it per
// item. A value set or cleared with SetSetting or ClearSetting, on any
// thread, is seen at once; a change to the environment made meanwhile is
// seen once the thread's last hold ends. Holds nest.
class SettingsHold {
 public:
  SettingsHold();
  ~SettingsHold();
  SettingsHold(const SettingsHold&) = delete;
  SettingsHold& operator=(const SettingsHold&) = delete;
};

}  // namespace Host
