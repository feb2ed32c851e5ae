// ML::MetaPluginModule against the fixture meta-plug-ins: loading and its
// failures, the selectors each fixture receives, the records and the PiPLs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Host/Settings.h"
#include "MetaPluginTestSupport.h"
#include "PlugHarbor/MetaPluginModule.h"
#include "XKT/ElfResources.h"
#include "XKT/Module.h"
#include "kelpcore/Errors.h"
#include "kelpcore/Text.h"

namespace metatest {
namespace {

using metafixture::kLoaded;
using metafixture::kTypeA;
using metafixture::kUnloaded;
using ModulePtr = XKT::ObjectPtr<ML::MetaPluginModule>;
using ::testing::ElementsAre;
using ::testing::Field;

using MetaPluginModuleTest = MetaPluginTest;

// An empty reference becomes the text "<empty>", so a missing entry or a position past the end can
// be compared like a name and is never dereferenced.
std::string NameOf(const XKT::InterfaceRef<ML::IPiPL>& pipl) {
  return pipl ? kelpcore::utility::UTF16to8(pipl->GetName()) : "<empty>";
}

// A failed load is recorded with the file name but does not stop the calling test, which then goes
// on with whatever reference Load left.
ModulePtr LoadFixture(const std::string& fileName) {
  ModulePtr module;
  EXPECT_EQ(ML::MetaPluginModule::Load(FixturePath(fileName), module), 0) << fileName;
  return module;
}

// Starts from an empty vector, so position i of the result is the i-th record the module
// delivered, whatever index that record carries.
std::vector<MVRPGetPluginParam> Enumerate(ML::MetaPluginModule& module) {
  std::vector<MVRPGetPluginParam> records;
  module.EnumeratePlugins(records);
  return records;
}

// Checks the number of records as well as their indexes: 0, 2 matches, while 0, 1, 2 does not. The
// other fields are left to the tests that need them.
const auto kIndexes0And2 = ElementsAre(Field(&MVRPGetPluginParam::index, 0u),
                                       Field(&MVRPGetPluginParam::index, 2u));

// The empty path breaks the first condition and the other three break the extension check. ".MVRP"
// is among them because the comparison is case-sensitive. Each case must throw and leave the
// reference null.
TEST_F(MetaPluginModuleTest, PathContractsThrowBeforeAnythingLoads) {
  struct Case {
    UTF16String path;
    const char* condition;
  } const cases[] = {
      {u"", "!inPluginPath.empty()"},
      {FixturePath("ThreeTypes.MVRP"),
       "XKT::PathUtils::GetExtensionPart(inPluginPath) == XKT_STR(\".mvrp\")"},
      {FixturePath("ThreeTypes.mvr"),
       "XKT::PathUtils::GetExtensionPart(inPluginPath) == XKT_STR(\".mvrp\")"},
      {FixturePath("ThreeTypes"),
       "XKT::PathUtils::GetExtensionPart(inPluginPath) == XKT_STR(\".mvrp\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kelpcore::utility::UTF16to8(c.path));
    ModulePtr module;
    EXPECT_THROW(ML::MetaPluginModule::Load(c.path, module), kelpcore::config::HostError);
    EXPECT_EQ(module, nullptr);
  }
  // The recorder appends reports in the order they are raised, so report i belongs to case i. The
  // size is asserted first because the loop indexes both arrays.
  const auto reports = ContractReports();
  ASSERT_EQ(reports.size(), std::size(cases));
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].condition, cases[i].condition);
    EXPECT_EQ(reports[i].file, "MetaPluginModule");
  }
  // A library that had been opened would have logged at least kLoaded under its file name.
  EXPECT_TRUE(Calls("ThreeTypes.mvrp").empty());
}

