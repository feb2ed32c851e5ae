/*
 * Turns lists of registry keys into .reg text and reads such text back. FormatRegText builds the
 * text in UTF-16, leaves out and reports names that the chosen form cannot carry, and has Encoded
 * produce the final bytes. ParseRegText goes the other way: DecodeText picks the encoding from the
 * leading bytes, SplitLines joins wrapped hex data, and ReadKeyLine and ReadValueLine take the
 * lines one by one until the first problem. Both directions share their escaping rules, so a
 * change to Quoted, KeyLinePath or HexData needs its counterpart in ReadQuoted, ParseRegKeyPath or
 * SplitLines.
 */
#include "RegText.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "XKT/Registry.h"
#include "XKT/StringUtils.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

using kelpcore::utility::UTF16to8;
using kelpcore::utility::UTF8to16;

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
// This header also changes how data is read: hex(1) bytes are then narrow text in a code page
// instead of UTF-16LE.
constexpr std::u16string_view kOldHeader = u"REGEDIT4";

struct RootName {
  std::u16string_view name;
  int32_t root;
};
// Names are compared exactly, case included. The short forms are accepted on reading only;
// KeyLinePath writes the long ones.
constexpr RootName kRoots[] = {{u"HKEY_CURRENT_USER", XKT::kRegistryRoot_User},
                                {u"HKCU", XKT::kRegistryRoot_User},
                                {u"HKEY_LOCAL_MACHINE", XKT::kRegistryRoot_Machine},
                                {u"HKLM", XKT::kRegistryRoot_Machine}};

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A proper pair is stepped over as a unit: D83D DE00 passes, while DE00 D83D is caught at its
// first unit. A high surrogate at the very end counts as unpaired.
bool HoldsUnpairedSurrogate(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
      ++i;
    else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i]))
      return true;
  }
  return false;
}

bool HoldsLineBreak(std::u16string_view text) { return text.find_first_of(u"\r\n") != std::u16string_view::npos; }

bool HoldsZero(std::u16string_view text) { return text.find(u'\0') != std::u16string_view::npos; }

// ---- writing

// Text for a message: UTF-8, line breaks and zero characters shown as
// "\r", "\n" and "\0".
std::string Shown(std::string_view text) {
  // Working byte by byte is sound for UTF-8, where these three characters do not occur inside a
  // longer sequence.
  std::string shown;
  for (char c : text) {
    if (c == '\n')
      shown += "\\n";
    else if (c == '\r')
      shown += "\\r";
    else if (c == '\0')
      shown += "\\0";
    else
      shown += c;
  }
  return shown;
}

// "the key "NAME" below PARENT" for a message: the key's own name as it is.
std::string ShownKey(const RegKeyPath& path) {
  // A root has no last name to take off, so it must be handled before back() and pop_back() below.
  if (path.names.empty()) return "the root " + FormatRegKeyPath(path);
  RegKeyPath parent = path;
  parent.names.pop_back();
  return "the key \"" + Shown(UTF16to8(path.names.back())) + "\" below " + Shown(FormatRegKeyPath(parent));
}

// Why a key or value name cannot be written in `form`; empty when it can.
std::string NameProblem(std::u16string_view name, RegTextForm form, bool keyName) {
  // A "\" is refused only in key names, and there not for the display form, where KeyLinePath
  // doubles it. In value names Quoted escapes it.
  const std::string what = keyName ? "a key name" : "a value name";
  if (keyName && form != RegTextForm::kDisplay && name.find(u'\\') != std::u16string_view::npos)
    return what + " holding \"\\\" cannot be expressed in .reg text (an editor would read two keys)";
  // Names have no counterpart to the hex(1) form into which ValueData puts strings with such
  // characters, so the name has to be refused.
  if (HoldsLineBreak(name)) return what + " holding a line break cannot be written to .reg text";
  if (HoldsZero(name)) return what + " holding a zero character cannot be written to .reg text";
  if (form == RegTextForm::kUtf8File && HoldsUnpairedSurrogate(name))
    return what + " holding an unpaired surrogate cannot be written as UTF-8 (export it without --utf8)";
  return {};
}

