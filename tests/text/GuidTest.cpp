#include "kelpcore/Guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kelpcore/Text.h"

namespace {

using kelpcore::utility::Guid;
using namespace std::string_literals;

Guid Make(uint32_t data1, uint16_t data2, uint16_t data3, std::initializer_list<uint8_t> data4) {
  GUID raw{data1, data2, data3, {}};
  std::copy(data4.begin(), data4.end(), raw.Data4);
  return Guid(raw);
}

const Guid kUnknown =
    Make(0x4F9CB3F7, 0xC5DF, 0x4F33, {0xB5, 0xA5, 0x78, 0x4C, 0xDF, 0x9C, 0x3F, 0xB9});

TEST(Guid, WritesUpperCaseRegistryForm) {
  EXPECT_EQ(kUnknown.AsString(), u"{4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9}");
  EXPECT_EQ(Guid().AsString(), u"{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, ReadsWithOrWithoutBracesInEitherCase) {
  const std::u16string texts[] = {
      u"{4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9}",
      u"4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9",
      u"{4f9cb3f7-c5df-4f33-b5a5-784cdf9c3fb9}",
      u"4f9CB3f7-C5dF-4F33-b5A5-784cDF9c3FB9",
  };
  for (const auto& text : texts) {
    auto guid = Guid::FromString(text);
    ASSERT_TRUE(guid) << kelpcore::utility::UTF16to8(text);
    EXPECT_EQ(*guid, kUnknown);
    // Data4 keeps its bytes in text order.
    EXPECT_EQ(guid->GetGUID().Data4[0], 0xB5);
    EXPECT_EQ(guid->GetGUID().Data4[7], 0xB9);
  }
}

TEST(Guid, RejectsAnythingElse) {
  const std::u16string texts[] = {
      u"",
      u"{}",
      u"{4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9",    // one brace
      u"4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9}",    // one brace
      u"(4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9)",   // wrong brackets
      u"{4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB}",    // short
      u"{4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB90}",  // long
      u"{4F9CB3F7C-5DF-4F33-B5A5-784CDF9C3FB9}",   // hyphen moved
      u"{4F9CB3F7-C5DF-4F33-B5A5+784CDF9C3FB9}",   // not a hyphen
      u"{4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FBG}",   // not hex
      u"{4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3F\uFF19}",  // fullwidth digit
      u" {4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9}",  // space
      u"{+F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9}",   // sign
  };
  for (const auto& text : texts)
    EXPECT_FALSE(Guid::FromString(text)) << kelpcore::utility::UTF16to8(text);
}

// Every place of the braced form, given each character that does not
// belong there: the parser must look at all 38 and accept only the one
// shape.
TEST(Guid, RejectsAWrongCharacterAtEveryPlace) {
  const std::u16string good = u"{4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9}";
  // Neighbours of the digit and letter ranges, a hyphen and braces, and
  // characters above ASCII, some of whose low byte is a hex digit.
  const std::u16string notDigits = u"/:@G`g -{}\0\u0130\u0141\u0161\uFF10\uFF21"s;
  const std::u16string notHyphens = u"0Af_+{}\u2010";
  for (size_t place = 0; place < good.size(); ++place) {
    const bool brace = place == 0 || place == good.size() - 1;
    const bool hyphen = place == 9 || place == 14 || place == 19 || place == 24;
    const std::u16string wrong = brace ? u"()[]<>0 -" : hyphen ? notHyphens : notDigits;
    for (char16_t c : wrong) {
      std::u16string text = good;
      text[place] = c;
      EXPECT_FALSE(Guid::FromString(text)) << "place " << place << ", character " << int(c);
      // The same without braces, where there are any left.
      if (!brace) {
        EXPECT_FALSE(Guid::FromString(std::u16string_view(text).substr(1, 36)))
            << "bare, place " << place << ", character " << int(c);
      }
    }
  }
  // Only the digits of either case are digits, at every digit place.
  for (size_t place = 1; place < good.size() - 1; ++place) {
    if (good[place] == u'-') continue;
    for (char16_t c : std::u16string_view(u"0123456789ABCDEFabcdef")) {
      std::u16string text = good;
      text[place] = c;
      const auto guid = Guid::FromString(text);
      ASSERT_TRUE(guid) << "place " << place << ", character " << int(c);
      std::u16string upper = text;
      for (char16_t& u : upper) u = (u >= u'a' && u <= u'f') ? char16_t(u - 32) : u;
      EXPECT_EQ(guid->AsString(), upper);
    }
  }
}

TEST(Guid, RejectsEveryWrongLengthAndBracing) {
  const std::u16string bare = u"4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9";
  for (size_t length = 0; length < bare.size(); ++length) {
    EXPECT_FALSE(Guid::FromString(bare.substr(0, length))) << length;
    EXPECT_FALSE(Guid::FromString(u"{" + bare.substr(0, length) + u"}")) << length;
  }
  for (const std::u16string& text : {u"{{" + bare + u"}}", u"{" + bare + u"}}", bare + u"{}", u"{}" + bare,
                                     bare + u"0", u"0" + bare, bare + u"00", u"00" + bare,
                                     bare + u'\0', u"{" + bare + u"}" + u'\0'})
    EXPECT_FALSE(Guid::FromString(text)) << kelpcore::utility::UTF16to8(text);
}

std::vector<Guid> RandomGuids(size_t count) {
  std::mt19937 random(20240601);
  // Few distinct values per byte, so many GUIDs share leading fields and the
  // later fields decide the order.
  std::uniform_int_distribution<int> nibble(0, 2);
  std::vector<Guid> guids;
  for (size_t i = 0; i < count; ++i) {
    GUID raw{};
    auto bytes = reinterpret_cast<uint8_t*>(&raw);
    for (size_t b = 0; b < sizeof raw; ++b) bytes[b] = static_cast<uint8_t>(nibble(random) * 0x71);
    guids.push_back(Guid(raw));
  }
  return guids;
}

TEST(Guid, TextRoundTripsOverRandomGuids) {
  for (const Guid& guid : RandomGuids(200)) EXPECT_EQ(Guid::FromString(guid.AsString()), guid);
}

TEST(Guid, OrdersByFieldsAsNumbersThenData4) {
  // Data1 decides before Data4; fields compare as numbers, not as stored bytes.
  const Guid low = Make(0x00000001, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  const Guid high = Make(0x00000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_LT(low, high);
  EXPECT_LT(Make(0x000000FF, 0, 0, {}), Make(0x00000100, 0, 0, {}));
  EXPECT_LT(Make(1, 0x00FF, 0, {}), Make(1, 0x0100, 0, {}));
  EXPECT_LT(Make(1, 1, 0x00FF, {}), Make(1, 1, 0x0100, {}));
  EXPECT_LT(Make(1, 1, 1, {0, 0, 0, 0, 0, 0, 0, 1}), Make(1, 1, 1, {0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(kUnknown <=> kUnknown, std::strong_ordering::equal);
  EXPECT_FALSE(kUnknown < kUnknown);
}

TEST(Guid, OrderMatchesTextOrderOverRandomGuids) {
  const std::vector<Guid> guids = RandomGuids(300);
  for (size_t i = 0; i + 1 < guids.size(); ++i) {
    const Guid& a = guids[i];
    const Guid& b = guids[i + 1];
    EXPECT_EQ(a <=> b, a.AsString() <=> b.AsString()) << i;
    EXPECT_EQ(a == b, a.AsString() == b.AsString()) << i;
  }
  std::vector<Guid> byGuid = guids;
  std::sort(byGuid.begin(), byGuid.end());
  std::vector<Guid> byText = guids;
  std::sort(byText.begin(), byText.end(),
            [](const Guid& a, const Guid& b) { return a.AsString() < b.AsString(); });
  EXPECT_EQ(byGuid, byText);
}

}  // namespace