// Three stages of failure: no file, a file without the entry point, and a plug-in that declines to
// start. The log shows how far each one got.
TEST_F(MetaPluginModuleTest, FilesThatDoNotStartFailAndLeaveTheReferenceAlone) {
  const ModulePtr held = LoadFixture("Empty.mvrp");
  struct Case {
    const char* fileName;
    int32_t result;
    // Expected log for this file name. A missing file logs nothing, and a file without an entry
    // point is loaded and unloaded with no selector in between.
    std::vector<LoggedCall> calls;
  } const cases[] = {
      {"Missing.mvrp", XKT::kModuleNotFound, {}},
      {"NoEntry.mvrp", -1, {{kLoaded}, {kUnloaded}}},
      // Refused start-up: unloaded without the shut-down selector.
      {"RefusesStartup.mvrp", -1, {{kLoaded}, {1, 0x0409}, {kUnloaded}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    // Every case starts from a reference that already holds another module. Starting from null
    // could not show whether a failing Load clears it.
    ModulePtr module = held;
    EXPECT_EQ(ML::MetaPluginModule::Load(FixturePath(c.fileName), module), c.result);
    EXPECT_EQ(module, held);
    EXPECT_EQ(Calls(c.fileName), c.calls);
  }
}

// The language has to be set before loading because it travels with the start-up call: de_DE
// arrives as 0x0407, where the base fixture's en_US would give 0x0409.
TEST_F(MetaPluginModuleTest, StartUpGetsTheHostLanguageAndShutDownComesOnceBeforeUnloading) {
  Host::SetSetting(Host::Setting::Language, "de_DE");
  ModulePtr module = LoadFixture("Empty.mvrp");
  ModulePtr second = module;
  EXPECT_EQ(Calls("Empty.mvrp"), (std::vector<LoggedCall>{{kLoaded}, {1, 0x0407}}));
  module.reset();
  EXPECT_EQ(Calls("Empty.mvrp").size(), 2u);  // another reference keeps it
  second.reset();
  // Releasing the last reference adds selector 2 and then kUnloaded, which makes four entries in
  // all.
  EXPECT_EQ(Calls("Empty.mvrp"), StartedAndShutDown({}, 0x0407));
}

// The vector already holds one record with index 99, so the three new ones must land at positions
// 1 to 3. Clearing or overwriting the vector would fail the size or the index check.
TEST_F(MetaPluginModuleTest, EnumerateAppendsTheRecordOfEveryPluginThatDescribesItself) {
  ModulePtr module = LoadFixture("ThreeTypes.mvrp");
  std::vector<MVRPGetPluginParam> records{
      {.index = 99, .type = 5, .privateData1 = 0, .privateData2 = 0}};
  module->EnumeratePlugins(records);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].index, 99u);  // kept
  // Columns are index, type, privateData1 and privateData2, in the order the comparison below
  // builds its left side.
  const uint32_t expected[3][4] = {
      {0, kTypeA, 0x11, 0x12}, {1, metafixture::kTypeB, 0x21, 0x22}, {2, kTypeA, 0x31, 0x32}};
  for (size_t i = 0; i < 3; ++i) {
    const MVRPGetPluginParam& r = records[i + 1];
    EXPECT_EQ((std::vector<uint32_t>{r.index, static_cast<uint32_t>(r.type), r.privateData1,
                                     r.privateData2}),
              (std::vector<uint32_t>(expected[i], expected[i] + 4)));
  }
  module.reset();
  // Selector 3 comes once for the whole module, then selector 4 once for each index in ascending
  // order.
  EXPECT_EQ(Calls("ThreeTypes.mvrp"), StartedAndShutDown({{3}, {4, 0}, {4, 1}, {4, 2}}));
}

// The list at position i is that of records[i]'s own index: when the
// description of index 1 fails, position 1 holds index 2's list, and index
// 1's list is never asked for.
TEST_F(MetaPluginModuleTest, PiPLsFollowTheRecordsIndexesWhenADescriptionFailed) {
  ModulePtr module = LoadFixture("DescribeFails.mvrp");
  const std::vector<MVRPGetPluginParam> records = Enumerate(*module);
  // Asserted, because the positions checked below only make sense with exactly these two records.
  ASSERT_THAT(records, kIndexes0And2);
  module->CachePiPLs(records);

  EXPECT_EQ(NameOf(module->GetPiPL(0)), "Index 0");
  EXPECT_EQ(NameOf(module->GetPiPL(1)), "Index 2");
  EXPECT_EQ(NameOf(module->GetPiPL(2)), "<empty>");
  module.reset();
  // Selector 5 comes in pairs: the call logged as false asks for the size, the one logged as true
  // fetches the list. Index 1 appears under selector 4 but has no pair.
  EXPECT_EQ(Calls("DescribeFails.mvrp"),
            StartedAndShutDown({{3}, {4, 0}, {4, 1}, {4, 2},
                                {5, 0, false}, {5, 0, true}, {5, 2, false}, {5, 2, true}}));
}

// The empty entry still takes up a position. Without it "Sized" would move to 0 and no longer line
// up with records[1].
TEST_F(MetaPluginModuleTest, SizeZeroLeavesAnEmptyEntryWithoutASecondRequest) {
  ModulePtr module = LoadFixture("ZeroSize.mvrp");
  const std::vector<MVRPGetPluginParam> records = Enumerate(*module);
  module->CachePiPLs(records);
  EXPECT_EQ(NameOf(module->GetPiPL(0)), "<empty>");
  EXPECT_EQ(NameOf(module->GetPiPL(1)), "Sized");
  EXPECT_EQ(NameOf(module->GetPiPL(2)), "<empty>");  // one past the end

  // A second call appends after the first call's entries.
  module->CachePiPLs({records[1]});
  EXPECT_EQ(NameOf(module->GetPiPL(2)), "Sized");
  module.reset();
  // The closing two pairs for index 1 show that the second CachePiPLs call asks the plug-in again
  // and does not reuse the first answer.
  EXPECT_EQ(Calls("ZeroSize.mvrp"),
            StartedAndShutDown({{3}, {4, 0}, {4, 1}, {5, 0, false}, {5, 1, false}, {5, 1, true},
                                {5, 1, false}, {5, 1, true}}));
}

