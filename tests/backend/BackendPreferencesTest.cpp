/*
 * Checks how a back-end preference is resolved through the property interface of the process-wide
 * back end. A value stored with SetValue beats the host's BackendPreferences setting, and that
 * setting beats the PLUGHARBOR_BACKEND_PREFS variable. The fixture clears the setting and the
 * variable before and after a test, since the back end is shared between tests. ReadBool calls
 * PrepareRead before GetValue, so a source changed in mid-test is seen by the next read.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "BE/Backend.h"
#include "Host/Settings.h"

namespace {

using BE::SerializeableValue;
using Host::Setting;

class BackendPreferences : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PLUGHARBOR_BACKEND_PREFS");
    Host::ClearSetting(Setting::BackendPreferences);
    mProperties = BE::GetPropertyInterface(BE::GetBackend().GetRaw());
    ASSERT_TRUE(mProperties);
  }
  void TearDown() override {
    unsetenv("PLUGHARBOR_BACKEND_PREFS");
    Host::ClearSetting(Setting::BackendPreferences);
  }

  // The back-end property read of a Boolean with `preset` as default:
  // nullopt when the preference is missing.
  std::optional<bool> ReadBool(const char* key, bool preset) {
    mProperties->PrepareRead();
    // Seeded with the preset so that a failed read can be checked for leaving the value untouched.
    SerializeableValue<bool> value(preset);
    if (!mProperties->GetValue(XKT::ImmutableString::CreateStatic(key), value)) {
      EXPECT_EQ(value.Get(), preset) << "a missing preference leaves the preset";
      return std::nullopt;
    }
    return value.Get();
  }

  XKT::InterfaceRef<BE::IPropertyInterface> mProperties;
};

TEST_F(BackendPreferences, BackendAnswersItsInterfacesOnly) {
  auto backend = BE::GetBackend();
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend.GetRaw(), BE::GetBackend().GetRaw()) << "one back end per process";
  // A non-null start value shows that QueryInterface really writes the pointer; the later null
  // check works the same way, as out then still holds the back end.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(backend->QueryInterface(IID_XKTUnknown, &out), 0);
  EXPECT_EQ(out, backend.GetRaw());
  // Gives back the reference that the successful QueryInterface added.
  backend->Release();
  const GUID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(backend->QueryInterface(other, &out), static_cast<int32_t>(0xA00A0001u));
  EXPECT_EQ(out, nullptr);
}

TEST_F(BackendPreferences, HeadlessLoadExportersIsMissingUnlessTheHostSetsIt) {
  EXPECT_EQ(ReadBool(BE::kPrefsMvProHeadlessLoadExporters, true), std::nullopt);
  Host::SetSetting(Setting::BackendPreferences, "Other=1");
  EXPECT_EQ(ReadBool(BE::kPrefsMvProHeadlessLoadExporters, true), std::nullopt);
  // Blanks and the newline around names and values are ignored, and neither an entry without an
  // equals sign nor one without a name spoils its neighbours.
  Host::SetSetting(Setting::BackendPreferences,
                   " Other = 1 ;\n MvProHeadlessLoadExporters = false ;broken;=x");
  EXPECT_EQ(ReadBool(BE::kPrefsMvProHeadlessLoadExporters, true), false);
  // The preset is the opposite of the expected result, so true can only come from the text "1".
  EXPECT_EQ(ReadBool("Other", false), true);
}

TEST_F(BackendPreferences, EnvironmentIsReadAgainByTheReadsPreparation) {
  setenv("PLUGHARBOR_BACKEND_PREFS", "MvProHeadlessLoadExporters=0", 1);
  EXPECT_EQ(ReadBool(BE::kPrefsMvProHeadlessLoadExporters, true), false);
  setenv("PLUGHARBOR_BACKEND_PREFS", "MvProHeadlessLoadExporters=1", 1);
  EXPECT_EQ(ReadBool(BE::kPrefsMvProHeadlessLoadExporters, false), true);
  Host::SetSetting(Setting::BackendPreferences, "MvProHeadlessLoadExporters=no");
  EXPECT_EQ(ReadBool(BE::kPrefsMvProHeadlessLoadExporters, true), false)
      << "a host setting wins over the environment";
}

TEST_F(BackendPreferences, TextThatIsNotOfTheWantedTypeReadsAsMissing) {
  // One unreadable entry stays local: "perhaps" is no Boolean, yet Count in the same text still
  // reads as 12.
  Host::SetSetting(Setting::BackendPreferences, "MvProHeadlessLoadExporters=perhaps;Count=12");
  EXPECT_EQ(ReadBool(BE::kPrefsMvProHeadlessLoadExporters, true), std::nullopt);
  SerializeableValue<int64_t> count;
  EXPECT_TRUE(mProperties->GetValue(XKT::ImmutableString::CreateStatic("Count"), count));
  EXPECT_EQ(count.Get(), 12);
}

TEST_F(BackendPreferences, ValuesStoredByTheHostWinOverSettings) {
  Host::SetSetting(Setting::BackendPreferences, "MvProHeadlessLoadExporters=0");
  const auto key = XKT::ImmutableString::CreateStatic(BE::kPrefsMvProHeadlessLoadExporters);
  mProperties->SetValue(key, SerializeableValue<bool>(true));
  EXPECT_EQ(ReadBool(BE::kPrefsMvProHeadlessLoadExporters, false), true);
  // Uncovers the setting again, so the next read gives false from "0". It also keeps the stored
  // value out of later tests, because the fixture does not remove stored values.
  EXPECT_TRUE(mProperties->RemoveValue(key));
  EXPECT_EQ(ReadBool(BE::kPrefsMvProHeadlessLoadExporters, true), false);
}

}  // namespace