// The inverse of ReadQuoted: C:\a becomes "C:\\a". Line breaks and zeros pass through unchanged,
// so callers sort them out first.
UTF16String Quoted(std::u16string_view text) {
  UTF16String quoted = u"\"";
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') quoted += u'\\';
    quoted += c;
  }
  return quoted + u"\"";
}

// The key path for a key line, a "\" inside a name doubled (only the
// display form has such names).
UTF16String KeyLinePath(const RegKeyPath& path) {
  // Any root other than the machine root is written as HKEY_CURRENT_USER. A path without names
  // gives the root alone, with no trailing "\".
  UTF16String text = path.root == XKT::kRegistryRoot_Machine ? u"HKEY_LOCAL_MACHINE" : u"HKEY_CURRENT_USER";
  for (const UTF16String& name : path.names) {
    text += u'\\';
    for (char16_t c : name) {
      if (c == u'\\') text += u'\\';
      text += c;
    }
  }
  return text;
}

// The prefix and the bytes, wrapped before column 80 as an editor wraps them.
UTF16String HexData(std::u16string_view prefix, const std::vector<uint8_t>& bytes, size_t column,
                    std::u16string_view lineEnd) {
  UTF16String text(prefix);
  // The column comes in as the width of the name and "=" already on the line. After "a"= and hex:
  // it is 8; a byte with its comma adds 3, so 23 bytes bring it to 77 and the line breaks there,
  // 78 characters long with its "\". Continuation lines start at 2 and take 25 bytes.
  column += prefix.size();
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
    column += 2;
    // Leaving before the comma and the wrap keeps a "\" from ending the value, which SplitLines
    // would take as a sign to join the next line.
    if (i + 1 == bytes.size()) break;
    text += u',';
    ++column;
    if (column > 76) {
      text += u'\\';
      text += lineEnd;
      text += u"  ";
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
  // The terminating zero character, two bytes, is part of the stored form: "A" becomes 41 00 00
  // 00. StringFromBytes takes it off again.
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

UTF16String ValueData(const RegData& data, size_t column, std::u16string_view lineEnd) {
  if (const auto* number = std::get_if<uint32_t>(&data)) {
    // "dword:", eight digits and the terminator need 15 characters. The number 258 gives
    // dword:00000102.
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", *number);
    return UTF8to16(text);
  }
  if (const auto* number = std::get_if<uint64_t>(&data)) {
    std::vector<uint8_t> bytes;
    // Lowest byte first, whatever the host's own byte order; ReadHexData assembles it the same
    // way.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(*number >> (8 * i)));
    return HexData(u"hex(b):", bytes, column, lineEnd);
  }
  if (const auto* text = std::get_if<UTF16String>(&data)) {
    // A quoted string ends at its line and must encode as UTF-8 too; any
    // other string goes as UTF-16LE bytes.
    if (HoldsLineBreak(*text) || HoldsZero(*text) || HoldsUnpairedSurrogate(*text))
      return HexData(u"hex(1):", Utf16LeBytes(*text), column, lineEnd);
    return Quoted(*text);
  }
  // The bytes are the one alternative left at this point; std::get would throw for a type added to
  // RegData without a branch above.
  return HexData(u"hex:", std::get<std::vector<uint8_t>>(data), column, lineEnd);
}

std::string Encoded(const UTF16String& text, RegTextForm form) {
  if (form == RegTextForm::kDisplay) return UTF16to8(text);
  // The file forms begin with a byte order mark by which DecodeText recognises them; the display
  // form has none.
  if (form == RegTextForm::kUtf8File) return "\xEF\xBB\xBF" + UTF16to8(text);
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + 2 * text.size());
  // Units are split by hand, so the result is little-endian on any host and an unpaired surrogate
  // survives.
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// A key counts as below itself. The size test must come before std::equal, which reads as many
// names from path as top has.
bool IsBelow(const RegKeyPath& path, const RegKeyPath& top) {
  return path.root == top.root && path.names.size() >= top.names.size() &&
         std::equal(top.names.begin(), top.names.end(), path.names.begin());
}

// ---- reading

struct Line {
  // Counted from 1; for a wrapped hex value it is the line where the value begins, so errors in a
  // continuation are reported there.
  size_t number;
  UTF16String text;
};

std::string Error(size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// The 1-based line of the byte at `offset` of an ASCII-compatible text.
size_t LineOfByte(std::string_view bytes, size_t offset) {
  return 1 + static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(offset), '\n'));
}

// Converts with ICU, stopping at the first byte sequence that does not
// decode: false, with `bad` the offset of the byte where it stopped.
bool DecodeBytes(std::string_view bytes, const std::string& converterName, UTF16String& out, size_t& bad) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(converterName.c_str(), &status),
                                                               ucnv_close);
  bad = 0;
  if (U_FAILURE(status) || !converter) return false;
  // Without this, ICU would by default put substitution characters in place of undecodable bytes
  // and report success.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  const char* source = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  out.clear();
  char16_t buffer[4096];
  do {
    // ICU functions do nothing when entered with a failure status, so the overflow of the previous
    // round must be cleared. The converter and source carry on where that round stopped.
    status = U_ZERO_ERROR;
    char16_t* target = buffer;
    // The flush argument is true because the whole input is at hand; a sequence cut off at the end
    // is then an error too.
    ucnv_toUnicode(converter.get(), &target, buffer + std::size(buffer), &source, end, nullptr, true, &status);
    out.append(buffer, target);
  } while (status == U_BUFFER_OVERFLOW_ERROR);
  if (U_SUCCESS(status)) return true;
  // ICU has already moved source past the offending byte, hence the step back by one.
  bad = source > bytes.data() ? static_cast<size_t>(source - bytes.data()) - 1 : 0;
  return false;
}

