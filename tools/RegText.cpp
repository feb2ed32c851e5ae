/*
 * Converts registry keys to .reg text and back. Writing goes from FormatRegText through
 * FormatRegKeyPath and ValueData, which picks the value form from the type held in the variant.
 * Reading decodes the bytes, joins wrapped lines into logical ones, and lets ParseRegText turn
 * each of them into a key or into a value of the key before it. The helpers share no state; the
 * reading ones return a plain message, to which ParseRegText adds the line number. Both directions
 * have to agree on escaping, byte order and the closing zero of string bytes, or a written text
 * would not read back the same.
 */
#include "RegText.h"

#include <cstdio>

#include "XKT/Registry.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

using kelpcore::utility::UTF16to8;
using kelpcore::utility::UTF8to16;

// Written as the first line and compared whole when reading, so even a trailing blank makes a
// header unknown.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

struct RootName {
  std::string_view name;
  int32_t root;
};
// The short names are accepted when reading; FormatRegKeyPath writes the long ones. The comparison
// is case-sensitive.
constexpr RootName kRoots[] = {{"HKEY_CURRENT_USER", XKT::kRegistryRoot_User},
                                {"HKCU", XKT::kRegistryRoot_User},
                                {"HKEY_LOCAL_MACHINE", XKT::kRegistryRoot_Machine},
                                {"HKLM", XKT::kRegistryRoot_Machine}};

// ---- writing

