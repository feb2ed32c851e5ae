/*
 * Checks one property list and words each finding as a warning. ListDefects covers what keeps the
 * host from using the list, ListMistakes what it accepts but the author probably did not intend.
 * Both take the parsed list and its raw bytes: decoded values such as the kind come from the
 * first, while records are counted and looked up in the second, so the two must belong to the same
 * list.
 */
#include "ListChecks.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "PiPLFormat.h"
#include "PiPLText.h"
#include "XKT/Language.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

using ML::pipl::Bytes;

// The first 96 bytes of a localised parameter record hold its key.
constexpr size_t kParameterKeySize = 96;

// The match-name prefixes the library gives each kind.
std::string MatchNamePrefix(int32_t kind) {
  // Any other kind gets an empty prefix, which makes CheckMatchNamePrefix skip the list.
  switch (kind) {
    case ML::kPiPLKind_Effect: return "TZ.";
    case ML::kPiPLKind_VideoFilter: return "MV.";
    case ML::kPiPLKind_QuickFilter: return "QK.";
    default: return {};
  }
}

// A missing record, one that does not hold a readable string and an empty string all give nullopt,
// so callers need only one test. The view does not own its text: keep the list's bytes alive while
// using it.
std::optional<std::string_view> NonEmptyPascalString(Bytes list, int32_t key) {
  const auto record = ML::pipl::FindProperty(list, key, 0);
  if (!record) return std::nullopt;
  const auto text = ML::pipl::ReadPascalString(record->data);
  return text && !text->empty() ? text : std::nullopt;
}

// A warning when `narrow` is a "$$$/" key that the host would show as it
// stands: no "=" with a default text after it, and no translation for the
// host's language (the localizer then answers the key itself).
void CheckTextKey(const std::string& what, std::string_view narrow, const ML::pipl::TextReader& reader,
                  std::vector<std::string>& warnings) {
  // Plain text and keys with an "=" end here: "$$$/Demo/Blur=Blur" brings its own default text.
  if (!ML::pipl::IsLocalizationKey(narrow) || narrow.find('=') != std::string_view::npos) return;
  // Decoded to UTF-16 so that it can be compared with the localizer's answer.
  const UTF16String key = reader.CodePageText(narrow);
  if (reader.LocalizedText(narrow) != key) return;
  warnings.push_back(what + " \"" + kelpcore::utility::UTF16to8(key) +
                     "\" is a text key without a default text (\"=...\") and without a translation for " +
                     kelpcore::utility::UTF16to8(XKT::GetLanguageString()) + ": the host shows the key itself");
}

void CheckTextKeys(const ML::IPiPL& pipl, Bytes list, std::vector<std::string>& warnings) {
  // Most lists hold no key at all.
  if (ML::pipl::AsText(list).find(ML::pipl::kLocalizationPrefix) == std::string_view::npos) return;
  // Built only once a key prefix has been seen, then shared by all the checks below.
  const ML::pipl::TextReader reader;
  if (auto name = NonEmptyPascalString(list, ML::kPiPLKey_Name)) CheckTextKey("the name", *name, reader, warnings);
  if (auto category = NonEmptyPascalString(list, ML::kPiPLKey_Category))
    CheckTextKey("the category", *category, reader, warnings);

  // The host reads the parameters that the filter record announces.
  ANIM_FilterInfo info{};
  // Without a filter record there are no parameters to check; the name and the category have been
  // checked by then.
  if (pipl.GetAnimFilterInfo(&info) != 0) return;
  // Goes through the records present, not up to the announced number, so a huge count in the file
  // costs nothing. Missing records are CheckParameterCount's concern.
  for (int32_t index : PresentParameterIndices(list, info.numParameters)) {
    const auto record = ML::pipl::FindProperty(list, ML::kPiPLKey_ParamAtom, static_cast<uint32_t>(index));
    if (!record || !ML::pipl::IsLocalizationKey(record->data)) continue;
    // The key field may be cut short by the record's end: a 40-byte record gives 40 bytes, a
    // 300-byte one the first 96.
    const Bytes keyBytes = record->data.first(std::min(record->data.size(), kParameterKeySize));
    CheckTextKey("parameter " + std::to_string(index) + "'s name", ML::pipl::ReadCString(keyBytes), reader,
                 warnings);
  }
}