// What a text's bytes were decoded as.
struct DecodedText {
  UTF16String text;
  std::string converter;  // the ICU converter; empty for UTF-16LE
};

std::optional<DecodedText> DecodeText(std::string_view bytes, std::string& error) {
  DecodedText decoded;
  if (bytes.starts_with("\xFF\xFE")) {
    // Stops before an odd last byte, which is reported below with a line number counted from the
    // text decoded so far.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      decoded.text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
    if (bytes.size() % 2 != 0) {
      error = Error(1 + static_cast<size_t>(std::count(decoded.text.begin(), decoded.text.end(), u'\n')),
                    "the UTF-16 text ends in half a character");
      return std::nullopt;
    }
    return decoded;
  }
  if (bytes.starts_with("\xFE\xFF")) {
    error = Error(1, "UTF-16 big-endian text is not read; save it as UTF-16LE or UTF-8");
    return std::nullopt;
  }
  decoded.converter = "UTF-8";
  // Has to be decided before the byte order mark is removed: a text with the mark is UTF-8 even if
  // its header is REGEDIT4.
  const bool narrow = !bytes.starts_with("\xEF\xBB\xBF") && bytes.starts_with("REGEDIT4");
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (narrow) decoded.converter = XKT::StringUtils::SystemCodePage();
  size_t bad = 0;
  if (!DecodeBytes(bytes, decoded.converter, decoded.text, bad)) {
    // The offset counts from after a removed byte order mark; the mark holds no line break, so the
    // line number is unaffected.
    error = Error(LineOfByte(bytes, bad),
                  narrow ? "bytes that are not text in the code page " + decoded.converter +
                                         " (give the file's code page with --codepage, e.g. windows-1252)"
                                   : std::string("bytes that are not UTF-8 (a text without a byte order mark "
                                                 "and without the REGEDIT4 header is read as UTF-8)"));
    return std::nullopt;
  }
  return decoded;
}

// Drops spaces and tabs only, and returns a view into the given text, which must outlive it.
std::u16string_view TrimBlanks(std::u16string_view text) {
  const size_t first = text.find_first_not_of(u" \t");
  if (first == std::u16string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(u" \t") - first + 1);
}

