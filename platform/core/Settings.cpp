/*
 * Resolves a setting to a string from three sources in turn: an override stored by SetSetting, a
 * non-empty environment variable, then the default its table entry computes. Overrides sit behind
 * one mutex, and each change to them also moves an atomic counter. While a thread has a
 * SettingsHold, GetSetting keeps what it read in thread-local storage and drops it once that
 * counter has moved; without a hold, each call resolves afresh. The boolean and integer getters
 * parse what GetSetting returns, so they follow the same precedence.
 */
#include "Host/Settings.h"
#include "Host/NoDestructor.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <mutex>

namespace Host {
namespace {

struct SettingInfo {
  Setting setting;
  const char* environmentName;
  std::string (*defaultValue)();
};

// A variable that is set but empty counts as unset, so it yields the fallback.
std::string EnvironmentOr(const char* name, const std::string& fallback) {
  const char* value = getenv(name);
  return value && *value ? std::string(value) : fallback;
}

// The home folder of the effective user in the password database; empty
// when the user has no entry there or the entry names no absolute folder.
std::string PasswordDatabaseHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no size; the buffer then starts at 4096 bytes.
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 4096, '\0');
  // ERANGE means the entry did not fit, so the buffer grows fourfold and the lookup runs again.
  // Starting from 4096 bytes, the sixth and last attempt has 4 MiB.
  for (int attempt = 0; attempt < 6; ++attempt) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return {};
    // pw_dir points into `buffer`, so the path is copied into the returned string before the
    // buffer goes away.
    return found->pw_dir;
  }
  return {};
}

// A folder below the home folder, or empty when there is no home: then the
// settings that default to it name nothing, and nothing is kept on disk.
std::string BelowHome(const char* xdgName, const char* relative) {
  // An XDG variable replaces the whole path, `relative` included: XDG_DATA_HOME=/data gives
  // "/data", not "/data/.local/share".
  if (const char* xdg = getenv(xdgName); xdg && *xdg) return xdg;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + relative;
}

std::string DataHome() { return BelowHome("XDG_DATA_HOME", "/.local/share"); }
std::string ConfigHome() { return BelowHome("XDG_CONFIG_HOME", "/.config"); }

// `relative` below `base`, or empty when `base` is.
std::string Under(const std::string& base, const char* relative) {
  return base.empty() ? std::string() : base + relative;
}

std::string Empty() { return {}; }

// One worker per core, at most 8: more would only contend for the store.
std::string DefaultPrescanWorkers() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  // A failed sysconf returns -1, which the clamp turns into one worker.
  return std::to_string(std::clamp(cores, 1L, 8L));
}

// The process locale's "language_COUNTRY" from LC_ALL, LC_MESSAGES or LANG.
std::string LocaleLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = EnvironmentOr(name, "");
    if (value.empty()) continue;
    // Cuts the code set and modifier: "de_DE.UTF-8@euro" becomes "de_DE". "C.UTF-8" becomes "C",
    // which the test below rejects, so the next variable gets its turn.
    value = value.substr(0, value.find_first_of(".@"));
    if (value.size() >= 2 && std::isalpha(static_cast<unsigned char>(value[0])) && value != "C" &&
        value != "POSIX")
      return value;
  }
  return "en_US";
}

// The code set of the process locale, as the environment names it.
std::string LocaleCodeSet() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::string value = EnvironmentOr(name, "");
    if (value.empty()) continue;
    size_t dot = value.find('.');
    // The first non-empty variable decides. With LC_ALL=de_DE and LANG=fr_FR.ISO-8859-1 the result
    // is "UTF-8", because LANG is no longer consulted.
    if (dot == std::string::npos) break;
    std::string codeSet = value.substr(dot + 1);
    return codeSet.substr(0, codeSet.find('@'));
  }
  return "UTF-8";
}

