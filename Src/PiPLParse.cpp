#include "PiPLParse.h"

#include <string_view>

#include "EffectCategory.h"
#include "PiPLText.h"
#include "PlugHarbor/PiPL.h"
#include "kelpcore/Localizer.h"
#include "kelpcore/Text.h"

namespace ML::pipl {
namespace {

constexpr std::u16string_view kThirdPartyCategory =
    u"$$$/Quintral/MediaLayer/Plugin/3rdPartyCategory=3rd Party";
// A plug-in that is listed as obsolete whatever category it names.
constexpr std::string_view kObsoleteMatchName = "VLTR Gaussian Blur";
constexpr std::u16string_view kObsoleteCategory = u"Obsolete";

// The data of the first record with id 0 of each key the parse reads,
// found in one walk over the list.
struct Located {
  std::optional<Bytes> matchName, name, category, version, legacyVersion, specVersion, kind,
      entryPoint;

  std::optional<Bytes>* SlotFor(int32_t key) {
    switch (key) {
      case kPiPLKey_MatchName: return &matchName;
      case kPiPLKey_Name: return &name;
      case kPiPLKey_Category: return &category;
      case kPiPLKey_Version: return &version;
      case kPiPLKey_LegacyVersion: return &legacyVersion;
      case kPiPLKey_SpecVersion: return &specVersion;
      case kPiPLKey_Kind: return &kind;
      case kPiPLKey_EntryPoint: return &entryPoint;
      default: return nullptr;
    }
  }
};

Located Locate(Bytes list) {
  Located located;
  PropertyCursor cursor(list);
  while (auto record = cursor.Next()) {
    if (record->id != 0) continue;
    std::optional<Bytes>* slot = located.SlotFor(record->key);
    if (slot && !*slot) *slot = record->data;  // the first record counts
  }
  return located;
}

// The text of a non-empty Pascal string; nullopt for a missing property, an
// empty string or a length byte that runs past the data.
std::optional<std::string_view> NonEmptyPascal(const std::optional<Bytes>& data) {
  if (!data) return std::nullopt;
  const auto text = ReadPascalString(*data);
  return text && !text->empty() ? text : std::nullopt;
}

std::optional<int32_t> Integer(const std::optional<Bytes>& data) {
  return data ? ReadInt32(*data) : std::nullopt;
}

UTF16String ReadCategory(const Located& located, std::string_view matchName,
                         const TextReader& text) {
  const auto category = NonEmptyPascal(located.category);
  if (!category) return kelpcore::config::Localizer::Get().Localize(kThirdPartyCategory);
  return NormalizeEffectCategory(matchName == kObsoleteMatchName ? UTF16String(kObsoleteCategory)
                                                                 : text.DisplayText(*category));
}

// The prefix that marks the match names of a kind: "QK." for quick filters,
// "MV." for video filters, "TZ." for effects, none for the others.
std::string_view MatchNamePrefix(int32_t kind) {
  switch (kind) {
    case kPiPLKind_QuickFilter: return "QK.";
    case kPiPLKind_VideoFilter: return "MV.";
    case kPiPLKind_Effect: return "TZ.";
    default: return {};
  }
}

// `prefix` followed by `text`, made in one allocation.
UTF8String Prefixed(std::string_view prefix, std::string_view text) {
  UTF8String prefixed;
  prefixed.reserve(prefix.size() + text.size());
  prefixed.append(prefix).append(text);
  return prefixed;
}

// The match name of the list with its kind's prefix; without a match name
// in the list, the one held, and for a quick filter without either, its name.
UTF8String PrefixedMatchName(const std::optional<std::string_view>& listed, const PiPLValues& values,
                             const TextReader& text) {
  const std::string_view prefix = MatchNamePrefix(values.kind);
  if (listed) return text.PrefixedUTF8Text(prefix, *listed);
  // Only quick filters fall back on the name when they have no match name.
  if (values.kind == kPiPLKind_QuickFilter && values.matchName.empty())
    return Prefixed(prefix, kelpcore::utility::UTF16to8(values.name));
  return Prefixed(prefix, values.matchName);
}

}  // namespace

void ParseValues(Bytes list, PiPLValues& values) {
  const Located located = Locate(list);
  const TextReader text;
  if (auto kind = Integer(located.kind)) values.kind = *kind;
  if (auto name = NonEmptyPascal(located.name)) values.name = text.DisplayText(*name);
  const auto listedMatchName = NonEmptyPascal(located.matchName);
  const bool namedByName =
      !listedMatchName && values.kind == kPiPLKind_QuickFilter && values.matchName.empty();
  values.matchName = PrefixedMatchName(listedMatchName, values, text);
  // The category goes by the match name before its prefix; one taken from
  // the name counts as none.
  const std::string_view unprefixedMatchName =
      namedByName ? std::string_view()
                  : std::string_view(values.matchName).substr(MatchNamePrefix(values.kind).size());
  values.category = ReadCategory(located, unprefixedMatchName, text);

  if (auto version = Integer(located.version))
    values.version = *version;
  else if (auto legacyVersion = Integer(located.legacyVersion))
    values.version = *legacyVersion;
  if (auto specVersion = Integer(located.specVersion)) values.specVersion = *specVersion;
  if (located.entryPoint)
    values.entryPointName = text.CodePageText(ReadCString(*located.entryPoint));
}

}  // namespace ML::pipl
