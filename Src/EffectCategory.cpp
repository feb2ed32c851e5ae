#include "EffectCategory.h"

#include <array>
#include <span>
#include <utility>

#include "Host/Settings.h"
#include "XKT/Language.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

// The table is held in Unicode, so every system sees exactly these texts
// whatever its multibyte code page.
struct Replacement {
  std::array<std::u16string_view, 2> from;  // an empty text is no alternative
  std::u16string_view to;
};

const Replacement kGerman[] = {
    {{u"Veraltet"}, u"Obsolete"},
    {{u"Weich- & Scharfzeichnen", u"Weichzeichnungsfilter"}, u"Weich- und Scharfzeichnen"},
    {{u"Color Correction"}, u"Farbkorrektur"},
    {{u"Bild einstellen"}, u"Bildsteuerung"},
    {{u"Rendering-Filter"}, u"Rendern"},
};

const Replacement kFrench[] = {
    {{u"Obsol\u00E8te"}, u"Obsolete"},
    {{u"Flou"}, u"Nettet\u00E9"},
    {{u"Masquage"}, u"Incrustations"},
    {{u"Interpr\u00E9ter"}, u"Rendu"},
};

const Replacement kItalian[] = {
    {{u"Obsoleto"}, u"Obsolete"},
    {{u"Adjust"}, u"Regolazioni"},
    {{u"Blur & Sharpen"}, u"Sfocatura e contrasto"},
    {{u"Channel"}, u"Canale"},
    {{u"Color Correction"}, u"Correzione colore"},
    {{u"Distort"}, u"Distorsione"},
    {{u"Image Control"}, u"Controllo immagine"},
    {{u"Keying"}, u"Tipo di trasparenza"},
    {{u"Trasparenza"}, u"Tipo di trasparenza"},
    {{u"Stylize"}, u"Stilizza"},
};

// 旧バージョン, カラーバランス, 調整, 色調補正, ブラー&シャープ (ASCII ampersand),
// ブラー＆シャープ (full-width ampersand), レンダリング, 描画, スタイル, スタイライズ.
const Replacement kJapanese[] = {
    {{u"\u65E7\u30D0\u30FC\u30B8\u30E7\u30F3"}, u"Obsolete"},
    {{u"\u30AB\u30E9\u30FC\u30D0\u30E9\u30F3\u30B9", u"\u8ABF\u6574"}, u"\u8272\u8ABF\u88DC\u6B63"},
    {{u"\u30D6\u30E9\u30FC&\u30B7\u30E3\u30FC\u30D7"}, u"\u30D6\u30E9\u30FC\uFF06\u30B7\u30E3\u30FC\u30D7"},
    {{u"\u30EC\u30F3\u30C0\u30EA\u30F3\u30B0"}, u"\u63CF\u753B"},
    {{u"\u30B9\u30BF\u30A4\u30EB"}, u"\u30B9\u30BF\u30A4\u30E9\u30A4\u30BA"},
};

const Replacement kSpanish[] = {
    {{u"Obsoleto"}, u"Obsolete"},
    {{u"Adjust"}, u"Ajustar"},
    {{u"Blur & Sharpen"}, u"Desenfocar y enfocar"},
    {{u"Distort"}, u"Distorsionar"},
    {{u"Image Control"}, u"Control de imagen"},
    {{u"Keying"}, u"Clave"},
    {{u"Stylize"}, u"Estilizar"},
    {{u"Video"}, u"V\u00EDdeo"},
};

const Replacement kDutch[] = {
    {{u"Verouderd"}, u"Obsolete"},
};

const Replacement kSwedish[] = {
    {{u"F\u00F6r\u00E5ldrad"}, u"Obsolete"},
};

std::span<const Replacement> RowsFor(uint16_t primaryLanguage) {
  switch (primaryLanguage) {
    case XKT::kLanguage_German: return kGerman;
    case XKT::kLanguage_French: return kFrench;
    case XKT::kLanguage_Italian: return kItalian;
    case XKT::kLanguage_Japanese: return kJapanese;
    case XKT::kLanguage_Spanish: return kSpanish;
    case XKT::kLanguage_Dutch: return kDutch;
    case XKT::kLanguage_Swedish: return kSwedish;
    default: return {};
  }
}

// The user-interface language, looked up again only after the host settings
// changed: the category of every list read is normalised for it.
uint16_t CurrentPrimaryLanguage() {
  return Host::DerivedFromSettings([] { return XKT::GetPrimaryLanguageID(); });
}

// Whether `text` case-folded is `folded`. Folding only lowers the capitals
// of an ASCII text, so such a text (most of the table) is compared as it is,
// without making its folded copy.
bool FoldsTo(std::u16string_view text, std::u16string_view folded) {
  char16_t allBits = 0;
  for (char16_t c : text) allBits |= c;
  if (allBits >= 0x80) return kelpcore::utility::FoldCase(text) == folded;
  if (text.size() != folded.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if ((c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c) != folded[i]) return false;
  }
  return true;
}

bool Matches(const Replacement& row, const UTF16String& foldedCategory) {
  for (std::u16string_view text : row.from)
    if (!text.empty() && FoldsTo(text, foldedCategory)) return true;
  return false;
}

}  // namespace

UTF16String NormalizeEffectCategory(UTF16String category, uint16_t primaryLanguage) {
  const std::span<const Replacement> rows = RowsFor(primaryLanguage);
  if (rows.empty()) return category;
  UTF16String folded = kelpcore::utility::FoldCase(category);
  for (const Replacement& row : rows) {
    if (!Matches(row, folded)) continue;
    category = row.to;
    folded = kelpcore::utility::FoldCase(category);
  }
  return category;
}

UTF16String NormalizeEffectCategory(UTF16String category) {
  return NormalizeEffectCategory(std::move(category), CurrentPrimaryLanguage());
}

bool HasEffectCategoryReplacements() { return !RowsFor(CurrentPrimaryLanguage()).empty(); }

}  // namespace ML
