// One property list as "plugharbor inspect" shows it: the library's own dump
// (ML::IPiPL::DumpInfo) with the kind and the versions decoded beside their
// numbers, the entry point and the warnings; or the same facts as JSON.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <span>
#include <string>

#include "ModuleFacts.h"

namespace plugharbor_tool {

// The dump in UTF-8 without its closing empty line; its lines "Kind:",
// "Version:" and "SpecVersion:" carry the decoded values after the number:
// "Kind:\t1699105620 (eFKT, effect)", "Version:\t131073 (0x00020001)".
// Every other line is the library's as it wrote it.
std::string DecoratedDump(const ML::IPiPL& pipl, const ModuleFacts& facts);

// The decorated dump, then "Entry point:" (when the list names one or
// `alwaysEntryPoint`) and one "Warning:" line per warning. No closing empty line.
std::string ListText(const ML::IPiPL& pipl, const ModuleFacts& facts, bool alwaysEntryPoint);

// The list's facts as JSON members: name, matchName, kind, version,
// specVersion, category, entryPoint, filter and warnings.
nlohmann::json ListJson(const ML::IPiPL& pipl, std::span<const uint8_t> list, const ModuleFacts& facts);

// {"name": ..., "exported": true/false/null} for an entry point, or null.
nlohmann::json EntryPointJson(const std::string& name, ExportState state);

}  // namespace plugharbor_tool
