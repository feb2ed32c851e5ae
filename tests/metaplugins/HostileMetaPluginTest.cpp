// Meta-plug-ins that answer the host with faults, data for code, absurd
// counts and absurd sizes: each is loaded twice, as two starts would, and
// neither load takes the host down, hangs it or keeps more than the lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <mutex>
#include <string>
#include <vector>

#include "MetaPluginTestSupport.h"
#include "PlugHarbor/MetaPluginLoader.h"
#include "kelpcore/Text.h"

namespace metatest {
namespace {

using metafixture::kLoaded;
using metafixture::kTypeH;
using metafixture::kUnloaded;
using ModulePtr = XKT::ObjectPtr<ML::MetaPluginModule>;

// Filled by HandleTypeH during a load and read by the test afterwards. A reference in kept holds
// the module loaded until it is cleared, while records are plain copies.
struct Handled {
  std::vector<MVRPGetPluginParam> records;
  std::vector<ModulePtr> kept;
};
// The handler is a free function and cannot see the fixture, so it reaches the running test's
// storage through this pointer. It is null outside SetUp and TearDown, and a type H record
// arriving then would crash the handler.
Handled* gHandled = nullptr;

void HandleTypeH(ModulePtr module, const MVRPGetPluginParam& record) {
  gHandled->records.push_back(record);
  // Only the first reference is stored and later ones are dropped on return, so one kept.clear()
  // is enough to let the module go.
  if (gHandled->kept.empty()) gHandled->kept.push_back(std::move(module));
}

class HostileMetaPluginTest : public MetaPluginTest {
 protected:
  void SetUp() override {
    MetaPluginTest::SetUp();
    // The handler table is process-wide and outlives each test, so the registration must not be
    // repeated per test.
    static std::once_flag once;
    std::call_once(once, [] { ML::MetaPluginLoader::RegisterMetaPluginHandlerFunction(kTypeH, &HandleTypeH); });
    gHandled = &mHandled;
  }
  void TearDown() override {
    // Releases the module while the base fixture is still set up.
    mHandled.kept.clear();
    gHandled = nullptr;
    MetaPluginTest::TearDown();
  }
  // One start's load of the fixture; what the handler got stays in mHandled.
  ML::MetaPluginLoadReport Load(const std::string& fileName) {
    // Must precede ClearCalls: dropping a module kept from an earlier load can log its shut-down
    // and unloading, which would otherwise show up in this load's calls.
    mHandled = Handled();
    metafixture::ClearCalls();
    ML::SDKErrors::ClearEventBuffer(false);
    ML::MetaPluginLoadReport report;
    ML::MetaPluginLoader::Instance().LoadPlugin(FixturePath(fileName), report);
    return report;
  }
  static std::string Text(const UTF16String& text) { return kelpcore::utility::UTF16to8(text); }

  Handled mHandled;
};

TEST_F(HostileMetaPluginTest, AFaultInTheStartupCallIsReportedAndTheModuleIsNotUsed) {
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    const ML::MetaPluginLoadReport report = Load("StartupFaults.mvrp");
    EXPECT_FALSE(report.used);
    EXPECT_TRUE(report.faulted);
    EXPECT_EQ(Text(report.reason), "The meta plugin crashed in its startup call, so the plugin will not be loaded.");
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Text(Events()[0].text), "A low-level exception occurred in: StartupFaults.mvrp (MetaPlugin)");
    // Started, unloaded; never asked for more, never shut down.
    EXPECT_EQ(Calls("StartupFaults.mvrp"), (std::vector<LoggedCall>{{kLoaded}, {1, 0x0409}, {kUnloaded}}));
    EXPECT_TRUE(mHandled.records.empty());
  }
  // Load empties the event buffer but not the dialogs, so these add up over both starts, one each.
  EXPECT_EQ(Dialogs().size(), 2u);
}

TEST_F(HostileMetaPluginTest, AnEntryPointThatIsDataIsNeverCalled) {
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    const ML::MetaPluginLoadReport report = Load("EntryIsData.mvrp");
    EXPECT_FALSE(report.used);
    EXPECT_FALSE(report.faulted);
    EXPECT_EQ(Text(report.reason),
              "The entry point MVMetaPlugin is not a function (a data object), so the plugin will not be loaded.");
    // No startup entry lies between loading and unloading, which shows the symbol was rejected
    // before any call through it.
    EXPECT_EQ(Calls("EntryIsData.mvrp"), (std::vector<LoggedCall>{{kLoaded}, {kUnloaded}}));
    EXPECT_TRUE(Events().empty());
  }
}