// Defaults are functions rather than strings because some depend on the environment or the
// machine; they run whenever a read finds neither an override nor a variable.
constexpr std::array<SettingInfo, 23> kSettings = {{
    {Setting::PluginsLocalizedDir, "PLUGHARBOR_PLUGINS_LOCALIZED", &Empty},
    {Setting::PluginsNonLocalizedDir, "PLUGHARBOR_PLUGINS_NONLOCALIZED", &Empty},
    {Setting::DocumentsDir, "PLUGHARBOR_DOCUMENTS_DIR", [] { return Under(DataHome(), "/PlugHarbor/"); }},
    {Setting::AllUserPluginsDir, "PLUGHARBOR_ALL_USER_PLUGINS_DIR",
     [] { return std::string("/usr/lib/plugharbor/plugins/"); }},
    {Setting::UserPluginsDir, "PLUGHARBOR_USER_PLUGINS_DIR",
     [] { return Under(DataHome(), "/PlugHarbor/Plugins/"); }},
    {Setting::ApplicationType, "PLUGHARBOR_APPLICATION_TYPE", [] { return std::string("1"); }},
    {Setting::ApplicationName, "PLUGHARBOR_APPLICATION_NAME", [] { return std::string("PlugHarbor"); }},
    {Setting::Headless, "PLUGHARBOR_HEADLESS", [] { return std::string("0"); }},
    {Setting::ProductName, "PLUGHARBOR_PRODUCT_NAME",
     [] { return std::string("PlugHarbor Media Engine"); }},
    {Setting::ProductVersionName, "PLUGHARBOR_PRODUCT_VERSION_NAME", [] { return std::string("1.0"); }},
    {Setting::Language, "PLUGHARBOR_LANGUAGE", &LocaleLanguage},
    {Setting::CodePage, "PLUGHARBOR_CODEPAGE", &LocaleCodeSet},
    {Setting::TranslationsDir, "PLUGHARBOR_TRANSLATIONS_DIR", &Empty},
    {Setting::UserRegistryStore, "PLUGHARBOR_USER_REGISTRY",
     [] { return Under(ConfigHome(), "/PlugHarbor/registry.sqlite"); }},
    {Setting::MachineRegistryStore, "PLUGHARBOR_MACHINE_REGISTRY",
     [] { return std::string("/etc/plugharbor/registry.sqlite"); }},
    {Setting::RegistryBaseKey, "PLUGHARBOR_REGISTRY_BASE_KEY",
     [] { return std::string("Software\\PlugHarbor\\MediaEngine\\"); }},
    {Setting::RegistryStoreOnNetwork, "PLUGHARBOR_REGISTRY_ON_NETWORK", [] { return std::string("auto"); }},
    {Setting::BackendPreferences, "PLUGHARBOR_BACKEND_PREFS", &Empty},
    {Setting::IgnoreCrashedPlugins, "PLUGHARBOR_IGNORE_CRASHED_PLUGINS", [] { return std::string("1"); }},
    {Setting::PrescanWorkers, "PLUGHARBOR_PRESCAN_WORKERS", &DefaultPrescanWorkers},
    {Setting::PrescanTimeout, "PLUGHARBOR_PRESCAN_TIMEOUT", [] { return std::string("30"); }},
    {Setting::TraceCategories, "PLUGHARBOR_TRACE", &Empty},
    {Setting::TraceFile, "PLUGHARBOR_TRACE_FILE", &Empty},
}};

// TraceFile must stay the last enumerator: its value plus one sizes the arrays of overrides and
// held values.
constexpr size_t kSettingCount = static_cast<size_t>(Setting::TraceFile) + 1;
static_assert(kSettings.size() == kSettingCount, "one entry per setting");

// Info() indexes the table by the enumeration's value.
constexpr bool TableInEnumerationOrder() {
  for (size_t i = 0; i < kSettings.size(); ++i)
    if (static_cast<size_t>(kSettings[i].setting) != i) return false;
  return true;
}
static_assert(TableInEnumerationOrder(), "keep the table in the enumeration's order");

const SettingInfo& Info(Setting setting) { return kSettings[static_cast<size_t>(setting)]; }

// `mutex` guards `values`. An empty optional means no override, while an empty string is an
// override and hides both the variable and the default.
struct Overrides {
  std::mutex mutex;
  std::array<std::optional<std::string>, kSettingCount> values;
};

Overrides& TheOverrides() {
  // Built on the first call, and only once even if several threads arrive together.
  static Host::NoDestructor<Overrides> overrides;
  return *overrides;
}

