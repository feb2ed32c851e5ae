#include "XKT/ImmutableString.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using XKT::ImmutableString;

TEST(ImmutableString, EqualTextsAreOneValue) {
  std::string dynamic = "ml.suitevoxsupport.sdkeventsuite";
  const ImmutableString fromStatic = ImmutableString::CreateStatic("ml.suitevoxsupport.sdkeventsuite");
  const ImmutableString fromUtf8 = ImmutableString::CreateDynamic(std::string_view(dynamic));
  const ImmutableString fromUtf16 = ImmutableString::CreateDynamic(u"ml.suitevoxsupport.sdkeventsuite");
  EXPECT_EQ(fromStatic, fromUtf8);
  EXPECT_EQ(fromStatic, fromUtf16);
  EXPECT_EQ(fromStatic.c_str(), fromUtf16.c_str());
  EXPECT_EQ(std::hash<ImmutableString>()(fromStatic), std::hash<ImmutableString>()(fromUtf8));

  // The interned text is a copy: changing the source changes nothing.
  dynamic[0] = 'X';
  EXPECT_STREQ(fromUtf8.c_str(), "ml.suitevoxsupport.sdkeventsuite");
  EXPECT_NE(ImmutableString::CreateDynamic(std::string_view(dynamic)), fromUtf8);
}

TEST(ImmutableString, EmptyTextHasNullCString) {
  const ImmutableString values[] = {ImmutableString(), ImmutableString::CreateStatic(""),
                                    ImmutableString::CreateStatic(nullptr),
                                    ImmutableString::CreateDynamic(std::string_view()),
                                    ImmutableString::CreateDynamic(std::u16string_view())};
  for (const auto& value : values) {
    EXPECT_EQ(value.c_str(), nullptr);
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(value.ToString(), u"");
    EXPECT_EQ(value, ImmutableString());
  }
}

TEST(ImmutableString, KeepsTextAsUtf8AndGivesUtf16) {
  const ImmutableString name = ImmutableString::CreateDynamic(u"Flou gaussien \u00E9\U0001F3AC");
  EXPECT_STREQ(name.c_str(), "Flou gaussien \xC3\xA9\xF0\x9F\x8E\xAC");
  EXPECT_EQ(name.ToString(), u"Flou gaussien \u00E9\U0001F3AC");
  EXPECT_EQ(name.View(), "Flou gaussien \xC3\xA9\xF0\x9F\x8E\xAC");
  // Case matters.
  EXPECT_NE(ImmutableString::CreateStatic("Blur"), ImmutableString::CreateStatic("blur"));
}

// The value is a C string, so a zero byte ends it: texts that read the same
// through c_str() are one value.
TEST(ImmutableString, TextEndsAtTheFirstZeroByte) {
  const ImmutableString cut = ImmutableString::CreateDynamic(std::string_view("ab\0cd", 5));
  EXPECT_EQ(cut, ImmutableString::CreateStatic("ab"));
  EXPECT_EQ(ImmutableString::CreateDynamic(std::string_view("\0x", 2)), ImmutableString());
  // A zero byte at each place of a text of whole words and a tail, behind
  // bytes that a word-wide search could take for zeros (0x01, 0x80, 0xFF).
  const std::string text = "\x01\x80\xFF" "abcdefghijklmnopq";
  for (size_t at = 0; at < text.size(); ++at) {
    std::string withZero = text;
    withZero[at] = '\0';
    EXPECT_EQ(ImmutableString::CreateDynamic(std::string_view(withZero)).View(), text.substr(0, at)) << at;
  }
}

TEST(ImmutableString, LongTextsAreInternedWhole) {
  const std::string big(200000, 'q');
  const ImmutableString a = ImmutableString::CreateDynamic(std::string_view(big));
  EXPECT_EQ(a.View(), big);
  EXPECT_EQ(a, ImmutableString::CreateDynamic(std::string_view(big)));
}

TEST(ImmutableString, InterningAcrossThreadsGivesOneValuePerText) {
  constexpr int kThreads = 8;
  constexpr int kTexts = 2000;
  std::vector<std::vector<const char*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      // Each thread walks all texts, starting at its own place.
      for (int i = 0; i < kTexts; ++i) {
        const int n = (i * 7 + t * 131) % kTexts;
        seen[t].push_back(ImmutableString::CreateDynamic("text-" + std::to_string(n)).c_str());
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // Every thread got the same pointer for a text, and each text has its own.
  std::set<const char*> distinct;
  for (const auto& pointers : seen) distinct.insert(pointers.begin(), pointers.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kTexts));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kTexts; ++i) {
      const int n = (i * 7 + t * 131) % kTexts;
      ASSERT_EQ(seen[t][i], ImmutableString::CreateDynamic("text-" + std::to_string(n)).c_str());
    }
  }
}

}  // namespace