// The match name is compared with its prefix included, so an effect without a name of its own
// reads exactly "TZ.". Without the test for an empty prefix, an empty match name of another kind
// would match as well.
void CheckMatchNamePrefix(const ML::IPiPL& pipl, std::vector<std::string>& warnings) {
  const std::string prefix = MatchNamePrefix(pipl.GetKind());
  if (!prefix.empty() && kelpcore::utility::UTF16to8(pipl.GetMatchName().ToString()) == prefix)
    warnings.push_back("the match name is only its prefix \"" + prefix +
                       "\": the list gives no match name of its own");
}

void CheckParameterCount(const ML::IPiPL& pipl, Bytes list, std::vector<std::string>& warnings) {
  ANIM_FilterInfo info{};
  // Leaving on zero or less also keeps a negative count from becoming a huge number in the cast
  // below.
  if (pipl.GetAnimFilterInfo(&info) != 0 || info.numParameters <= 0) return;
  // Indices are counted once each: with 5 announced and records 0, 1, 1 and 3, three are present
  // and the warning says 5 against 3.
  const size_t present = PresentParameterIndices(list, info.numParameters).size();
  if (present < static_cast<size_t>(info.numParameters))
    warnings.push_back("the filter record announces " + std::to_string(info.numParameters) +
                       " parameters but the list has records for only " + std::to_string(present));
}

}  // namespace

std::vector<std::string> ListDefects(const ML::IPiPL& pipl, std::span<const uint8_t> list) {
  std::vector<std::string> defects;
  if (list.size() < ML::pipl::kListHeaderSize) {
    // The count is read only in the other branch, because dereferencing the result of ReadInt32
    // relies on the header being there.
    defects.push_back("the list is " + std::to_string(list.size()) + " bytes, shorter than its " +
                      std::to_string(ML::pipl::kListHeaderSize) + "-byte header: the host reads no property from it");
  } else if (const int32_t declared = *ML::pipl::ReadInt32(list.subspan(ML::pipl::kCountOffset)); declared > 0) {
    int64_t readable = 0;
    ML::pipl::PropertyCursor cursor(list);
    while (cursor.Next()) ++readable;
    // With 5 declared and 3 readable, the text names property 4 as the one that runs past the end.
    // More readable records than declared give no warning.
    if (readable < declared)
      defects.push_back("the list declares " + std::to_string(declared) + " properties but only " +
                        std::to_string(readable) + " can be read: property " + std::to_string(readable + 1) +
                        " runs past the end of the list, and the host never sees it or those after it");
  }
  // Tested apart from the length checks, so one list can show both defects.
  if (pipl.GetKind() == 0) defects.push_back("the kind is 0: the list has no kind the host knows it by");
  return defects;
}

std::vector<std::string> ListMistakes(const ML::IPiPL& pipl, std::span<const uint8_t> list) {
  std::vector<std::string> warnings;
  CheckMatchNamePrefix(pipl, warnings);
  CheckParameterCount(pipl, list, warnings);
  CheckTextKeys(pipl, list, warnings);
  return warnings;
}

std::vector<int32_t> PresentParameterIndices(std::span<const uint8_t> list, int32_t count) {
  std::vector<int32_t> present;
  if (count <= 0) return present;
  // `count` comes from the file and may be enormous, so the first allocation is capped at 64
  // entries; the vector still grows beyond that if the records are there.
  present.reserve(std::min(static_cast<size_t>(count), size_t{64}));
  ML::pipl::PropertyCursor cursor(list);
  while (auto record = cursor.Next())
    if (record->key == ML::kPiPLKey_ParamAtom && record->id < static_cast<uint32_t>(count))
      present.push_back(static_cast<int32_t>(record->id));
  // unique() removes only neighbouring duplicates, hence the sort first. With count 4 and record
  // ids 2, 0, 2, 7, the 7 is left out and the result is 0, 2.
  std::sort(present.begin(), present.end());
  present.erase(std::unique(present.begin(), present.end()), present.end());
  return present;
}

bool HasOwnCategory(std::span<const uint8_t> list) {
  return NonEmptyPascalString(list, ML::kPiPLKey_Category).has_value();
}

}  // namespace plugharbor_tool
