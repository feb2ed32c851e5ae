/*
 * Turns the host's language setting into a locale name and a 16-bit Windows language identifier.
 * LocaleLanguageName first cuts the code set and modifier off the setting; the public functions
 * build on its result and fall back to US English when it is empty. The identifier comes from a
 * search of kLocales for the whole locale, then of kLanguages for its language part. The setting
 * is read again on each call, and the last identifier is kept per thread.
 */
#include "XKT/Language.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "Host/Settings.h"
#include "LanguageName.h"
#include "kelpcore/Text.h"

namespace Host::detail {
namespace {

// std::isalnum is undefined for negative values other than EOF, so a plain char must become
// unsigned first.
bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

std::string LocaleLanguageName(std::string_view setting) {
  // Without "." or "@" the search gives npos and substr keeps the whole setting. "C.UTF-8" gives
  // "C", which matches no table entry and so ends as 0x0409.
  const std::string_view name = setting.substr(0, setting.find_first_of(".@"));
  if (name.empty() || !std::all_of(name.begin(), name.end(), IsNameCharacter)) return {};
  return std::string(name);
}

std::string PrimaryLanguageName(std::string_view localeName) {
  return std::string(localeName.substr(0, localeName.find_first_of("_-")));
}

}  // namespace Host::detail

namespace XKT {
namespace {

constexpr uint16_t kSublangDefault = 1;
constexpr uint16_t kEnglishUS = 0x0409;

struct LanguageEntry {
  const char* language;  // ISO 639-1, lower case
  uint16_t primary;      // Windows primary language identifier
};

constexpr LanguageEntry kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", kLanguage_German}, {"el", 0x08}, {"en", kLanguage_English}, {"es", kLanguage_Spanish},
    {"fi", 0x0B}, {"fr", kLanguage_French}, {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F},
    {"it", kLanguage_Italian}, {"ja", kLanguage_Japanese}, {"ko", 0x12}, {"nl", kLanguage_Dutch},
    {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19},
    {"hr", 0x1A}, {"sk", 0x1B}, {"sv", kLanguage_Swedish}, {"th", 0x1E}, {"tr", 0x1F},
    {"id", 0x21}, {"uk", 0x22},
};

// The low ten bits of an identifier hold the primary language, the upper six the sublanguage:
// 0x0809 for en_gb is 2 << 10 | 0x09.
struct LocaleEntry {
  const char* locale;  // language_COUNTRY, lower case
  uint16_t languageId;
};

// Locales whose sublanguage is not SUBLANG_DEFAULT, and the common ones that are.
constexpr LocaleEntry kLocales[] = {
    {"en_us", 0x0409}, {"en_gb", 0x0809}, {"en_au", 0x0C09}, {"en_ca", 0x1009},
    {"en_nz", 0x1409}, {"en_ie", 0x1809}, {"de_de", 0x0407}, {"de_ch", 0x0807},
    {"de_at", 0x0C07}, {"de_lu", 0x1007}, {"fr_fr", 0x040C}, {"fr_be", 0x080C},
    {"fr_ca", 0x0C0C}, {"fr_ch", 0x100C}, {"fr_lu", 0x140C}, {"it_it", 0x0410},
    {"it_ch", 0x0810}, {"ja_jp", 0x0411}, {"es_es", 0x0C0A}, {"es_mx", 0x080A},
    {"nl_nl", 0x0413}, {"nl_be", 0x0813}, {"sv_se", 0x041D}, {"sv_fi", 0x081D},
    {"pt_br", 0x0416}, {"pt_pt", 0x0816}, {"ko_kr", 0x0412}, {"zh_cn", 0x0804},
    {"zh_tw", 0x0404}, {"zh_hk", 0x0C04}, {"zh_sg", 0x1004}, {"ru_ru", 0x0419},
};

std::string LanguageSetting() { return Host::GetSetting(Host::Setting::Language); }

uint16_t LookUpLanguageId(const std::string& localeName) {
  // Case and separator are evened out to match the table keys, so "de-AT" finds de_at.
  std::string key = Host::detail::Lower(localeName);
  std::replace(key.begin(), key.end(), '-', '_');
  for (const LocaleEntry& entry : kLocales)
    if (key == entry.locale) return entry.languageId;
  // Only the language part is left to try: "pl_PL" becomes 1 << 10 | 0x15 = 0x0415. An unlisted
  // Chinese locale gets 0x0404, the value of zh_tw.
  const std::string language = Host::detail::PrimaryLanguageName(key);
  for (const LanguageEntry& entry : kLanguages)
    if (language == entry.language) return static_cast<uint16_t>(kSublangDefault << 10 | entry.primary);
  return kEnglishUS;
}

}  // namespace

UTF16String GetLanguageString() {
  const std::string name = Host::detail::LocaleLanguageName(LanguageSetting());
  return kelpcore::utility::UTF8to16(name.empty() ? "en_US" : name);
}

uint16_t GetLanguageID() {
  // Remembered for the last setting this thread read: it rarely changes.
  thread_local std::string lastSetting;
  thread_local uint16_t lastId = 0;
  // Needed because an empty setting equals the initial lastSetting and would otherwise return the
  // initial 0.
  thread_local bool known = false;
  std::string setting = LanguageSetting();
  if (!known || setting != lastSetting) {
    lastId = LookUpLanguageId(Host::detail::LocaleLanguageName(setting));
    lastSetting = std::move(setting);
    known = true;
  }
  return lastId;
}

uint16_t GetPrimaryLanguageID() { return GetLanguageID() & 0x3FF; }

}  // namespace XKT