TEST_F(HostileMetaPluginTest, ACountOfFourBillionIsCutToTheBound) {
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    const ML::MetaPluginLoadReport report = Load("CountsForever.mvrp");
    EXPECT_TRUE(report.used);
    EXPECT_EQ(Text(report.reason),
              "The meta plugin claims 4294967295 plugins, more than 4096, so only the first 4096 will be loaded.");
    ASSERT_EQ(mHandled.records.size(), ML::kMaxPluginsPerMetaPlugin);
    // Indexes start at 0, so with a bound of 4096 the last record is 4095.
    EXPECT_EQ(mHandled.records.back().index, ML::kMaxPluginsPerMetaPlugin - 1);
    EXPECT_EQ(mHandled.records.back().privateData1, ML::kMaxPluginsPerMetaPlugin - 1);
    EXPECT_EQ(report.plugins.size(), ML::kMaxPluginsPerMetaPlugin);
    // The kept reference must go first, or the shut-down {2} and the unloading would be absent
    // from the log compared next.
    mHandled.kept.clear();
    EXPECT_EQ(Calls("CountsForever.mvrp"), (std::vector<LoggedCall>{{kLoaded}, {1, 0x0409}, {3}, {2}, {kUnloaded}}));
  }
}

// The heap the process holds in use, in bytes; 0 where a sanitizer's
// allocator answers for the heap.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  // Large blocks may be mapped on their own and then count only in hblkhd, so both figures are
  // needed.
  return info.uordblks + info.hblkhd;
}

TEST_F(HostileMetaPluginTest, ListsAnnouncedAsSixteenMebibytesKeepOnlyTheirOwnBytes) {
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    const size_t before = HeapInUse();
    const ML::MetaPluginLoadReport report = Load("HugeLists.mvrp");
    ASSERT_EQ(mHandled.kept.size(), 1u) << "the module stays loaded with its lists";
    // The min keeps the unsigned difference from wrapping: if the heap shrank from 10 to 8 bytes,
    // this gives 8 - 8 = 0.
    const size_t kept = HeapInUse() - std::min(before, HeapInUse());
    // 200 times 100 bytes is about 20 kB, far below the limit, while a single list kept at its
    // announced 16 MiB would exceed it.
    EXPECT_LT(kept, 4u * 1024 * 1024) << "200 lists of about 100 bytes";
    EXPECT_TRUE(report.used);
    EXPECT_TRUE(report.reason.empty());
    ASSERT_EQ(mHandled.records.size(), 200u);
    ASSERT_EQ(report.plugins.size(), 200u);
    EXPECT_EQ(Text(report.plugins[199].name), "Listed");
    EXPECT_EQ(report.plugins[199].index, 199);
    EXPECT_NE(report.plugins[199].kind, 0u);
    const ModulePtr& module = mHandled.kept[0];
    EXPECT_EQ(Text(module->GetPiPL(199)->GetName()), "Listed");
    EXPECT_EQ(report.plugins[199].matchName, module->GetPiPL(199)->GetMatchName().ToString());
    // Load would drop the module too, but only after the next pass has measured its starting heap,
    // which would then include these lists.
    mHandled.kept.clear();
  }
}

TEST_F(HostileMetaPluginTest, ListsPastTheModulesBudgetLeaveItUnused) {
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    const ML::MetaPluginLoadReport report = Load("OverBudget.mvrp");
    EXPECT_FALSE(report.used);
    EXPECT_EQ(Text(report.reason),
              "The property lists of the meta plugin take more than 64 MiB, so its plugins will not be loaded.");
    EXPECT_TRUE(mHandled.records.empty());
    EXPECT_TRUE(report.plugins.empty());
    // It did start, so it is shut down before it goes.
    const std::vector<LoggedCall> calls = Calls("OverBudget.mvrp");
    // Guards the size() - 2 below, which would wrap around on a shorter log.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], LoggedCall{2});
  }
}

}  // namespace
}  // namespace metatest
