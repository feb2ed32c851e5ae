/*
 * Shows one parsed property list as text or as a JSON object, with the kind and the versions in
 * decoded form beside their numbers. The text path takes the library's own dump, rebuilds its
 * opening lines from the same values to learn where three of them end, and inserts the decoded
 * forms there; the entry point and the warnings follow. The JSON path reads the values from the
 * list itself and never goes through the dump. The list, its bytes and the facts come from the
 * caller and must all describe the same list.
 */
#include "ListReport.h"

#include <cstring>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>

#include "XKT/StringUtils.h"
#include "kelpcore/Text.h"
#include "kelpcore/UTF16OutputStream.h"

namespace plugharbor_tool {
namespace {

using nlohmann::json;
using kelpcore::utility::UTF16to8;

// The dump's first five lines as the library writes them, and where the
// kind's, the version's and the specification version's lines end. Built
// from the values, so that a name holding a line feed cannot pass for
// another line.
struct PlainHead {
  std::string text;
  // Each offset is that of the line feed closing its line, so text inserted there lands at the
  // line's end.
  size_t lineEnds[3];
};

PlainHead Head(const ML::IPiPL& pipl) {
  PlainHead head;
  head.text.reserve(128);
  head.text.append("Name:\t").append(UTF16to8(pipl.GetName()));
  head.text.append("\nMatchName:\t").append(UTF16to8(pipl.GetMatchName().ToString()));
  head.text.append("\nKind:\t").append(std::to_string(pipl.GetKind()));
  head.lineEnds[0] = head.text.size();
  head.text.append("\nVersion:\t").append(std::to_string(pipl.GetVersion()));
  head.lineEnds[1] = head.text.size();
  head.text.append("\nSpecVersion:\t").append(std::to_string(pipl.GetSpecVersion()));
  head.lineEnds[2] = head.text.size();
  // The last line feed belongs to the comparison: without it a version of 1 would also match a
  // dump line that goes on as 12.
  head.text += '\n';
  return head;
}

// The indices come from the raw bytes and the atoms from the parsed list, so `list` must hold the
// bytes `pipl` was made from. Without filter information the result is null.
json FilterJson(const ML::IPiPL& pipl, std::span<const uint8_t> list) {
  ANIM_FilterInfo info{};
  if (pipl.GetAnimFilterInfo(&info) != 0) return nullptr;
  json parameters = json::array();
  for (int32_t index : PresentParameterIndices(list, info.numParameters)) {
    ANIM_ParamAtom atom{};
    // An atom that cannot be read is left out, so the array can be shorter than parameterCount;
    // that is why every entry carries its own index.
    if (pipl.GetAnimParamProperty(index, &atom) != 0) continue;
    // A name that fills its field may have no terminating null; the bound keeps the read inside
    // the field.
    const std::string_view name(atom.name, strnlen(atom.name, sizeof atom.name));
    // The atom is packed: its doubles are copied out, never bound to.
    const double validMin = atom.validMin, validMax = atom.validMax;
    parameters.push_back({{"index", index},
                          {"name", UTF16to8(XKT::StringUtils::CodePageMultiByteToUnicode16(name))},
                          {"id", atom.id},
                          {"dataType", atom.dataType},
                          {"validMin", validMin},
                          {"validMax", validMax}});
  }
  return {{"majorVersion", info.majorVersion},
          {"minorVersion", info.minorVersion},
          {"parameterCount", info.numParameters},
          {"flags", info.flags},
          {"parameters", std::move(parameters)}};
}

}  // namespace

std::string DecoratedDump(const ML::IPiPL& pipl, const ModuleFacts& facts) {
  kelpcore::UTF16StringOutputStream dump;
  dump.Reserve(2048);
  pipl.DumpInfo(dump);
  std::string text = UTF16to8(dump.Text());
  if (!text.empty()) text.pop_back();
  const PlainHead head = Head(pipl);
  // The offsets in `head` fit this text only when it starts with exactly the same bytes, so
  // nothing uses them before this test.
  if (!text.starts_with(head.text)) {
    // Not the dump's usual form: it stays as written and the values follow.
    return text + "Decoded:\t" + facts.kindCode + ", " + facts.kindWord + ", version " + facts.versionHex +
           ", specification version " + facts.specVersionHex + "\n";
  }
  const std::string decorations[3] = {" (" + facts.kindCode + ", " + facts.kindWord + ")",
                                      " (" + facts.versionHex + ")", " (" + facts.specVersionHex + ")"};
  std::string decorated;
  decorated.reserve(text.size() + 64);
  size_t from = 0;
  // For name A, match name B and kind 1699105620 the first line end is 37: bytes 0 to 36 are
  // copied, " (eFKT, effect)" follows, and the next piece starts with the line feed at 37.
  for (int line = 0; line < 3; ++line) {
    decorated.append(text, from, head.lineEnds[line] - from).append(decorations[line]);
    from = head.lineEnds[line];
  }
  return decorated.append(text, from, std::string::npos);
}

std::string ListText(const ML::IPiPL& pipl, const ModuleFacts& facts, bool alwaysEntryPoint) {
  std::string text = DecoratedDump(pipl, facts);
  const auto line = [&text](std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) text += part;
    text += '\n';
  };
  if (!facts.entryPoint.empty())
    line({"Entry point:\t", facts.entryPoint, ", ", ExportText(facts.entryPointExport)});
  else if (alwaysEntryPoint)
    line({"Entry point:\t(none)"});
  for (const std::string& warning : facts.warnings) line({"Warning:\t", warning});
  return text;
}

json EntryPointJson(const std::string& name, ExportState state) {
  if (name.empty()) return nullptr;
  // Only an unreadable export table gives null; every state other than exported gives false.
  json exported = state == ExportState::kUnreadable ? json(nullptr) : json(state == ExportState::kExported);
  return {{"name", name}, {"exported", std::move(exported)}};
}

json ListJson(const ML::IPiPL& pipl, std::span<const uint8_t> list, const ModuleFacts& facts) {
  json members;
  members["name"] = UTF16to8(pipl.GetName());
  members["matchName"] = UTF16to8(pipl.GetMatchName().ToString());
  members["kind"] = {{"value", pipl.GetKind()}, {"code", facts.kindCode}, {"meaning", facts.kindWord}};
  members["version"] = {{"value", pipl.GetVersion()}, {"hex", facts.versionHex}};
  members["specVersion"] = {{"value", pipl.GetSpecVersion()}, {"hex", facts.specVersionHex}};
  members["category"] = UTF16to8(pipl.GetCategory());
  members["entryPoint"] = EntryPointJson(facts.entryPoint, facts.entryPointExport);
  members["filter"] = FilterJson(pipl, list);
  members["warnings"] = facts.warnings;
  return members;
}

}  // namespace plugharbor_tool
