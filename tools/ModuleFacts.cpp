/*
 * Derives the values and warnings that the commands show from a report already read.
 * DescribeModule needs a report with a list, since it dereferences the property list at once. Its
 * warnings keep a fixed order: refused translated file, then the list itself, then the entry
 * point. Parameter records are counted from the raw bytes of the list by one function, which the
 * JSON output also uses, so the warning and the output agree.
 */
#include "ModuleFacts.h"

#include <algorithm>

#include "PiPLFormat.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

// The match-name prefixes the library gives each kind.
std::string MatchNamePrefix(int32_t kind) {
  switch (kind) {
    case ML::kPiPLKind_Effect: return "TZ.";
    case ML::kPiPLKind_VideoFilter: return "MV.";
    case ML::kPiPLKind_QuickFilter: return "QK.";
    default: return {};
  }
}

void AddListWarnings(const ModuleReport& report, std::vector<std::string>& warnings) {
  const ML::PiPL& pipl = *report.pipl;
  if (pipl.GetKind() == 0) warnings.push_back("the kind is 0: the list has no kind the host knows it by");

  const std::string matchName = kelpcore::utility::UTF16to8(pipl.GetMatchName().ToString());
  const std::string prefix = MatchNamePrefix(pipl.GetKind());
  // The test for an empty prefix matters: a kind without one and an empty match name would
  // otherwise compare equal and bring a warning.
  if (!prefix.empty() && matchName == prefix)
    warnings.push_back("the match name is only its prefix \"" + prefix +
                       "\": the list gives no match name of its own");

  ANIM_FilterInfo info{};
  if (pipl.GetAnimFilterInfo(&info) == 0 && info.numParameters > 0) {
    // Counts distinct indices within range. With 5 announced and records for 0, 1, 1 and 7, only 0
    // and 1 count, and the warning says 5 against 2.
    const size_t present = PresentParameterIndices(report.listBytes, info.numParameters).size();
    if (present < static_cast<size_t>(info.numParameters))
      warnings.push_back("the filter record announces " + std::to_string(info.numParameters) +
                         " parameters but the list has records for only " + std::to_string(present));
  }
}

}  // namespace

std::vector<int32_t> PresentParameterIndices(std::span<const uint8_t> list, int32_t count) {
  std::vector<int32_t> present;
  if (count <= 0) return present;
  // The count comes from the module's data, so it sizes the first allocation only up to 64; more
  // records simply let the vector grow.
  present.reserve(std::min(static_cast<size_t>(count), size_t{64}));
  ML::pipl::PropertyCursor cursor(list);
  while (auto record = cursor.Next())
    if (record->key == ML::kPiPLKey_ParamAtom && record->id < static_cast<uint32_t>(count))
      present.push_back(static_cast<int32_t>(record->id));
  std::sort(present.begin(), present.end());
  // unique removes only neighbouring duplicates, hence the sort before it: 2, 0, 2 becomes 0, 2.
  present.erase(std::unique(present.begin(), present.end()), present.end());
  return present;
}

// Reads the kind as four characters, highest byte first: 0x54455354 gives "TEST". One byte outside
// printable ASCII turns the whole result into hex, so kind 0 gives "0x00000000".
std::string KindCode(int32_t kind) {
  const auto bits = static_cast<uint32_t>(kind);
  std::string code;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((bits >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) return Hex32(kind);
    code += c;
  }
  return code;
}

std::string KindWord(int32_t kind) {
  switch (kind) {
    case ML::kPiPLKind_Effect: return "effect";
    case ML::kPiPLKind_VideoFilter: return "video filter";
    case ML::kPiPLKind_QuickFilter: return "quick filter";
    case 0: return "none";
    default: return "other";
  }
}

// Fills digits from the right over the zeros: 255 gives 0x000000ff. The unsigned copy makes the
// shift reach zero for negative values too; -1 takes all eight digits and stops short of the "0x".
std::string Hex32(int32_t value) {
  std::string text = "0x00000000";
  auto bits = static_cast<uint32_t>(value);
  for (size_t at = text.size(); bits != 0; bits >>= 4) text[--at] = "0123456789abcdef"[bits & 0xF];
  return text;
}

std::string RefusedTranslatedFileWarning(const ModuleReport& report) {
  if (report.refusedTranslatedPath.empty()) return {};
  return "the translated resource file " + kelpcore::utility::UTF16to8(report.refusedTranslatedPath) +
         " is " + report.refusedBecause +
         ", not a shared object the host can load; the host falls back to the module's own list";
}

ModuleFacts DescribeModule(const ModuleReport& report) {
  const ML::PiPL& pipl = *report.pipl;
  ModuleFacts facts;
  facts.kindCode = KindCode(pipl.GetKind());
  facts.kindWord = KindWord(pipl.GetKind());
  facts.versionHex = Hex32(pipl.GetVersion());
  facts.specVersionHex = Hex32(pipl.GetSpecVersion());
  facts.entryPoint = kelpcore::utility::UTF16to8(pipl.GetEntryPointName());

  if (std::string refused = RefusedTranslatedFileWarning(report); !refused.empty())
    facts.warnings.push_back(std::move(refused));
  AddListWarnings(report, facts.warnings);
  // Without a name there is nothing to look up, and the export state keeps its initial value.
  if (!facts.entryPoint.empty()) {
    // The entry point lives in the module's code, never in a translated file.
    facts.entryPointExport = report.FindModuleExport(facts.entryPoint);
    if (facts.entryPointExport != ExportState::kExported)
      facts.warnings.push_back("the entry point " + facts.entryPoint +
                               " is not exported by the module's dynamic symbol table");
  }
  return facts;
}

}  // namespace plugharbor_tool
