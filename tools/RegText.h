// Windows ".reg" text ("Windows Registry Editor Version 5.00"): registry
// keys and their values as text a user can read, edit and import.
//
// Written as UTF-8 with line feeds; read as UTF-8 (with or without a byte
// order mark) or as UTF-16LE with its byte order mark, the form Windows
// writes, with line feeds or carriage return and line feed.
//
// Roots: HKEY_CURRENT_USER (HKCU) is the user store, HKEY_LOCAL_MACHINE
// (HKLM) the machine store. Value forms: dword:XXXXXXXX (unsigned 32-bit),
// hex(b):... (unsigned 64-bit, 8 bytes little-endian), "text" (a string;
// "\" and '"' are escaped with "\"), hex(1):... and hex(2):... (a string as
// UTF-16LE bytes; written for strings holding line breaks or zero
// characters), hex:... (binary). "name"=- deletes a value, [-KEY] deletes a
// key with everything below it. A key name holding "\" is written with the
// "\" doubled, a form Windows never writes (its key names cannot hold "\").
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
std::string FormatRegKeyPath(const RegKeyPath& path);

// The whole text, header included. Fails (nullopt, `error` set) for a name
// that holds a line break, which .reg text cannot carry.
std::optional<std::string> FormatRegText(const std::vector<RegKey>& keys, std::string& error);

// Reads a whole file. Nullopt with "line N: what is wrong" in `error` when
// anything in it is not .reg text this tool can import; nothing is kept from
// a text with an error.
std::optional<std::vector<RegKey>> ParseRegText(std::string_view bytes, std::string& error);

}  // namespace plugharbor_tool
