// The plug-in kit: the bytes it writes, and that a list written with it reads
// back exactly through the library.
#include <PlugHarbor/SDK/PluginKit.h>
#include <gtest/gtest.h>

#include <cstring>

#include "ModuleFixtures.h"
#include "PlugHarbor/PiPL.h"

namespace {

namespace sdk = PlugHarbor::SDK;

// The first character goes into the highest byte: e, F, K and T are 0x65, 0x46, 0x4B and 0x54.
// Stored little-endian, a code therefore appears backwards in the bytes of a list.
static_assert(sdk::MakeFourCC("eFKT") == 0x65464B54);
static_assert(sdk::MakeFourCC("7QFM") == ML::kPiPLKind_QuickFilter);
static_assert(sdk::kKeyParameter == ML::kPiPLKey_ParamAtom);
// An empty list is just its header, a 4-byte version and a 4-byte count.
static_assert(sdk::PropertyList().size() == 8);
// The sum is 2 reserved bytes, 8 for the list header, 16 for the property header (vendor, key, id,
// length) and 4 for the empty name, whose single length byte is padded to a multiple of four.
static_assert(sdk::PiPLResource(sdk::Name("")).size() == 2 + 8 + 16 + 4);

std::vector<char> AsChars(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(PluginKit, WritesTheListByteForByte) {
  // The name exercises the padding: "Ab" with its length byte takes 3 bytes, so the property
  // states length 3 but occupies 4. The version exercises the vendor, which changes for that one
  // property only, and a negative number.
  constexpr auto resource = sdk::PiPLResource(sdk::Kind(sdk::kKindEffect), sdk::Name("Ab"),
                                              sdk::Version(-2).WithVendor(sdk::MakeFourCC("ABCD")));
  const uint8_t expected[] = {
      0x00, 0x00,                                      // reserved
      0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,  // list version, count
      0x62, 0x72, 0x48, 0x50, 0x64, 0x6E, 0x69, 0x6B,  // vendor "PHrb", key "kind"
      0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // id, length
      0x54, 0x4B, 0x46, 0x65,                          // "eFKT"
      0x62, 0x72, 0x48, 0x50, 0x65, 0x6D, 0x61, 0x6E,  // vendor, key "name"
      0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,  // id, length 3
      0x02, 'A',  'b',  0x00,                          // Pascal string, padding
      0x44, 0x43, 0x42, 0x41, 0x52, 0x56, 0x50, 0x65,  // vendor "ABCD", key "ePVR"
      0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // id, length
      0xFE, 0xFF, 0xFF, 0xFF,                          // -2
  };
  EXPECT_EQ(std::vector<uint8_t>(resource.begin(), resource.end()),
            std::vector<uint8_t>(std::begin(expected), std::end(expected)));
}

TEST(PluginKit, ListReadsBackThroughTheLibrary) {
  // The name below holds a letter outside ASCII as UTF-8, so reading it back needs the UTF-8 code
  // page that this object sets along with the language.
  phtest::ScopedLanguage english("en_US");
  constexpr auto list = sdk::PropertyList(
      sdk::Kind(sdk::kKindEffect), sdk::Name("Glow Ü"), sdk::MatchName("Glow"),
      sdk::Category("Stylize"), sdk::Version(0x00030004), sdk::LegacyVersion(9), sdk::SpecVersion(5),
      sdk::EntryPoint("GlowMain"),
      sdk::Filter({.majorVersion = 3, .minorVersion = 1, .flags = 0xA5, .parameterCount = 2}),
      sdk::Parameter(0, {.name = "Thirty-one bytes of parameter n", .id = 7, .dataType = 4,
                         .validMin = -1.5, .validMax = 1e6}),
      sdk::LocalizedParameter(1, "$$$/Kit/Test/Strength=Strength", {.id = 8, .dataType = 2, .validMax = 2}),
      sdk::RawProperty(sdk::MakeFourCC("xTRA"), 0, std::array<uint8_t, 3>{1, 2, 3}));
  // The library gets the bare list here, without the two reserved bytes that PiPLResource puts in
  // front of it.
  XKT::InterfaceRef<ML::IPiPL> pipl = ML::PiPL::Create(AsChars(list));

  EXPECT_EQ(pipl->GetKind(), sdk::kKindEffect);
  EXPECT_EQ(pipl->GetName(), u"Glow Ü");
  // The list says only "Glow"; the prefix "TZ." is added on reading because the kind is an effect.
  EXPECT_STREQ(pipl->GetMatchName().c_str(), "TZ.Glow");
  EXPECT_EQ(pipl->GetCategory(), u"Stylize");
  // The list also carries the legacy version 9, which must lose to the version property when both
  // are present.
  EXPECT_EQ(pipl->GetVersion(), 0x00030004);
  EXPECT_EQ(pipl->GetSpecVersion(), 5);
  EXPECT_EQ(pipl->GetEntryPointName(), u"GlowMain");

  ANIM_FilterInfo filter{};
  ASSERT_EQ(pipl->GetAnimFilterInfo(&filter), 0);
  EXPECT_EQ(filter.majorVersion, 3);
  EXPECT_EQ(filter.minorVersion, 1);
  EXPECT_EQ(filter.flags, 0xA5u);
  EXPECT_EQ(filter.numParameters, 2);

  ANIM_ParamAtom plain{};
  ASSERT_EQ(pipl->GetAnimParamProperty(0, &plain), 0);
  EXPECT_STREQ(plain.name, "Thirty-one bytes of parameter n");
  EXPECT_EQ(plain.id, 7);
  EXPECT_EQ(plain.dataType, 4);
  EXPECT_EQ(double{plain.validMin}, -1.5);  // copies: the fields are packed
  EXPECT_EQ(double{plain.validMax}, 1e6);

  ANIM_ParamAtom localized{};
  ASSERT_EQ(pipl->GetAnimParamProperty(1, &localized), 0);
  // The name was written as "$$$/Kit/Test/Strength=Strength", and what comes back is the text
  // after the equals sign.
  EXPECT_STREQ(localized.name, "Strength");
  EXPECT_EQ(localized.id, 8);
  EXPECT_EQ(localized.dataType, 2);
  // The parameter was written without a validMin, and a member left out of the initializer reads
  // back as zero.
  EXPECT_EQ(double{localized.validMin}, 0.0);
  EXPECT_EQ(double{localized.validMax}, 2.0);

  std::vector<char> raw;
  ASSERT_EQ(pipl->GetProperty(sdk::MakeFourCC("xTRA"), raw), 0);
  EXPECT_EQ(raw, (std::vector<char>{1, 2, 3}));
  EXPECT_EQ(pipl->GetPropertySize(sdk::kKeyEntryPoint), 9) << "the text and its zero byte";
}

TEST(PluginKit, KindsAndVersionFallbacksReadBack) {
  phtest::ScopedLanguage english("en_US");
  // The kind decides the prefix of the match name: "QK." for a quick filter, "MV." for a video
  // filter, none for other kinds. Without a match name the quick filter falls back to its name,
  // giving "QK.Sharpen", while the video filter named "Wave" yields the bare prefix. The version
  // comes from the legacy property when that is the only one, and is 0 when there is neither.
  const struct {
    const char* name;
    std::vector<char> list;
    const char* matchName;
    int32_t version;
  } cases[] = {
      {"quick filter named by its name",
       AsChars(sdk::PropertyList(sdk::Kind(sdk::kKindQuickFilter), sdk::Name("Sharpen"), sdk::LegacyVersion(3))),
       "QK.Sharpen", 3},
      {"video filter without a match name",
       AsChars(sdk::PropertyList(sdk::Kind(sdk::kKindVideoFilter), sdk::Name("Wave"))), "MV.", 0},
      {"other kind keeps its match name",
       AsChars(sdk::PropertyList(sdk::Kind(sdk::MakeFourCC("8BFM")), sdk::MatchName("Plain"),
                                 sdk::Version(1))),
       "Plain", 1},
      {"no properties", AsChars(sdk::PropertyList()), nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XKT::InterfaceRef<ML::IPiPL> pipl = ML::PiPL::Create(c.list);
    // A null in the table stands for an empty match name. It needs its own check because
    // EXPECT_STREQ treats a null pointer and an empty string as different.
    if (c.matchName)
      EXPECT_STREQ(pipl->GetMatchName().c_str(), c.matchName);
    else
      EXPECT_TRUE(pipl->GetMatchName().IsEmpty());
    EXPECT_EQ(pipl->GetVersion(), c.version);
  }
}

}  // namespace