// A size past the largest section a module holds is never allocated nor
// asked for again; the lists around it are fetched as usual.
TEST_F(MetaPluginModuleTest, SizeAboveTheReadBoundLeavesAnEmptyEntryWithoutASecondRequest) {
  // Ties the fixture's size to the reader's limit, so changing the limit stops the build instead
  // of leaving this test to exercise a size that is no longer too large.
  static_assert(16u * 1024 * 1024 == XKT::kMaxElfReadSize, "the fixture's first huge size");
  ModulePtr module = LoadFixture("HugeSize.mvrp");
  const std::vector<MVRPGetPluginParam> records = Enumerate(*module);
  ASSERT_EQ(records.size(), 4u);
  module->CachePiPLs(records);
  EXPECT_EQ(NameOf(module->GetPiPL(0)), "Before");
  EXPECT_EQ(NameOf(module->GetPiPL(1)), "<empty>");
  EXPECT_EQ(NameOf(module->GetPiPL(2)), "<empty>");
  EXPECT_EQ(NameOf(module->GetPiPL(3)), "After");
  module.reset();
  // Indexes 1 and 2 have the size request only, while 0 and 3 have both requests.
  EXPECT_EQ(Calls("HugeSize.mvrp"),
            StartedAndShutDown({{3}, {4, 0}, {4, 1}, {4, 2}, {4, 3},
                                {5, 0, false}, {5, 0, true}, {5, 1, false}, {5, 2, false},
                                {5, 3, false}, {5, 3, true}}));
}

// A held PiPL is a copy: it stays readable after its meta-plug-in is gone.
TEST_F(MetaPluginModuleTest, PiPLOutlivesItsModule) {
  ModulePtr module = LoadFixture("ThreeTypes.mvrp");
  const std::vector<MVRPGetPluginParam> records = Enumerate(*module);
  module->CachePiPLs(records);
  const XKT::InterfaceRef<ML::IPiPL> beta = module->GetPiPL(1);
  module.reset();
  // Confirms that the library is really gone before the name is read. With the module still
  // loaded, the next check would prove nothing.
  EXPECT_EQ(Calls("ThreeTypes.mvrp").back(), LoggedCall{kUnloaded});
  EXPECT_EQ(NameOf(beta), "Beta");
}

// The plug-in at index 1 faults, is left out of the records like one whose description fails, and
// the module stays usable afterwards.
TEST_F(MetaPluginModuleTest, FaultWhileDescribingIsReportedOnceAndCountsAsAFailedCall) {
  ModulePtr module = LoadFixture("FaultsDescribing.mvrp");
  const std::vector<MVRPGetPluginParam> records = Enumerate(*module);
  EXPECT_THAT(records, kIndexes0And2);

  // The same text must reach both the event buffer and the dialog, once each.
  const std::string message =
      "A low-level exception occurred in: FaultsDescribing.mvrp (MetaPlugin)";
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].priority, ML::SDKErrors::kPriorityError);
  EXPECT_EQ(kelpcore::utility::UTF16to8(events[0].text), message);
  EXPECT_THAT(Dialogs(), ElementsAre(message));

  // Caching still works after the fault. Position 1 belongs to the record with index 2, hence
  // "Third".
  module->CachePiPLs(records);
  EXPECT_EQ(NameOf(module->GetPiPL(1)), "Third");
  module.reset();
  EXPECT_EQ(Calls("FaultsDescribing.mvrp").back(), LoggedCall{kUnloaded});
  // Neither caching nor shutting down may add another report.
  EXPECT_EQ(Events().size(), 1u);
}

// The kit's example as an author finds it: three plug-ins of two types.
TEST_F(MetaPluginModuleTest, TheExampleListsItsThreePlugins) {
  ModulePtr module;
  // Asserted because everything below dereferences the module. LoadFixture does not fit here, as
  // it looks in the fixture folder only.
  ASSERT_EQ(ML::MetaPluginModule::Load(kelpcore::utility::UTF8to16(META_EXAMPLE_PATH), module), 0);
  const std::vector<MVRPGetPluginParam> records = Enumerate(*module);
  module->CachePiPLs(records);
  ASSERT_EQ(records.size(), 3u);
  const std::pair<MVPluginType, const char*> expected[] = {
      {1, "Circle"}, {1, "Square"}, {2, "Iris"}};
  // No description fails here, so record i and PiPL i describe the same plug-in.
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].type, expected[i].first);
    EXPECT_EQ(NameOf(module->GetPiPL(i)), expected[i].second);
  }
}

}  // namespace
}  // namespace metatest
