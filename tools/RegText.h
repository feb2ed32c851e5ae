// Windows ".reg" text: registry keys and their values as text a user can
// read and edit, and that a registry editor imports as this tool does.
//
// Written: "Windows Registry Editor Version 5.00", as UTF-16LE with a byte
// order mark (what a registry editor writes and reads back unchanged) or as
// UTF-8 with a byte order mark, lines ended with carriage return and line
// feed. Without a byte order mark an editor would read the text in the ANSI
// code page and garble every character beyond ASCII.
//
// Read: UTF-16LE with its byte order mark; UTF-8 with or without one; and,
// for a text that begins with "REGEDIT4" and has no byte order mark, the
// bytes in the host code page (Host::Setting::CodePage, "--codepage"), as
// the old editor wrote them. Lines end with line feed, or carriage return
// and line feed. Bytes that do not decode are an error naming their line.
//
// Roots: HKEY_CURRENT_USER (HKCU) is the user store, HKEY_LOCAL_MACHINE
// (HKLM) the machine store. Value forms: dword:XXXXXXXX (unsigned 32-bit),
// hex(b):... (unsigned 64-bit, 8 bytes little-endian), "text" (a string;
// "\" and '"' are escaped with "\"), hex(1):... (a string as bytes: UTF-16LE,
// in a REGEDIT4 text the code page; written for strings holding line
// breaks, zero characters or unpaired surrogates), hex(4):... (32-bit
// little-endian), hex:... (binary). "name"=- deletes a value, [-KEY]
// deletes a key with everything below it.
//
// Refused, each with its line: hex(2) (expandable text), hex(7)
// (multi-string), hex(0) (no type) and any other hex(N): the store has no
// type for them, and a plain string or binary in their place would change
// what the value means.
//
// Key names: a key name holding "\" cannot be expressed (an editor reads the
// "\" as a separator, two keys), nor one holding a line break or a zero
// character (the line would end). Such a key is left out of an export with
// everything below it, and named. In a key path on the command line, and in
// text this tool wrote before, a doubled "\" is a "\" inside a name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelpcore/StringTypes.h"

namespace plugharbor_tool {

using RegData = std::variant<uint32_t, uint64_t, UTF16String, std::vector<uint8_t>>;

struct RegValue {
  UTF16String name;            // empty: the key's default value ("@")
  std::optional<RegData> data;  // nullopt: delete the value
};

// A key below a root, named one key name at a time.
struct RegKeyPath {
  int32_t root = 0;  // XKT::kRegistryRoot_User or XKT::kRegistryRoot_Machine
  std::vector<UTF16String> names;
  friend bool operator==(const RegKeyPath&, const RegKeyPath&) = default;
};

struct RegKey {
  RegKeyPath path;
  bool remove = false;  // [-KEY]
  std::vector<RegValue> values;
};

// "HKEY_CURRENT_USER\Software\VST" and the like; a doubled "\" is a "\"
// inside a name. Nullopt for an unknown root or an empty name.
std::optional<RegKeyPath> ParseRegKeyPath(std::string_view text);
std::optional<RegKeyPath> ParseRegKeyPath(std::u16string_view text);
// The path as text for people and for ParseRegKeyPath (a "\" inside a name
// doubled).
std::string FormatRegKeyPath(const RegKeyPath& path);

enum class RegTextForm {
  kUtf16File,  // UTF-16LE, byte order mark, CRLF: the default of an export
  kUtf8File,   // UTF-8, byte order mark, CRLF
  // UTF-8 with line feeds, for a terminal. A key name holding "\" is shown
  // with the "\" doubled (this tool reads that back, an editor does not).
  kDisplay,
};

struct FormattedRegText {
  std::string bytes;  // the whole text, header included, encoded
  // One line per key or value left out, naming it and the reason; a key is
  // left out with everything below it.
  std::vector<std::string> skipped;
};

FormattedRegText FormatRegText(const std::vector<RegKey>& keys, RegTextForm form);

// Reads a whole file. Nullopt with "line N: what is wrong" in `error` when
// anything in it is not .reg text this tool can import faithfully; nothing
// is kept from a text with an error.
std::optional<std::vector<RegKey>> ParseRegText(std::string_view bytes, std::string& error);

}  // namespace plugharbor_tool
