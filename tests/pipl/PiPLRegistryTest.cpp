/*
 * Stores PiPLs under a registry key and reads them back. Two values carry the state: the number
 * "HasPipl" tells whether there is a list, and the binary "Pipl" holds its bytes. A read needs
 * "Pipl" only when "HasPipl" says so, and results below zero are failures that the caller gets to
 * see. The tests also look at the raw values through the key, so they check the stored form and
 * not just the round trip.
 */
#include <gtest/gtest.h>

#include "PiPLCreate.h"
#include "PiPLTestSupport.h"
#include "XKT/Registry.h"

namespace {

using piplbuild::PiPLBuilder;
using pipltest::PiPLTest;
using namespace ML;

class PiPLRegistry : public PiPLTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because it points the registry at the sandbox in which
    // the key is then created.
    PiPLTest::SetUp();
    ASSERT_GE(mKey.Create(XKT::kRegistryRoot_User, u"Software\\PiPLTest\\Blur.tzx"), 0);
  }
  XKT::RegistryKey mKey;
};

TEST_F(PiPLRegistry, RoundTripIsByteForByte) {
  UseCodePage("windows-1252");
  const std::vector<char> bytes = PiPLBuilder()
                                      .Integer(kPiPLKey_Kind, kPiPLKind_QuickFilter)
                                      .Pascal(kPiPLKey_Name, "Sch\xE4rfe")
                                      .Pascal(kPiPLKey_Category, "Keying")
                                      .Integer(kPiPLKey_Version, 3)
                                      .Integer(kPiPLKey_SpecVersion, 4)
                                      .CString(kPiPLKey_EntryPoint, "Main")
                                      .Property(0x7A7A7A7A, {0, 0xFF, 0x80})
                                      .Chars();
  const auto written = PiPL::Create(bytes);
  ASSERT_EQ(written->WriteToRegistry(mKey), 0);

  // Starts at 7, which is neither of the valid values, so a read that left it alone would show.
  uint32_t hasPipl = 7;
  std::vector<uint8_t> stored;
  ASSERT_EQ(mKey.GetUInt32Value(u"HasPipl", hasPipl), 0);
  ASSERT_EQ(mKey.GetBinaryValue(u"Pipl", stored), 0);
  EXPECT_EQ(hasPipl, 1u);
  EXPECT_EQ(stored, std::vector<uint8_t>(bytes.begin(), bytes.end()));

  XKT::InterfaceRef<PiPL> read = CreateEmptyPiPL();
  ASSERT_EQ(read->ReadFromRegistry(mKey), 0);
  EXPECT_FALSE(read->IsEmpty());
  EXPECT_EQ(read->GetName(), u"Sch\u00E4rfe");
  EXPECT_EQ(read->GetMatchName(), written->GetMatchName());
  // The list has no match name, so the quick filter builds one from its name and the prefix "QK.".
  EXPECT_EQ(read->GetMatchName().View(), "QK.Sch\u00E4rfe");
  EXPECT_EQ(read->GetCategory(), u"Keying");
  EXPECT_EQ(read->GetKind(), kPiPLKind_QuickFilter);
  EXPECT_EQ(read->GetVersion(), 3);
  EXPECT_EQ(read->GetSpecVersion(), 4);
  EXPECT_EQ(read->GetEntryPointName(), u"Main");
  std::vector<char> raw;
  EXPECT_EQ(read->GetProperty(0x7A7A7A7A, raw), 0);
  // A zero byte and bytes above 0x7F must survive, in a property whose key the other getters do
  // not use.
  EXPECT_EQ(raw, (std::vector<char>{0, '\xFF', '\x80'}));
}

TEST_F(PiPLRegistry, EmptyPiPLWritesOnlyHasPipl) {
  ASSERT_EQ(CreateEmptyPiPL()->WriteToRegistry(mKey), 0);
  uint32_t hasPipl = 7;
  std::vector<uint8_t> stored;
  EXPECT_EQ(mKey.GetUInt32Value(u"HasPipl", hasPipl), 0);
  EXPECT_EQ(hasPipl, 0u);
  // Nothing is stored under "Pipl", not even an empty value.
  EXPECT_LT(mKey.GetBinaryValue(u"Pipl", stored), 0);

  XKT::InterfaceRef<PiPL> read = CreateEmptyPiPL();
  // A stored 0 is a valid answer, so the read succeeds and leaves the PiPL empty.
  EXPECT_EQ(read->ReadFromRegistry(mKey), 0);
  EXPECT_TRUE(read->IsEmpty());
  EXPECT_EQ(read->GetCategory(), u"");  // no parse ran
}

TEST_F(PiPLRegistry, ReadFailuresPassOnTheRegistryResult) {
  XKT::InterfaceRef<PiPL> read = CreateEmptyPiPL();
  EXPECT_EQ(read->ReadFromRegistry(mKey), XKT::kRegistry_ValueNotFound);

  // "HasPipl" says there is a list, but "Pipl" is missing or of another type.
  ASSERT_EQ(mKey.SetUInt32Value(u"HasPipl", 1), 0);
  EXPECT_EQ(read->ReadFromRegistry(mKey), XKT::kRegistry_ValueNotFound);
  // The value now exists but is a string, so reading it as binary has to fail.
  ASSERT_EQ(mKey.SetStringValue(u"Pipl", u"text"), 0);
  EXPECT_LT(read->ReadFromRegistry(mKey), 0);
  // Now "HasPipl" itself has the wrong type, so the read cannot even learn whether there is a
  // list.
  ASSERT_EQ(mKey.SetStringValue(u"HasPipl", u"1"), 0);
  EXPECT_LT(read->ReadFromRegistry(mKey), 0);
  // The same object went through all four failures and must still be as it was created.
  EXPECT_TRUE(read->IsEmpty());
  EXPECT_EQ(read->GetCategory(), u"");
}

TEST_F(PiPLRegistry, FailedWriteSkipsHasPipl) {
  // A second handle to the fixture's key, without the right to write.
  XKT::RegistryKey readOnly;
  ASSERT_EQ(readOnly.Open(XKT::kRegistryRoot_User, u"Software\\PiPLTest\\Blur.tzx",
                          XKT::RegistryAccess::kRead),
            0);
  const auto pipl = PiPL::Create(PiPLBuilder().Chars());
  EXPECT_LT(pipl->WriteToRegistry(readOnly), 0);
  uint32_t hasPipl = 0;
  // The fixture's handle can read the key, so a failure here means that the value was not written.
  EXPECT_LT(mKey.GetUInt32Value(u"HasPipl", hasPipl), 0);
}

}  // namespace