// Moves on each SetSetting and ClearSetting. It is only compared for equality, so its size means
// nothing.
std::atomic<unsigned> gChangeCount{0};

// The settings read while the thread holds a SettingsHold, as of the change
// count `changeCount`.
struct HeldSettings {
  int holds = 0;
  unsigned changeCount = 0;
  std::array<std::optional<std::string>, kSettingCount> values;
};
thread_local HeldSettings tHeld;

// The lock covers just the override lookup and the copy of its value; the environment and the
// default function are consulted after it is released.
std::string ReadSetting(Setting setting) {
  {
    Overrides& overrides = TheOverrides();
    std::lock_guard lock(overrides.mutex);
    const auto& value = overrides.values[static_cast<size_t>(setting)];
    if (value) return *value;
  }
  const SettingInfo& info = Info(setting);
  if (const char* env = getenv(info.environmentName); env && *env) return env;
  return info.defaultValue();
}

}  // namespace

std::string GetSetting(Setting setting) {
  if (tHeld.holds == 0) return ReadSetting(setting);
  // The count is taken before the value is read: a change made meanwhile
  // moves it past what is stored, so the next call reads again.
  const unsigned changeCount = SettingsChangeCount();
  // Only override changes move the count. A variable changed in the environment during a hold goes
  // unseen for settings already read.
  if (changeCount != tHeld.changeCount) {
    for (auto& value : tHeld.values) value.reset();
    tHeld.changeCount = changeCount;
  }
  auto& held = tHeld.values[static_cast<size_t>(setting)];
  // A held empty string is still a value, so a setting that resolves to nothing is not resolved
  // again on each call.
  if (!held) held = ReadSetting(setting);
  return *held;
}

// Holds nest. Only the outermost starts with cleared values and a fresh count; an inner one shares
// what has been read so far.
SettingsHold::SettingsHold() {
  if (tHeld.holds++ > 0) return;
  for (auto& value : tHeld.values) value.reset();
  tHeld.changeCount = SettingsChangeCount();
}

// The nesting count belongs to the current thread, so a hold must be destroyed on the thread that
// made it. Values go when the outermost hold ends.
SettingsHold::~SettingsHold() {
  if (--tHeld.holds == 0)
    for (auto& value : tHeld.values) value.reset();
}

// Letter case is ignored, so "Yes" and "ON" are true. Everything else is false, including an empty
// value, "2" or "yes" with a blank after it.
bool GetBoolSetting(Setting setting) {
  std::string value = GetSetting(setting);
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return value == "1" || value == "true" || value == "yes" || value == "on";
}

// The whole text must be a decimal number: "30" gives 30, while "30s" gives the fallback because
// parsing stops at the "s". Numbers beyond the range of long come back as its nearest limit.
long GetIntSetting(Setting setting, long fallback) {
  std::string value = GetSetting(setting);
  if (value.empty()) return fallback;
  char* end = nullptr;
  long number = strtol(value.c_str(), &end, 10);
  return end && *end == '\0' ? number : fallback;
}

void SetSetting(Setting setting, std::string value) {
  Overrides& overrides = TheOverrides();
  std::lock_guard lock(overrides.mutex);
  overrides.values[static_cast<size_t>(setting)] = std::move(value);
  // Counted after the value is stored and still under the lock, so a thread that sees the new
  // count also finds the new value when it reads again.
  gChangeCount.fetch_add(1, std::memory_order_release);
}

// Afterwards the setting comes from its environment variable or its default again, which differs
// from overriding it with an empty string.
void ClearSetting(Setting setting) {
  Overrides& overrides = TheOverrides();
  std::lock_guard lock(overrides.mutex);
  overrides.values[static_cast<size_t>(setting)].reset();
  gChangeCount.fetch_add(1, std::memory_order_release);
}

std::string_view SettingEnvironmentName(Setting setting) { return Info(setting).environmentName; }

std::string HomeFolder() {
  if (const char* home = getenv("HOME"); home && *home) return home;
  return PasswordDatabaseHome();
}

bool HasHomeFolder() { return !HomeFolder().empty(); }

// The acquire load pairs with the release increments in SetSetting and ClearSetting.
unsigned SettingsChangeCount() { return gChangeCount.load(std::memory_order_acquire); }

}  // namespace Host