// The lines, carriage returns dropped, a hex value's continuation lines
// (after a line that ends with "\") joined to it.
std::vector<Line> SplitLines(const UTF16String& text) {
  std::vector<Line> lines;
  size_t number = 0;
  bool continues = false;
  // With <= a text that ends in a line break yields one more empty line, and an empty text yields
  // one. ParseRegText passes over blank lines.
  for (size_t begin = 0; begin <= text.size();) {
    size_t end = text.find(u'\n', begin);
    if (end == UTF16String::npos) end = text.size();
    UTF16String line = text.substr(begin, end - begin);
    begin = end + 1;
    ++number;
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    if (continues)
      lines.back().text += TrimBlanks(line);
    else
      lines.push_back({number, line});
    UTF16String& joined = lines.back().text;
    continues = joined.find(u"=hex") != UTF16String::npos && !joined.empty() && joined.back() == u'\\';
    if (continues) joined.pop_back();
  }
  return lines;
}

// Reads a quoted name or string at `at` (on the opening quote); advances
// past the closing quote.
std::optional<UTF16String> ReadQuoted(std::u16string_view text, size_t& at) {
  UTF16String value;
  for (++at; at < text.size(); ++at) {
    const char16_t c = text[at];
    if (c == u'"') {
      ++at;
      return value;
    }
    if (c == u'\\') {
      // A backslash must be followed by "\" or a quote; any other escape, or a text ending here,
      // fails the whole read.
      if (++at == text.size()) return std::nullopt;
      if (text[at] != u'\\' && text[at] != u'"') return std::nullopt;
    }
    value += text[at];
  }
  return std::nullopt;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Up to `maxDigits` hexadecimal digits, nothing else.
std::optional<uint32_t> ReadHexNumber(std::u16string_view digits, size_t maxDigits) {
  // Callers pass at most 8 for maxDigits, which is what 32 bits hold. Signs, blanks and a "0x" are
  // refused; "ff" gives 15 * 16 + 15 = 255.
  if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
  uint32_t value = 0;
  for (char16_t c : digits) {
    if (HexDigit(c) < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(HexDigit(c));
  }
  return value;
}

// Comma-separated pairs of hexadecimal digits, blanks around them allowed;
// empty text is no bytes.
std::optional<std::vector<uint8_t>> ReadHexBytes(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  if (TrimBlanks(text).empty()) return bytes;
  // With <= a trailing comma leaves an empty last piece, which ReadHexNumber refuses, so "01," is
  // an error.
  for (size_t begin = 0; begin <= text.size();) {
    size_t end = text.find(u',', begin);
    if (end == std::u16string_view::npos) end = text.size();
    const std::optional<uint32_t> byte = ReadHexNumber(TrimBlanks(text.substr(begin, end - begin)), 2);
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(*byte));
    begin = end + 1;
  }
  return bytes;
}

using DataOrError = std::variant<std::optional<RegData>, std::string>;

// The types a hex(N) value form names (the Windows registry's numbers).
enum HexType : uint32_t {
  // The number stands in hexadecimal between the parentheses, so hex(b) is 11, kQword. Plain hex:
  // is taken as kBinary.
  kNone = 0,
  kString = 1,
  kExpandString = 2,
  kBinary = 3,
  kDword = 4,
  kMultiString = 7,
  kQword = 11
};

// Why a hex(N) value cannot be imported; empty for the types the store has.
std::string RefusedHexType(uint32_t type) {
  // The types let through here are the ones ReadHexData handles; accepting another means adding a
  // case there, or it would be stored as binary.
  const std::string keep = " has no type of its own in this registry, and imported as ";
  switch (type) {
    case kString:
    case kBinary:
    case kDword:
    case kQword:
      return {};
    case kExpandString:
      return "expandable text (hex(2), REG_EXPAND_SZ)" + keep + "a plain string it would no longer be expanded";
    case kMultiString:
      return "a multi-string (hex(7), REG_MULTI_SZ)" + keep + "one string or as binary it would change its meaning";
    case kNone:
      return "a value without a type (hex(0), REG_NONE)" + keep + "binary it would change its meaning";
    default: {
      char form[24];
      std::snprintf(form, sizeof form, "hex(%x)", type);
      return std::string("the value form ") + form +
             " has no type in this registry (its types: unsigned 32-bit, unsigned 64-bit, string, binary)";
    }
  }
}

// A string given as bytes: UTF-16LE, or in a REGEDIT4 text the code page's
// narrow text; one terminating zero character dropped.
DataOrError StringFromBytes(const std::vector<uint8_t>& bytes, const std::optional<std::string>& codePage) {
  UTF16String text;
  // Set only for a REGEDIT4 text; otherwise the bytes are UTF-16LE.
  if (codePage) {
    std::string narrow(bytes.begin(), bytes.end());
    if (!narrow.empty() && narrow.back() == '\0') narrow.pop_back();
    size_t bad = 0;
    if (!DecodeBytes(narrow, *codePage, text, bad))
      return "hex(1): the bytes are not text in the code page " + *codePage;
    return std::optional<RegData>(std::move(text));
  }
  if (bytes.size() % 2 != 0) return std::string("hex(1): takes UTF-16LE text, an even number of bytes");
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
  // Just one zero is dropped, matching the one that Utf16LeBytes adds, so a string that itself
  // ends in a zero character comes back unchanged.
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  return std::optional<RegData>(std::move(text));
}

// The value of a type the store has.
DataOrError ReadHexData(uint32_t type, const std::vector<uint8_t>& bytes, const std::optional<std::string>& codePage) {
  switch (type) {
    case kString:
      return StringFromBytes(bytes, codePage);
    case kDword:
      if (bytes.size() != 4) return std::string("hex(4): takes exactly 4 bytes");
      // The top byte is made unsigned before the shift, since a value of 0x80 or more would reach
      // the sign bit of an int.
      return std::optional<RegData>(static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                                          static_cast<uint32_t>(bytes[3]) << 24));
    case kQword: {
      if (bytes.size() != 8) return std::string("hex(b): takes exactly 8 bytes");
      uint64_t value = 0;
      // Runs from index 7 down to 0, so the last byte ends up highest: 02 01 followed by six zeros
      // gives 0x0102.
      for (size_t i = 8; i-- > 0;) value = value << 8 | bytes[i];
      return std::optional<RegData>(value);
    }
    default:
      return std::optional<RegData>(bytes);
  }
}

