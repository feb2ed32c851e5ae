/*
 * Turns the narrow text of a property list into UTF-16 or UTF-8, and UTF-16 back into narrow text,
 * by way of one code page taken from the host settings. Each conversion first tests whether the
 * text is plain ASCII in a compatible page and then copies it unit by unit; other text goes
 * through the library converter. Localisation keys are widened first and then looked up, so the
 * display path builds on the same conversion.
 */
#include "PiPLText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "Host/Settings.h"
#include "PiPLFormat.h"
#include "XKT/StringUtils.h"
#include "kelpcore/Localizer.h"
#include "kelpcore/Text.h"

namespace ML::pipl {
namespace {

// The name in lower case without "-" and "_": "windows-1252" -> "windows1252".
std::string CanonicalName(std::string_view name) {
  std::string canonical;
  for (char c : name)
    if (c != '-' && c != '_') canonical.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return canonical;
}

// True when the text is the prefix followed only by a number from `low` to `high`, both included.
// With prefix "windows" and range 1250 to 1258, "windows1252" leaves "1252" and passes, while
// "windows" alone or "windows1252x" fails.
bool HasNumberIn(std::string_view text, std::string_view prefix, int low, int high) {
  if (!text.starts_with(prefix) || text.size() == prefix.size()) return false;
  const std::string_view digits = text.substr(prefix.size());
  // At most five digits reach std::stoi, so it can't throw for a value out of range or for text
  // that is no number.
  if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      }))
    return false;
  const int number = std::stoi(std::string(digits));
  return number >= low && number <= high;
}

// The system code page, looked up again only after the host settings
// changed: a reader is made for each list read.
const SystemCodePage& CurrentSystemCodePage() {
  return Host::DerivedFromSettings([] {
    std::string name = Host::GetSetting(Host::Setting::CodePage);
    // Worked out before the name is moved into the result, since the test needs the text still in
    // place.
    const bool asciiCompatible = IsAsciiCompatibleCodePage(name);
    return SystemCodePage{std::move(name), asciiCompatible};
  });
}

}  // namespace

bool IsAsciiCompatibleCodePage(std::string_view name) {
  const std::string canonical = CanonicalName(name);
  return canonical == "utf8" || canonical == "usascii" || canonical == "ascii" ||
         canonical == "ansix3.41968" || HasNumberIn(canonical, "windows", 1250, 1258) ||
         HasNumberIn(canonical, "cp", 1250, 1258) || HasNumberIn(canonical, "iso8859", 1, 16);
}

// The system code page is the host's code-page setting; the conversions
// fall back as the one-argument forms do when it names no code page.
TextReader::TextReader()
    : mCodePage(CurrentSystemCodePage()) {}

UTF16String TextReader::CodePageText(std::string_view narrow) const {
  if (IsPlainAscii(narrow)) return UTF16String(narrow.begin(), narrow.end());
  return XKT::StringUtils::CodePageMultiByteToUnicode16(narrow, mCodePage.name);
}

UTF8String TextReader::UTF8Text(std::string_view narrow) const {
  // Seven-bit text is already valid UTF-8 and is copied; other text takes two steps, code page to
  // UTF-16 to UTF-8.
  if (IsPlainAscii(narrow)) return UTF8String(narrow);
  return kelpcore::utility::UTF16to8(CodePageText(narrow));
}

UTF16String TextReader::LocalizedText(std::string_view narrowKey) const {
  return kelpcore::config::Localizer::Get().Localize(CodePageText(narrowKey));
}

UTF16String TextReader::DisplayText(std::string_view narrow) const {
  return IsLocalizationKey(narrow) ? LocalizedText(narrow) : CodePageText(narrow);
}

std::string TextReader::MultiByteText(std::u16string_view text) const {
  // A single unit of 0x80 or above sends the whole text to the converter, so the cast below never
  // loses bits.
  const bool plainAscii =
      mCodePage.asciiCompatible && std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x80; });
  if (plainAscii) {
    std::string narrow(text.size(), '\0');
    std::transform(text.begin(), text.end(), narrow.begin(), [](char16_t unit) { return static_cast<char>(unit); });
    return narrow;
  }
  return XKT::StringUtils::Unicode16ToCodePageMultiByte(text, mCodePage.name);
}

}  // namespace ML::pipl
