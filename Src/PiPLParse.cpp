// The PiPL's parse: the values of a list, extracted each time the PiPL
// receives new bytes. The walk of the records and the reads of their data
// are inline here, and a plain ASCII text is not converted at all: the value
// keeps the bytes it lies in and widens them when read.
#include <string_view>

#include "EffectCategory.h"
#include "PiPLFormat.h"
#include "PiPLText.h"
#include "PlugHarbor/PiPL.h"
#include "kelpcore/Localizer.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

using pipl::Bytes;

constexpr std::u16string_view kThirdPartyCategory =
    u"$$$/Quintral/MediaLayer/Plugin/3rdPartyCategory=3rd Party";
// A plug-in that is listed as obsolete whatever category it names.
constexpr std::string_view kObsoleteMatchName = "VLTR Gaussian Blur";
constexpr std::u16string_view kObsoleteCategory = u"Obsolete";

// The data of the first record with id 0 of each key the parse reads,
// found in one walk over the list. Only the data of keys found is ever set
// or read, so nothing is cleared up front.
class Located {
 public:
  enum Key : unsigned {
    kMatchName, kName, kCategory, kVersion, kLegacyVersion, kSpecVersion, kKind, kEntryPoint
  };

  explicit Located(Bytes list) {
    pipl::PropertyCursor cursor(list);
    while (auto record = cursor.Next()) {
      if (record->id != 0) continue;
      const auto key = KeyOf(record->key);
      if (!key || (mFound & Bit(*key)) != 0) continue;  // the first record counts
      mFound |= Bit(*key);
      mStart[*key] = record->data.data();
      mSize[*key] = record->data.size();
    }
  }

  std::optional<Bytes> operator[](Key key) const {
    if ((mFound & Bit(key)) == 0) return std::nullopt;
    return Bytes(mStart[key], mSize[key]);
  }

 private:
  static constexpr unsigned kKeyCount = kEntryPoint + 1;

  static unsigned Bit(Key key) { return 1u << key; }

  static std::optional<Key> KeyOf(int32_t key) {
    switch (key) {
      case kPiPLKey_MatchName: return kMatchName;
      case kPiPLKey_Name: return kName;
      case kPiPLKey_Category: return kCategory;
      case kPiPLKey_Version: return kVersion;
      case kPiPLKey_LegacyVersion: return kLegacyVersion;
      case kPiPLKey_SpecVersion: return kSpecVersion;
      case kPiPLKey_Kind: return kKind;
      case kPiPLKey_EntryPoint: return kEntryPoint;
      default: return std::nullopt;
    }
  }

  unsigned mFound = 0;
  const uint8_t* mStart[kKeyCount];
  size_t mSize[kKeyCount];
};

// The text of a non-empty Pascal string; nullopt for a missing property, an
// empty string or a length byte that runs past the data.
inline std::optional<std::string_view> NonEmptyPascal(const std::optional<Bytes>& data) {
  if (!data) return std::nullopt;
  const auto text = pipl::ReadPascalString(*data);
  return text && !text->empty() ? text : std::nullopt;
}

std::optional<int32_t> Integer(const std::optional<Bytes>& data) {
  return data ? pipl::ReadInt32(*data) : std::nullopt;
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

// A match name with its kind's prefix, made without an allocation where the
// text is plain ASCII (a Pascal string is at most 255 bytes).
class PrefixedName {
 public:
  PrefixedName(std::string_view prefix, std::string_view text) {
    if (prefix.size() + text.size() <= sizeof mBuffer) {
      prefix.copy(mBuffer, prefix.size());
      text.copy(mBuffer + prefix.size(), text.size());
      mText = std::string_view(mBuffer, prefix.size() + text.size());
    } else {
      SetMade(UTF8String(prefix).append(text));
    }
  }
  explicit PrefixedName(UTF8String made) { SetMade(std::move(made)); }

  PrefixedName(const PrefixedName&) = delete;
  PrefixedName& operator=(const PrefixedName&) = delete;

  std::string_view View() const { return mText; }

 private:
  void SetMade(UTF8String made) {
    mMade = std::move(made);
    mText = mMade;
  }

  char mBuffer[3 + 255];
  UTF8String mMade;
  std::string_view mText;
};

}  // namespace

void PiPL::Parse() {
  const Located located(mBytes);
  const pipl::TextReader text;
  // A text shown to the user: localised when it is a key, else converted
  // from the code page (or kept as its bytes when that changes nothing).
  const auto setDisplayText = [&text](TextValue& value, std::string_view narrow) {
    if (pipl::IsLocalizationKey(narrow))
      value.Set(text.LocalizedText(narrow));
    else if (text.IsPlainAscii(narrow))
      value.SetPlainAscii(narrow);
    else
      value.Set(text.CodePageText(narrow));
  };

  if (auto kind = Integer(located[Located::kKind])) mKind = *kind;
  if (auto name = NonEmptyPascal(located[Located::kName])) setDisplayText(mName, *name);

  // The match name of the list with its kind's prefix; without a match name
  // in the list, the one held, and for a quick filter without either, its
  // name (which then counts as no match name for the category).
  const std::string_view prefix = MatchNamePrefix(mKind);
  const std::string_view held = mMatchName.View();
  const auto listed = NonEmptyPascal(located[Located::kMatchName]);
  const bool namedByName = !listed && mKind == kPiPLKind_QuickFilter && held.empty();
  const PrefixedName matchName =
      listed && text.IsPlainAscii(*listed) ? PrefixedName(prefix, *listed)
      : listed                             ? PrefixedName(UTF8String(prefix) + text.UTF8Text(*listed))
      : namedByName ? PrefixedName(UTF8String(prefix) + kelpcore::utility::UTF16to8(mName.Get()))
                    : PrefixedName(prefix, held);
  if (matchName.View() != held) mMatchName = XKT::ImmutableString::CreateDynamic(matchName.View());

  // The category goes by the match name before its prefix. A category read
  // from the list is normalised for the user-interface language; the
  // localised default never is.
  const std::string_view unprefixedMatchName =
      namedByName ? std::string_view() : matchName.View().substr(prefix.size());
  if (const auto category = NonEmptyPascal(located[Located::kCategory])) {
    if (unprefixedMatchName == kObsoleteMatchName)
      mCategory.Set(NormalizeEffectCategory(UTF16String(kObsoleteCategory)));
    else if (!HasEffectCategoryReplacements())
      setDisplayText(mCategory, *category);
    else
      mCategory.Set(NormalizeEffectCategory(text.DisplayText(*category)));
  } else {
    mCategory.Set(kelpcore::config::Localizer::Get().Localize(kThirdPartyCategory));
  }

  if (auto version = Integer(located[Located::kVersion]))
    mVersion = *version;
  else if (auto legacyVersion = Integer(located[Located::kLegacyVersion]))
    mVersion = *legacyVersion;
  if (auto specVersion = Integer(located[Located::kSpecVersion])) mSpecVersion = *specVersion;
  if (const auto entryPointData = located[Located::kEntryPoint]) {
    const std::string_view entryPoint = pipl::ReadCString(*entryPointData);
    if (!entryPoint.empty() && text.IsPlainAscii(entryPoint))
      mEntryPointName.SetPlainAscii(entryPoint);
    else
      mEntryPointName.Set(text.CodePageText(entryPoint));
  }
}

}  // namespace ML