// The data after "=", or an error message.
DataOrError ReadData(std::u16string_view text, const std::optional<std::string>& codePage) {
  // An empty optional means "delete this value" and is a success; errors come back as the string
  // alternative. FormatRegText writes the same "-".
  if (text == u"-") return std::optional<RegData>();
  if (text.starts_with(u"\"")) {
    size_t at = 0;
    std::optional<UTF16String> value = ReadQuoted(text, at);
    // Anything after the closing quote, a blank included, is an error.
    if (!value || at != text.size()) return std::string("a string must be one quoted text");
    return std::optional<RegData>(std::move(*value));
  }
  if (text.starts_with(u"dword:")) {
    const std::optional<uint32_t> number = ReadHexNumber(text.substr(6), 8);
    if (!number) return std::string("dword: takes up to 8 hexadecimal digits");
    return std::optional<RegData>(*number);
  }
  const size_t colon = text.find(u':');
  const std::u16string_view form = text.substr(0, colon);
  uint32_t type = kBinary;
  // A missing colon must be caught here, before colon + 1 is used below.
  if (colon == std::u16string_view::npos || !form.starts_with(u"hex"))
    return "unknown value form " + UTF16to8(text.substr(0, 16));
  if (form != u"hex") {
    std::optional<uint32_t> number;
    // For hex(b), 6 characters long, this takes 1 character from position 4: "b". The prefix and
    // the suffix together ensure at least 5 characters, so the subtraction cannot wrap.
    if (form.starts_with(u"hex(") && form.ends_with(u")")) number = ReadHexNumber(form.substr(4, form.size() - 5), 8);
    if (!number) return "unknown value form " + UTF16to8(form);
    type = *number;
  }
  // Tested before the bytes are read, so an unsupported type is named even when its data is
  // malformed.
  if (std::string refused = RefusedHexType(type); !refused.empty()) return refused;
  std::optional<std::vector<uint8_t>> bytes = ReadHexBytes(text.substr(colon + 1));
  if (!bytes) return std::string("hexadecimal bytes must be pairs of digits separated by commas");
  return ReadHexData(type, *bytes, codePage);
}