std::string Quoted(std::u16string_view text) {
  std::string quoted = "\"";
  for (char c : UTF16to8(text)) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// String data with a line break can switch to the byte form; for names there is no such form, so
// FormatRegText refuses them.
bool HoldsLineBreak(std::u16string_view text) {
  return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

// "hex:" and the bytes, wrapped as Windows wraps them.
std::string HexData(std::string prefix, const std::vector<uint8_t>& bytes, size_t column) {
  // column is what the line already holds, the name and "=". For "@=" it starts at 2 and "hex:"
  // makes it 6; a byte with its comma adds 3, so the line breaks after 24 bytes at column 78. A
  // continuation line starts at 2 and takes 25 bytes.
  std::string text = prefix;
  column += prefix.size();
  for (size_t i = 0; i < bytes.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", bytes[i]);
    text += byte;
    column += 2;
    // The last byte gets no comma and no line break, since ReadHexBytes rejects an empty item
    // after a comma. With no bytes at all the result is just the prefix, which reads back as empty
    // data.
    if (i + 1 == bytes.size()) break;
    text += ',';
    ++column;
    if (column > 76) {
      // The backslash ends the line and two blanks indent the next one; SplitLines removes both
      // when it joins them.
      text += "\\\n  ";
      column = 2;
    }
  }
  return text;
}

std::vector<uint8_t> Utf16LeBytes(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  // The closing zero character belongs to the form, not to the string. StringFromUtf16Le drops
  // exactly one, so a string that itself ends with a zero character survives the round trip.
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// column is the width already used on the line and matters just for the hex forms, which may wrap.
std::string ValueData(const RegData& data, size_t column) {
  if (const auto* number = std::get_if<uint32_t>(&data)) {
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", *number);
    return text;
  }
  if (const auto* number = std::get_if<uint64_t>(&data)) {
    std::vector<uint8_t> bytes;
    // Lowest byte first: 0x0102 becomes 02,01,00,00,00,00,00,00. ReadData rebuilds it from the
    // other end.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(*number >> (8 * i)));
    return HexData("hex(b):", bytes, column);
  }
  if (const auto* text = std::get_if<UTF16String>(&data)) {
    // A quoted string ends at its line; one with a line break or a zero
    // character goes as UTF-16LE bytes.
    if (HoldsLineBreak(*text) || text->find(u'\0') != UTF16String::npos)
      return HexData("hex(1):", Utf16LeBytes(*text), column);
    return Quoted(*text);
  }
  // The three other types of the variant were handled above, so this get cannot throw for a
  // variant that holds a value.
  return HexData("hex:", std::get<std::vector<uint8_t>>(data), column);
}

// ---- reading

struct Line {
  // The line of the file where the text starts, counted from 1; an error in a wrapped hex value is
  // therefore reported at its first line.
  size_t number;
  std::string text;
};

std::string Error(size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// The text as UTF-8 without a byte order mark.
std::string DecodeText(std::string_view bytes) {
  // The bytes FF FE mark UTF-16LE, so the lower byte of each unit comes first: 41 00 is "A". The
  // casts to unsigned keep bytes of 0x80 and above from being sign-extended.
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    std::u16string wide;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      wide += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
    return UTF16to8(wide);
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return std::string(bytes);
}

// The lines, carriage returns dropped, a hex value's continuation lines
// (after a line that ends with "\") joined to it.
std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t number = 0;
  bool continues = false;
  // "<=" lets an empty text, or the end after a last line feed, count as one more empty line. Once
  // end is the text's size, begin moves past it and the loop stops.
  for (size_t begin = 0; begin <= text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // continues starts as false, so the first line is added as an entry and back() has something
    // to refer to here.
    if (continues) {
      line.erase(0, line.find_first_not_of(" \t"));
      lines.back().text += line;
    } else {
      lines.push_back({number, line});
    }
    std::string& joined = lines.back().text;
    // The joined text is tested, not the latest piece, because the later pieces of a wrapped value
    // no longer contain "=hex". Lines without it keep a final "\" as ordinary text.
    const bool isHex = joined.find("=hex") != std::string::npos;
    continues = isHex && !joined.empty() && joined.back() == '\\';
    // The marker is removed before the next piece is appended, so "hex:01,\" and "  02" become
    // "hex:01,02".
    if (continues) joined.pop_back();
  }
  return lines;
}

// Reads a quoted name or string at `at` (on the opening quote); advances
// past the closing quote.
std::optional<std::string> ReadQuoted(const std::string& text, size_t& at) {
  std::string value;
  for (++at; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      ++at;
      return value;
    }
    // A backslash must be followed by another backslash or a quote, the two characters Quoted
    // escapes. Any other character after it, or the end of the text, makes the whole text invalid.
    if (c == '\\') {
      if (++at == text.size()) return std::nullopt;
      if (text[at] != '\\' && text[at] != '"') return std::nullopt;
    }
    value += text[at];
  }
  // The text ended before a closing quote.
  return std::nullopt;
}

// The digit's value from 0 to 15, or -1 for any other character, which ReadHexBytes takes as an
// error.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Comma-separated pairs of hexadecimal digits, blanks around them allowed;
// empty text is no bytes.
std::optional<std::vector<uint8_t>> ReadHexBytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  if (text.find_first_not_of(" \t") == std::string_view::npos) return bytes;
  for (size_t begin = 0; begin <= text.size();) {
    size_t end = text.find(',', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view token = text.substr(begin, end - begin);
    begin = end + 1;
    const size_t first = token.find_first_not_of(" \t");
    const size_t last = token.find_last_not_of(" \t");
    // Two commas in a row or a comma at the end leave an empty item, which is refused rather than
    // read as zero.
    if (first == std::string_view::npos) return std::nullopt;
    token = token.substr(first, last - first + 1);
    // A single digit is accepted, so "7" is the byte 07. The limit of two keeps the value within
    // 255, and the cast below loses nothing.
    if (token.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : token) {
      if (HexDigit(c) < 0) return std::nullopt;
      value = value * 16 + HexDigit(c);
    }
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return bytes;
}

UTF16String StringFromUtf16Le(const std::vector<uint8_t>& bytes) {
  UTF16String text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
  // One closing zero is dropped if there is one: 41 00 00 00 gives "A", and 41 00 alone gives the
  // same.
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

// The data after "=", or an error message.
std::variant<std::optional<RegData>, std::string> ReadData(const std::string& text) {
  // The result has two levels: a string is an error message, an optional is success. An empty
  // optional, returned here, means that the value is to be deleted.
  if (text == "-") return std::optional<RegData>();
  if (text.starts_with("\"")) {
    size_t at = 0;
    std::optional<std::string> value = ReadQuoted(text, at);
    // Reading must stop exactly at the end, so text after the closing quote is an error and not
    // silently dropped.
    if (!value || at != text.size()) return std::string("a string must be one quoted text");
    return std::optional<RegData>(UTF8to16(*value));
  }
  if (text.starts_with("dword:")) {
    const std::string digits = text.substr(6);
    // Checked before the conversion because stoul throws on text without digits and would also
    // accept signs, leading blanks and "0x". Eight digits are at most ffffffff, which fits 32
    // bits.
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return std::string("dword: takes up to 8 hexadecimal digits");
    return std::optional<RegData>(static_cast<uint32_t>(std::stoul(digits, nullptr, 16)));
  }
  const size_t colon = text.find(':');
  // The form is the part before the colon, such as "hex" or "hex(b)". Without a colon it is the
  // whole text, and the next test refuses it.
  const std::string form = text.substr(0, colon);
  if (colon == std::string::npos || !form.starts_with("hex")) return "unknown value form " + text.substr(0, 16);
  std::optional<std::vector<uint8_t>> bytes = ReadHexBytes(std::string_view(text).substr(colon + 1));
  if (!bytes) return std::string("hexadecimal bytes must be pairs of digits separated by commas");
  if (form == "hex") return std::optional<RegData>(std::move(*bytes));
  if (form == "hex(b)") {
    if (bytes->size() != 8) return std::string("hex(b): takes exactly 8 bytes");
    uint64_t value = 0;
    // Going from the last byte to the first puts byte 0 lowest: 02,01 and six zeros give 0x0102.
    for (int i = 7; i >= 0; --i) value = value << 8 | (*bytes)[static_cast<size_t>(i)];
    return std::optional<RegData>(value);
  }
  // Both forms become a plain string, so text read as hex(2) is not written back as hex(2).
  if (form == "hex(1)" || form == "hex(2)") return std::optional<RegData>(StringFromUtf16Le(*bytes));
  if (form == "hex(4)") {
    if (bytes->size() != 4) return std::string("hex(4): takes exactly 4 bytes");
    // The top byte is widened to unsigned before the shift; as an int, a byte of 0x80 or more
    // shifted by 24 would run into the sign bit.
    return std::optional<RegData>(static_cast<uint32_t>((*bytes)[0] | (*bytes)[1] << 8 | (*bytes)[2] << 16 |
                                                        static_cast<uint32_t>((*bytes)[3]) << 24));
  }
  return "the value form " + form + " has no registry type here (unsigned 32-bit, 64-bit, string, binary)";
}

// The result is the problem, so nullopt means success. On failure value may already have its name,
// and the caller has to discard it.
std::optional<std::string> ReadValueLine(const std::string& text, RegValue& value) {
  size_t at = 0;
  if (text.starts_with("@")) {
    at = 1;
  } else {
    std::optional<std::string> name = ReadQuoted(text, at);
    if (!name) return "a value name must be a quoted text";
    // An empty name stands for the default value in RegValue, so a quoted empty name would be
    // confused with "@".
    if (name->empty()) return "a value name cannot be empty (the default value is @)";
    value.name = UTF8to16(*name);
  }
  while (at < text.size() && text[at] == ' ') ++at;
  if (at == text.size() || text[at] != '=') return "\"=\" expected after the value name";
  ++at;
  while (at < text.size() && text[at] == ' ') ++at;
  auto data = ReadData(text.substr(at));
  if (auto* problem = std::get_if<std::string>(&data)) return *problem;
  value.data = std::get<std::optional<RegData>>(data);
  return std::nullopt;
}

}  // namespace

std::optional<RegKeyPath> ParseRegKeyPath(std::string_view text) {
  RegKeyPath path;
  // The names start with one empty entry that the loop fills; the first is the root. A single "\"
  // opens the next name, a doubled one adds "\" to the current name: HKCU\A\\B\C gives HKCU, "A\B"
  // and "C".
  std::vector<std::string> names(1);
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\\') {
      names.back() += text[at];
    } else if (at + 1 < text.size() && text[at + 1] == '\\') {
      names.back() += '\\';
      ++at;
    } else {
      names.emplace_back();
    }
  }
  // One trailing separator is forgiven. An empty name elsewhere, other than the root's, is refused
  // in the loop below.
  if (!names.empty() && names.back().empty() && names.size() > 1) names.pop_back();  // a trailing "\"
  const RootName* root = nullptr;
  for (const RootName& known : kRoots)
    if (names.front() == known.name) root = &known;
  if (!root) return std::nullopt;
  path.root = root->root;
  for (size_t i = 1; i < names.size(); ++i) {
    if (names[i].empty()) return std::nullopt;
    path.names.push_back(UTF8to16(names[i]));
  }
  return path;
}

// The inverse of ParseRegKeyPath. A root other than the machine root is written as the user root.
std::string FormatRegKeyPath(const RegKeyPath& path) {
  std::string text = path.root == XKT::kRegistryRoot_Machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
  for (const UTF16String& name : path.names) {
    text += '\\';
    for (char c : UTF16to8(name)) {
      if (c == '\\') text += '\\';
      text += c;
    }
  }
  return text;
}

std::optional<std::string> FormatRegText(const std::vector<RegKey>& keys, std::string& error) {
  std::string text = std::string(kHeader) + "\n";
  for (const RegKey& key : keys) {
    // Names are checked before their line is added, and on failure the text built so far is thrown
    // away, so the caller gets the whole text or none.
    for (const UTF16String& name : key.path.names)
      if (HoldsLineBreak(name)) {
        error = "the key name " + Quoted(name) + " holds a line break, which .reg text cannot carry";
        return std::nullopt;
      }
    text += "\n[" + std::string(key.remove ? "-" : "") + FormatRegKeyPath(key.path) + "]\n";
    for (const RegValue& value : key.values) {
      if (HoldsLineBreak(value.name)) {
        error = "the value name " + Quoted(value.name) + " holds a line break, which .reg text cannot carry";
        return std::nullopt;
      }
      const std::string name = value.name.empty() ? "@" : Quoted(value.name);
      // The extra 1 is for "=", so that HexData counts the real width of the line. A value without
      // data is written as "-", the deletion mark.
      text += name + "=" + (value.data ? ValueData(*value.data, name.size() + 1) : "-") + "\n";
    }
  }
  return text;
}

std::optional<std::vector<RegKey>> ParseRegText(std::string_view bytes, std::string& error) {
  const std::vector<Line> lines = SplitLines(DecodeText(bytes));
  std::vector<RegKey> keys;
  bool headerSeen = false;
  for (const Line& line : lines) {
    const std::string& text = line.text;
    // Blank lines and comments are skipped even before the header. A comment must have its ";" in
    // the first column.
    if (text.find_first_not_of(" \t") == std::string::npos || text.starts_with(";")) continue;
    if (!headerSeen) {
      if (text != kHeader) {
        error = Error(line.number, "the text must begin with \"" + std::string(kHeader) + "\"");
        return std::nullopt;
      }
      headerSeen = true;
      continue;
    }
    if (text.starts_with("[")) {
      // The last "]" closes the line because a key name may contain one: [HKCU\a]b] names the key
      // "a]b". Just blanks may follow it.
      const size_t close = text.rfind(']');
      if (close == std::string::npos || text.find_first_not_of(" \t", close + 1) != std::string::npos) {
        error = Error(line.number, "a key line must end with \"]\"");
        return std::nullopt;
      }
      RegKey key;
      std::string_view name = std::string_view(text).substr(1, close - 1);
      if (name.starts_with("-")) {
        key.remove = true;
        name.remove_prefix(1);
      }
      std::optional<RegKeyPath> path = ParseRegKeyPath(name);
      if (!path) {
        error = Error(line.number, "unknown root or empty key name in " + std::string(name) +
                                       " (roots: HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE)");
        return std::nullopt;
      }
      key.path = std::move(*path);
      keys.push_back(std::move(key));
      continue;
    }
    // A value belongs to the latest key line, so there must be one, and it must not be a deletion,
    // since its values would have no key to go to.
    if (keys.empty() || keys.back().remove) {
      error = Error(line.number, keys.empty() ? "a value before the first key" : "a value of a key being deleted");
      return std::nullopt;
    }
    RegValue value;
    if (std::optional<std::string> problem = ReadValueLine(text, value)) {
      error = Error(line.number, *problem);
      return std::nullopt;
    }
    keys.back().values.push_back(std::move(value));
  }
  // Reached without a header when the text holds nothing but blanks and comments.
  if (!headerSeen) {
    error = Error(1, "the text must begin with \"" + std::string(kHeader) + "\"");
    return std::nullopt;
  }
  return keys;
}

}  // namespace plugharbor_tool
