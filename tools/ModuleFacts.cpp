/*
 * Turns a property list that has already been read into readable values and a list of warning
 * texts, without running any module code. DescribeModule drives the path for a full report: it has
 * DescribeList decode the list and gather its warnings, then puts the warnings about translated
 * resource files in front. DescribeList reaches the symbol table only through the lookup it is
 * handed, so it needs no report. DescribeMetaPlugin stands apart, since it judges a module by its
 * file and exports and reads no list. The functions share no state; everything travels in the
 * returned structs.
 */
#include "ModuleFacts.h"

#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

using kelpcore::utility::UTF16to8;

// Takes `more` by value so that a temporary result can be handed in and its strings moved, not
// copied, to the end of `to`.
void Append(std::vector<std::string>& to, std::vector<std::string> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// A translated file is read in place of the module's list in one language
// only; what it must agree on with the module's own list.
void AddTranslatedFileWarnings(const ModuleReport& report, std::vector<std::string>& warnings) {
  if (!report.fromTranslatedFile) return;
  const std::string file = UTF16to8(report.sourcePath);
  const std::string matchName = UTF16to8(report.pipl->GetMatchName().ToString());
  if (!report.moduleOwnPipl) {
    // A null own list means there is no second name to compare, so this warning and the match name
    // warning exclude each other. The category check below runs in both cases.
    warnings.push_back("the module itself has no property list: in a language without a translated resource "
                       "file the host finds no plug-in in it");
  } else if (const std::string own = UTF16to8(report.moduleOwnPipl->GetMatchName().ToString()); own != matchName) {
    warnings.push_back("the match name \"" + matchName + "\" of the translated resource file " + file +
                       " differs from the module's own \"" + own +
                       "\": the host knows the plug-in by another name in each language");
  }
  if (!HasOwnCategory(report.listBytes)) {
    std::string warning = "the translated resource file " + file +
                          " gives no category: the host files the plug-in under \"" +
                          UTF16to8(report.pipl->GetCategory()) + "\"";
    // The own category is mentioned only if the module's list states one itself.
    if (report.moduleOwnPipl && HasOwnCategory(report.moduleOwnListBytes))
      warning += ", not under the module's own \"" + UTF16to8(report.moduleOwnPipl->GetCategory()) + "\"";
    warnings.push_back(std::move(warning));
  }
}

}  // namespace

// Takes the highest byte first, so 0x65464B54 gives "eFKT". One unprintable byte discards the
// characters gathered so far, and kind 0 therefore comes out as "0x00000000".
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

std::string Hex32(int32_t value) {
  std::string text = "0x00000000";
  // Unsigned, so that the shift brings in zeros and the loop ends for negative values too.
  auto bits = static_cast<uint32_t>(value);
  // Fills digits from the right over the prepared zeros: 0x10002 writes 2, 0, 0, 0, 1 and stops,
  // leaving "0x00010002". Eight digits at most, so the "0x" is never overwritten.
  for (size_t at = text.size(); bits != 0; bits >>= 4) text[--at] = "0123456789abcdef"[bits & 0xF];
  return text;
}

const char* ExportText(ExportState state) {
  switch (state) {
    case ExportState::kExported: return "exported";
    case ExportState::kNotExported: return "not exported";
    case ExportState::kNoSymbolTable: return "not exported (the module has no dynamic symbol table)";
    case ExportState::kUnreadable: return "unknown (the module's symbol table cannot be read)";
  }
  // Reached only by a value that matches no enumerator.
  return "unknown";
}

std::string RefusedTranslatedFileWarning(const ModuleReport& report) {
  if (report.refusedTranslatedPath.empty()) return {};
  return "the translated resource file " + UTF16to8(report.refusedTranslatedPath) + " " + report.refusedBecause +
         ", so the host cannot load it and falls back to the module's own list";
}

ModuleFacts DescribeList(const ML::IPiPL& pipl, std::span<const uint8_t> list, const ExportLookup& findExport) {
  ModuleFacts facts;
  facts.kindCode = KindCode(pipl.GetKind());
  facts.kindWord = KindWord(pipl.GetKind());
  facts.versionHex = Hex32(pipl.GetVersion());
  facts.specVersionHex = Hex32(pipl.GetSpecVersion());
  facts.entryPoint = UTF16to8(pipl.GetEntryPointName());
  facts.warnings = ListDefects(pipl, list);
  Append(facts.warnings, ListMistakes(pipl, list));
  // Without an entry point name the lookup is not called and entryPointExport keeps its default,
  // which then says nothing about the module.
  if (!facts.entryPoint.empty()) {
    facts.entryPointExport = findExport(facts.entryPoint);
    if (facts.entryPointExport != ExportState::kExported)
      facts.warnings.push_back("the entry point " + facts.entryPoint +
                               " is not exported by the module's dynamic symbol table");
  }
  return facts;
}

// Dereferences `report.pipl`, so the caller must have a report whose list was read.
ModuleFacts DescribeModule(const ModuleReport& report) {
  // The entry point lives in the module's code, never in a translated file.
  ModuleFacts facts = DescribeList(*report.pipl, report.listBytes,
                                   [&report](std::string_view name) { return report.FindModuleExport(name); });
  std::vector<std::string> warnings;
  if (std::string refused = RefusedTranslatedFileWarning(report); !refused.empty())
    warnings.push_back(std::move(refused));
  AddTranslatedFileWarnings(report, warnings);
  // Inserted at the front: a refused file comes first, then the translated file's disagreements,
  // then the list's own warnings.
  facts.warnings.insert(facts.warnings.begin(), std::make_move_iterator(warnings.begin()),
                        std::make_move_iterator(warnings.end()));
  return facts;
}

MetaPluginFacts DescribeMetaPlugin(const ModuleReport& report) {
  MetaPluginFacts facts;
  facts.entryPointExport = report.FindModuleExport(kMetaPluginEntryPoint);
  // At most one warning results, as a module that cannot be loaded makes its exports irrelevant to
  // the host. The export state is recorded either way.
  if (!report.ModuleLoadableHere())
    facts.warnings.push_back("the host cannot load the module (it is " + report.DescribeModuleFile() +
                             ") and skips it");
  else if (facts.entryPointExport != ExportState::kExported)
    facts.warnings.push_back(std::string("the module does not export ") + kMetaPluginEntryPoint +
                             " in its dynamic symbol table: the host skips it");
  return facts;
}

}  // namespace plugharbor_tool