// Returns the problem, or nullopt on success, the reverse of what the other optional results here
// mean. ReadKeyLine does the same.
std::optional<std::string> ReadValueLine(std::u16string_view text, const std::optional<std::string>& codePage,
                                         RegValue& value) {
  size_t at = 0;
  if (text.starts_with(u"@")) {
    at = 1;
  } else {
    std::optional<UTF16String> name = ReadQuoted(text, at);
    if (!name) return "a value name must be a quoted text";
    // An empty RegValue name denotes the default value, so a quoted empty name would be mistaken
    // for "@".
    if (name->empty()) return "a value name cannot be empty (the default value is @)";
    value.name = std::move(*name);
  }
  while (at < text.size() && text[at] == u' ') ++at;
  if (at == text.size() || text[at] != u'=') return "\"=\" expected after the value name";
  ++at;
  while (at < text.size() && text[at] == u' ') ++at;
  DataOrError data = ReadData(text.substr(at), codePage);
  if (auto* problem = std::get_if<std::string>(&data)) return *problem;
  value.data = std::get<std::optional<RegData>>(std::move(data));
  return std::nullopt;
}

std::optional<std::string> ReadKeyLine(std::u16string_view text, RegKey& key) {
  // Takes the last "]" so that a key name may contain one: [HKCU\a]b] names the key a]b. Only
  // blanks may follow it.
  const size_t close = text.rfind(u']');
  if (close == std::u16string_view::npos || !TrimBlanks(text.substr(close + 1)).empty())
    return "a key line must end with \"]\"";
  // ParseRegText calls this only for a line starting with "[", so close is at least 1 and close -
  // 1 cannot wrap.
  std::u16string_view name = text.substr(1, close - 1);
  if (name.starts_with(u"-")) {
    key.remove = true;
    name.remove_prefix(1);
  }
  std::optional<RegKeyPath> path = ParseRegKeyPath(name);
  if (!path)
    return "unknown root or empty key name in " + UTF16to8(name) + " (roots: HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE)";
  // Refuses [-HKCU], which would otherwise ask for the removal of everything under that root.
  if (key.remove && path->names.empty()) return "a whole root cannot be deleted";
  key.path = std::move(*path);
  return std::nullopt;
}

}  // namespace

std::optional<RegKeyPath> ParseRegKeyPath(std::u16string_view text) {
  RegKeyPath path;
  // Begins with one empty name so that back() is valid from the first character on.
  std::vector<UTF16String> names(1);
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != u'\\') {
      names.back() += text[at];
    } else if (at + 1 < text.size() && text[at + 1] == u'\\') {
      // A doubled "\" belongs to the name, a single one separates: HKCU\a\\b is the key a\b below
      // the root. This undoes the doubling of KeyLinePath.
      names.back() += u'\\';
      ++at;
    } else {
      names.emplace_back();
    }
  }
  if (names.size() > 1 && names.back().empty()) names.pop_back();  // a trailing "\"
  const RootName* root = nullptr;
  for (const RootName& known : kRoots)
    if (names.front() == known.name) root = &known;
  if (!root) return std::nullopt;
  path.root = root->root;
  for (size_t i = 1; i < names.size(); ++i) {
    if (names[i].empty()) return std::nullopt;
    path.names.push_back(std::move(names[i]));
  }
  return path;
}

std::optional<RegKeyPath> ParseRegKeyPath(std::string_view text) { return ParseRegKeyPath(UTF8to16(text)); }

// The root appears under its long name, and ParseRegKeyPath turns the result back into the same
// path for the two known roots.
std::string FormatRegKeyPath(const RegKeyPath& path) { return UTF16to8(KeyLinePath(path)); }

