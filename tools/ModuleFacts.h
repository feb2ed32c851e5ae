// What "plugharbor inspect" adds to the library's dump of a property list:
// the values decoded for people, the entry point and whether the module
// exports it, and warnings about the mistakes plug-in authors make most.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ListChecks.h"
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

// Answers whether the module that holds the code exports a name.
using ExportLookup = std::function<ExportState(std::string_view name)>;

// The facts of one list (`list` its bytes): its decoded values, its entry
// point looked up with `findExport`, its defects and mistakes as warnings.
ModuleFacts DescribeList(const ML::IPiPL& pipl, std::span<const uint8_t> list, const ExportLookup& findExport);

// The facts of a report whose list was read: those of its list, and the
// warnings about its translated resource file (one the host cannot load; a
// match name other than the module's own; no category). Reads the module's
// dynamic symbol table when the list names an entry point.
ModuleFacts DescribeModule(const ModuleReport& report);

// The warning for a translated file the host would not use, or empty.
std::string RefusedTranslatedFileWarning(const ModuleReport& report);

// The entry point of every meta-plug-in.
inline constexpr char kMetaPluginEntryPoint[] = "MVMetaPlugin";

// What the file of a meta-plug-in shows without running it.
struct MetaPluginFacts {
  ExportState entryPointExport = ExportState::kNoSymbolTable;
  std::vector<std::string> warnings;  // the host would skip the file
};

// Whether the host could load a readable meta-plug-in's module and find its
// entry point.
MetaPluginFacts DescribeMetaPlugin(const ModuleReport& report);

// The text for an export state: "exported", "not exported", ...
const char* ExportText(ExportState state);

}  // namespace plugharbor_tool
