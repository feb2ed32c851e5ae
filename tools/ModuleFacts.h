// What "plugharbor inspect" adds to the library's dump of a property list:
// the values decoded for people, the entry point and whether the module
// exports it, and warnings about the mistakes plug-in authors make most.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ModuleHeaders.h"
#include "ModuleReport.h"

namespace plugharbor_tool {

struct ModuleFacts {
  std::string kindCode;   // the four characters, e.g. "eFKT"; "0x........" when not printable
  std::string kindWord;   // "effect", "video filter", "quick filter", "none", "other"
  std::string versionHex;      // e.g. "0x00010002"
  std::string specVersionHex;
  std::string entryPoint;      // UTF-8; empty when the list names none
  ExportState entryPointExport = ExportState::kNoSymbolTable;  // meaningful with an entry point
  std::vector<std::string> warnings;
};

// The four characters of a kind, or its hexadecimal value when any of them
// is not printable ASCII.
std::string KindCode(int32_t kind);
// A word for the kinds the host knows: "effect", "video filter", "quick
// filter"; "none" for 0, "other" for the rest.
std::string KindWord(int32_t kind);
// "0x" and eight hexadecimal digits.
std::string Hex32(int32_t value);

// The parameter indices 0 .. count-1 that have an aPAR record in `list`,
// ascending. Walks the list once, whatever count the filter record claims.
std::vector<int32_t> PresentParameterIndices(std::span<const uint8_t> list, int32_t count);

// The facts of a report whose list was read; reads the module's dynamic
// symbol table when the list names an entry point.
ModuleFacts DescribeModule(const ModuleReport& report);

// The warning for a translated file the host would not use, or empty.
std::string RefusedTranslatedFileWarning(const ModuleReport& report);

}  // namespace plugharbor_tool