FormattedRegText FormatRegText(const std::vector<RegKey>& keys, RegTextForm form) {
  const std::u16string_view lineEnd = form == RegTextForm::kDisplay ? u"\n" : u"\r\n";
  FormattedRegText result;
  UTF16String text(kHeader);
  text += lineEnd;
  // Spares the reader one message per subkey: keys below a skipped one are passed over silently if
  // they come after it in the list.
  std::vector<RegKeyPath> skippedKeys;
  for (const RegKey& key : keys) {
    if (std::any_of(skippedKeys.begin(), skippedKeys.end(), [&](const RegKeyPath& top) { return IsBelow(key.path, top); }))
      continue;
    std::string problem;
    for (auto name = key.path.names.begin(); problem.empty() && name != key.path.names.end(); ++name)
      problem = NameProblem(*name, form, true);
    if (!problem.empty()) {
      result.skipped.push_back("skipped " + ShownKey(key.path) + " and everything below it: " + problem);
      skippedKeys.push_back(key.path);
      continue;
    }
    text += lineEnd;
    text += u"[";
    if (key.remove) text += u"-";
    text += KeyLinePath(key.path);
    text += u"]";
    text += lineEnd;
    for (const RegValue& value : key.values) {
      // A value that cannot be written is reported and left out on its own; its key and the other
      // values stay.
      if (std::string valueProblem = NameProblem(value.name, form, false); !valueProblem.empty()) {
        result.skipped.push_back("skipped the value \"" + Shown(UTF16to8(value.name)) + "\" of " +
                                 ShownKey(key.path) + ": " + valueProblem);
        continue;
      }
      const UTF16String name = value.name.empty() ? UTF16String(u"@") : Quoted(value.name);
      text += name;
      text += u'=';
      // The column passed on is the width of the name plus "=", from which HexData works out where
      // to wrap.
      text += value.data ? ValueData(*value.data, name.size() + 1, lineEnd) : UTF16String(u"-");
      text += lineEnd;
    }
  }
  // Encoding comes last, over the whole text, so the byte order mark is written once, at the
  // start.
  result.bytes = Encoded(text, form);
  return result;
}

std::optional<std::vector<RegKey>> ParseRegText(std::string_view bytes, std::string& error) {
  std::optional<DecodedText> decoded = DecodeText(bytes, error);
  if (!decoded) return std::nullopt;
  const std::string headerError =
      "the text must begin with \"" + UTF16to8(kHeader) + "\" or \"" + UTF16to8(kOldHeader) + "\"";
  std::vector<RegKey> keys;
  bool headerSeen = false;
  // A REGEDIT4 text gives a string's bytes (hex(1)) as narrow text: in the
  // code page the text was read in, or the host's for a UTF-16 text.
  std::optional<std::string> narrowCodePage;
  for (const Line& line : SplitLines(decoded->text)) {
    const std::u16string_view text = line.text;
    // Only a ";" in the first column starts a comment. Blank lines and comments may precede the
    // header.
    if (TrimBlanks(text).empty() || text.starts_with(u";")) continue;
    std::optional<std::string> problem;
    if (!headerSeen) {
      // For a UTF-16 text the converter is empty, so the host's code page is used for hex(1)
      // bytes.
      if (TrimBlanks(text) == kOldHeader)
        narrowCodePage = decoded->converter.empty() ? XKT::StringUtils::SystemCodePage() : decoded->converter;
      else if (TrimBlanks(text) != kHeader)
        problem = headerError;
      headerSeen = true;
    } else if (text.starts_with(u"[")) {
      RegKey key;
      // The assignment inside the condition is intended: the key is added only when ReadKeyLine
      // reports no problem. Values that follow go to the last key added.
      if (!(problem = ReadKeyLine(text, key))) keys.push_back(std::move(key));
    } else if (keys.empty() || keys.back().remove) {
      problem = keys.empty() ? "a value before the first key" : "a value of a key being deleted";
    } else {
      RegValue value;
      if (!(problem = ReadValueLine(text, narrowCodePage, value))) keys.back().values.push_back(std::move(value));
    }
    if (problem) {
      // The first problem discards the keys read so far, so the caller gets the complete list or
      // none.
      error = Error(line.number, *problem);
      return std::nullopt;
    }
  }
  // Reached with an empty text or one of only blank lines and comments, where no line could raise
  // the error.
  if (!headerSeen) {
    error = Error(1, headerError);
    return std::nullopt;
  }
  return keys;
}

}  // namespace plugharbor_tool
