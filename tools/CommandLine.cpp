/*
 * Gives the tool's commands a common way to report errors, print JSON, escape text and take the
 * host options. AddHostOptions lets the parser fill a HostOptions, and ApplyHostOptions later
 * checks it and puts it into the process-wide host settings, returning a message that the caller
 * passes to UsageError. Both error writers build on CommandName, so a message begins with the full
 * command.
 */
#include "CommandLine.h"

#include <unicode/ucnv.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "Host/Settings.h"
#include "XKT/Language.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

// The characters go through unsigned char because tolower is undefined for negative values, which
// bytes above 0x7F may be.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The host takes any text as a language and reads what it does not know as
// en_US; the tool says so instead of inspecting in another language than
// the one asked for.
bool IsKnownLanguage(const std::string& locale) {
  // Drops a code set or modifier: "de_DE.UTF-8" becomes "de_DE". Without either, the whole text is
  // kept.
  const std::string name = locale.substr(0, locale.find_first_of(".@"));
  // Asks the host for its current language, so the setting must already hold the locale being
  // checked.
  if (kelpcore::utility::UTF16to8(XKT::GetLanguageString()) != name) return false;
  const std::string language = Lower(name.substr(0, name.find_first_of("_-")));
  // English for a locale that does not begin with "en" is the host's fallback, so that locale is
  // unknown; "en_GB" passes.
  return XKT::GetPrimaryLanguageID() != XKT::kLanguage_English || language == "en";
}

// Asked of ICU itself before the host sees the name: the host would take an
// unknown code page, say so on its trace and use UTF-8.
bool IsKnownCodePage(const std::string& name) {
  // ICU does nothing when handed a status that already holds an error, so it must start at zero.
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (converter) ucnv_close(converter);
  // U_SUCCESS also accepts ICU's warnings, such as one for an ambiguous alias.
  return U_SUCCESS(status) && converter;
}

}  // namespace

std::string CommandName(const CLI::App& command) {
  std::string name = command.get_name();
  // Climbs to the root, putting each parent in front: "list", "cache list", "plugharbor cache
  // list".
  for (const CLI::App* parent = command.get_parent(); parent; parent = parent->get_parent())
    name = parent->get_name() + " " + name;
  return name;
}

int UsageError(std::ostream& err, const CLI::App& command, std::string_view message) {
  const std::string name = CommandName(command);
  err << name << ": " << message << " (see '" << name << " --help')\n";
  return kExitUsage;
}

int CommandFailed(std::ostream& err, const CLI::App& command, std::string_view message) {
  err << CommandName(command) << ": " << message << "\n";
  return kExitFailed;
}

void PrintJson(std::ostream& out, const nlohmann::json& document) {
  out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

void AddHostOptions(CLI::App& command, HostOptions& options) {
  command.add_option("--language", options.language,
                     "user-interface language as a locale, e.g. de_DE (default: $PLUGHARBOR_LANGUAGE, "
                     "else the process locale)")
      ->type_name("LOCALE");
  command.add_option("--codepage", options.codePage,
                     "code page of the plug-ins' narrow texts, any ICU converter name, e.g. "
                     "windows-1252 (default: $PLUGHARBOR_CODEPAGE, else the locale's code set)")
      ->type_name("NAME");
}

std::string ApplyHostOptions(const HostOptions& options) {
  if (options.language) {
    // Set before the check, since IsKnownLanguage reads the host's answer; the code page below is
    // checked first, as ICU can judge it alone.
    Host::SetSetting(Host::Setting::Language, *options.language);
    if (!IsKnownLanguage(*options.language)) return "unknown language " + *options.language;
  }
  if (options.codePage) {
    if (options.codePage->empty() || !IsKnownCodePage(*options.codePage))
      return "unknown code page " + *options.codePage;
    Host::SetSetting(Host::Setting::CodePage, *options.codePage);
  }
  return {};
}

std::string EscapedText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash itself is doubled so that a literal \n in a name cannot be mistaken for an
    // escaped line break.
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      escaped += "\\x";
      // High half first, always two digits: 0x1B gives 1 and b, so \x1b.
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace plugharbor_tool
