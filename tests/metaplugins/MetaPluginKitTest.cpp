// The kit's helper that serves a meta-plug-in's table: it answers the size,
// then the bytes, and refuses what it cannot answer without writing
// anything.
#include <gtest/gtest.h>

#include <PlugHarbor/SDK/MetaPluginKit.h>

#include <array>

namespace {

namespace sdk = PlugHarbor::SDK;

// Being constexpr, the list's size can serve as an array length in the tests.
constexpr auto kList = sdk::PropertyList(sdk::Name("Listed"));
// With one entry, index 0 is valid and index 1 is already past the end.
constexpr sdk::MetaPluginEntry kTable[] = {{.type = 7, .propertyList = kList}};

TEST(MetaPluginKitTest, TableHelperRefusesWithoutWriting) {
  std::array<uint8_t, kList.size()> buffer{};
  sdk::MVRPGetPluginParam pastTheEnd{.index = 1, .type = 0, .privateData1 = 0, .privateData2 = 0};
  sdk::MVRPGetPiPLParam listPastTheEnd{.index = 1, .buffer = nullptr, .size = 0};
  // One byte too few, with an otherwise valid index, so the size is the sole reason to refuse.
  sdk::MVRPGetPiPLParam shortBuffer{.index = 0, .buffer = buffer.data(), .size = kList.size() - 1};
  uint32_t count = 0;
  struct Case {
    const char* name;
    int32_t selector;
    void* parameter;
  } const cases[] = {
      {"description past the end", sdk::kMetaSelectorGetPlugin, &pastTheEnd},
      {"list past the end", sdk::kMetaSelectorGetPiPL, &listPastTheEnd},
      {"buffer shorter than the list", sdk::kMetaSelectorGetPiPL, &shortBuffer},
      {"start-up", sdk::kMetaSelectorStartup, &count},
      {"unknown selector", 6, &count},
      {"null parameter", sdk::kMetaSelectorGetPluginCount, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sdk::ServeMetaPluginTable(kTable, c.selector, c.parameter), sdk::kMetaPluginRefused)
        << c.name;
  }
  // The starting values differ from what an answer would store: a served description would set
  // type to 7, the entry's own. A write by a refused call would therefore show in these checks.
  EXPECT_EQ(pastTheEnd.type, 0);
  EXPECT_EQ(listPastTheEnd.size, 0u);
  // The refusal does not report the needed size either; a caller learns it by asking with a null
  // buffer.
  EXPECT_EQ(shortBuffer.size, kList.size() - 1);
  EXPECT_EQ(buffer, (std::array<uint8_t, kList.size()>{}));
  EXPECT_EQ(count, 0u);
}

TEST(MetaPluginKitTest, TableHelperAnswersSizeThenFillsTheBuffer) {
  // The four spare bytes make the offered size differ from the list's, so the second size check
  // proves that the field was rewritten.
  std::array<uint8_t, kList.size() + 4> buffer{};
  // A null buffer asks for the size alone; the same request is then sent again with room for the
  // bytes.
  sdk::MVRPGetPiPLParam request{.index = 0, .buffer = nullptr, .size = 0};
  ASSERT_EQ(sdk::ServeMetaPluginTable(kTable, sdk::kMetaSelectorGetPiPL, &request), 0);
  EXPECT_EQ(request.size, kList.size());
  request.buffer = buffer.data();
  request.size = buffer.size();  // a larger buffer is fine; the size says how much was written
  ASSERT_EQ(sdk::ServeMetaPluginTable(kTable, sdk::kMetaSelectorGetPiPL, &request), 0);
  EXPECT_EQ(request.size, kList.size());
  EXPECT_TRUE(std::equal(kList.begin(), kList.end(), buffer.begin()));
}

}  // namespace
