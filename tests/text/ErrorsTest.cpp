/*
 * Covers how errors are raised and how contract violations are reported. ThrowError is checked
 * through the exception it throws, once with the default text in the key and once with a
 * translation read from a sandboxed folder. The contract dialog is checked through its return
 * value and its stderr line, with and without a host hook, which is process-wide state that must
 * be cleared again.
 */
#include "kelpcore/Errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Host/Settings.h"
#include "TestEnvironment.h"

namespace {

using kelpcore::config::HostError;
using kelpcore::config::ThrowError;

// The part before "=" names the entry in a translation file; the part after it is the default
// text.
constexpr char16_t kContractKey[] =
    u"$$$/kelpcore/utility/Error/Contract/InputContractViolation="
    u"An input contract violation has occurred!";

// Takes a plain function pointer, so only lambdas without captures fit. The error is returned by
// value because the caught object ends with its handler; if nothing is thrown, the test is marked
// failed and gets a placeholder with level -1.
HostError CatchHostError(void (*raise)()) {
  try {
    raise();
  } catch (const HostError& error) {
    return error;
  }
  ADD_FAILURE() << "no HostError thrown";
  return HostError(-1, {}, {}, {});
}

TEST(ThrowError, CarriesLevelKeyMessageAndValues) {
  const HostError error = CatchHostError(
      [] { ThrowError(3, u"$$$/Test/Failed=Opening \u00AB^0\u00BB failed", {u"a.tzx", u"7"}); });
  EXPECT_EQ(error.GetLevel(), 3);
  EXPECT_EQ(error.GetKey(), u"$$$/Test/Failed=Opening \u00AB^0\u00BB failed");
  // The placeholder ^0 stays in the message; the values travel beside it and are not filled in.
  EXPECT_EQ(error.GetMessage(), u"Opening \u00AB^0\u00BB failed");
  EXPECT_STREQ(error.what(), "Opening \xC2\xAB^0\xC2\xBB failed");
  EXPECT_EQ(error.GetValues(), (std::vector<std::u16string>{u"a.tzx", u"7"}));
}

TEST(ThrowError, LocalisesTheKeyAndIsAnXktException) {
  phtest::TempDir dir;
  phtest::UseSandboxSettings(dir);
  std::filesystem::create_directories(dir.Path() / "Translations");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // ThrowError looks up the key.
  std::ofstream(dir.Path() / "Translations" / "de_DE.txt")
      << "$$$/kelpcore/utility/Error/Contract/InputContractViolation="
         "Eine Verletzung des Eingabevertrags ist aufgetreten!\n";
  Host::SetSetting(Host::Setting::Language, "de_DE");
  try {
    ThrowError(0, kContractKey);
    FAIL() << "ThrowError returned";
  } catch (const XKT::Exception& error) {
    // Catching by the base class and then casting shows that callers who know only XKT::Exception
    // also receive the error, with its HostError data intact.
    const auto* hostError = dynamic_cast<const HostError*>(&error);
    ASSERT_NE(hostError, nullptr);
    EXPECT_EQ(hostError->GetLevel(), 0);
    // Translation changes only the message; the key keeps its English default text.
    EXPECT_EQ(hostError->GetKey(), kContractKey);
    EXPECT_EQ(hostError->GetMessage(), u"Eine Verletzung des Eingabevertrags ist aufgetreten!");
    EXPECT_TRUE(hostError->GetValues().empty());
  }
  Host::ClearSetting(Host::Setting::Language);
}

TEST(ContractDialog, DefaultReportsOneLineAndDoesNotBreak) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(kelpcore::debug::BreakAfterContractDialog("inFactory != NULL", "Src/Registry.cpp", 42));
  // Null texts must not crash the report; each is printed as "?".
  EXPECT_FALSE(kelpcore::debug::BreakAfterContractDialog(nullptr, nullptr, 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Contract violation: inFactory != NULL (Src/Registry.cpp:42)\n"
            "Contract violation: ? (?:0)\n");
}

// Owns copies of the texts, so the report does not depend on how long the hook's pointers stay
// valid.
struct ContractReport {
  std::string condition;
  std::string file;
  int line = 0;
};
// At namespace scope because the hook is a lambda without captures and can reach no local of the
// test.
ContractReport gLastReport;

TEST(ContractDialog, HostHookIsCalledUntilCleared) {
  kelpcore::debug::SetContractDialogHook([](const char* condition, const char* file, int line) {
    gLastReport = {condition, file, line};
    return true;
  });
  // The hook's true comes back as the result, where the default gives false.
  EXPECT_TRUE(kelpcore::debug::BreakAfterContractDialog("x > 0", "a.cpp", 7));
  EXPECT_EQ(gLastReport.condition, "x > 0");
  EXPECT_EQ(gLastReport.file, "a.cpp");
  EXPECT_EQ(gLastReport.line, 7);

  // Null restores the default report and keeps the hook from leaking into later tests.
  kelpcore::debug::SetContractDialogHook(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(kelpcore::debug::BreakAfterContractDialog("y", "b.cpp", 8));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("y (b.cpp:8)"));
}

// Test runs are not traced, so the break must be a no-op that returns.
TEST(Debugger, NotAttachedInTestsAndBreakDoesNothing) {
  EXPECT_FALSE(kelpcore::debug::IsDebuggerAttached());
  kelpcore::debug::DebugBreak();
}

}  // namespace
