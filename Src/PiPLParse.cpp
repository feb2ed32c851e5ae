// Extracting the values of a property list into its PiPL.
#include <string_view>

#include "EffectCategory.h"
#include "PiPLFormat.h"
#include "PiPLText.h"
#include "PlugHarbor/PiPL.h"
#include "kelpcore/Localizer.h"

namespace ML {
namespace {

constexpr std::u16string_view kThirdPartyCategory =
    u"$$$/Quintral/MediaLayer/Plugin/3rdPartyCategory=3rd Party";
// A plug-in that is listed as obsolete whatever category it names.
constexpr std::string_view kObsoleteMatchName = "VLTR Gaussian Blur";
constexpr std::u16string_view kObsoleteCategory = u"Obsolete";

}  // namespace

void PiPL::Parse() {
  ParseTexts();
  ParseNumbers();
  ApplyMatchNamePrefix();
}

void PiPL::ParseTexts() {
  auto pascal = [this](int32_t key) -> std::optional<std::string_view> {
    const auto data = FindProperty(key, 0);
    if (!data) return std::nullopt;
    const auto text = pipl::ReadPascalString(*data);
    return text && !text->empty() ? text : std::nullopt;
  };

  if (auto matchName = pascal(kPiPLKey_MatchName))
    mMatchName = XKT::ImmutableString::CreateDynamic(pipl::CodePageText(*matchName));
  if (auto name = pascal(kPiPLKey_Name)) mName = pipl::DisplayText(*name);

  // The default category is the host's own and is never normalised.
  const auto category = pascal(kPiPLKey_Category);
  if (!category) {
    mCategory = kelpcore::config::Localizer::Get().Localize(kThirdPartyCategory);
    return;
  }
  const UTF16String read = mMatchName.View() == kObsoleteMatchName
                               ? UTF16String(kObsoleteCategory)
                               : pipl::DisplayText(*category);
  mCategory = NormalizeEffectCategory(read);
}

void PiPL::ParseNumbers() {
  auto integer = [this](int32_t key) -> std::optional<int32_t> {
    const auto data = FindProperty(key, 0);
    return data ? pipl::ReadInt32(*data) : std::nullopt;
  };

  if (auto version = integer(kPiPLKey_Version))
    mVersion = *version;
  else if (auto legacyVersion = integer(kPiPLKey_LegacyVersion))
    mVersion = *legacyVersion;
  if (auto specVersion = integer(kPiPLKey_SpecVersion)) mSpecVersion = *specVersion;
  if (auto kind = integer(kPiPLKey_Kind)) mKind = *kind;
  if (auto entryPoint = FindProperty(kPiPLKey_EntryPoint, 0))
    mEntryPointName = pipl::CodePageText(pipl::ReadCString(*entryPoint));
}

void PiPL::ApplyMatchNamePrefix() {
  std::u16string_view prefix;
  switch (mKind) {
    case kPiPLKind_QuickFilter: prefix = u"QK."; break;
    case kPiPLKind_VideoFilter: prefix = u"MV."; break;
    case kPiPLKind_Effect: prefix = u"TZ."; break;
    default: return;
  }
  UTF16String prefixed(prefix);
  // Only quick filters fall back on the name when they have no match name.
  if (mKind == kPiPLKind_QuickFilter && mMatchName.IsEmpty())
    prefixed += mName;
  else
    prefixed += mMatchName.ToString();
  mMatchName = XKT::ImmutableString::CreateDynamic(std::u16string_view(prefixed));
}

}  // namespace ML
