// ML::MetaPluginLoader: the handler table and the load of one meta-plug-in
// file, seen through the handlers' calls and the selectors each fixture
// receives. The table is process-wide and only grows, so every test shares
// the registrations made once below.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "MetaPluginTestSupport.h"
#include "PlugHarbor/MetaPluginLoader.h"
#include "kelpcore/Errors.h"
#include "kelpcore/Text.h"

namespace metatest {
namespace {

using metafixture::kLoaded;
using metafixture::kTypeA;
using metafixture::kUnloaded;
using ModulePtr = XKT::ObjectPtr<ML::MetaPluginModule>;

struct HandlerCall {
  ML::MetaPluginModule* module;
  MVRPGetPluginParam record;
  long referencesDuringCall;
};

// What the handlers saw during the running test; `keep` makes the type A
// handler keep its module references.
struct HandlerLog {
  std::vector<HandlerCall> calls;
  std::vector<ModulePtr> kept;
  bool keep = false;
  int secondHandlerCalls = 0;
};
HandlerLog* gLog = nullptr;

void HandleTypeA(ModulePtr module, const MVRPGetPluginParam& record) {
  gLog->calls.push_back({module.get(), record, module.use_count()});
  if (gLog->keep) gLog->kept.push_back(std::move(module));
}

void HandleTypeALater(ModulePtr, const MVRPGetPluginParam&) { ++gLog->secondHandlerCalls; }

// Type A has a handler (and a second one that must stay unused); type B has
// none.
void RegisterHandlersOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    ML::MetaPluginLoader::RegisterMetaPluginHandlerFunction(kTypeA, &HandleTypeA);
    ML::MetaPluginLoader::RegisterMetaPluginHandlerFunction(kTypeA, &HandleTypeALater);
  });
}

class MetaPluginLoaderTest : public MetaPluginTest {
 protected:
  void SetUp() override {
    MetaPluginTest::SetUp();
    RegisterHandlersOnce();
    gLog = &mLog;
  }
  void TearDown() override {
    mLog.kept.clear();
    gLog = nullptr;
    MetaPluginTest::TearDown();
  }
  static void Load(const std::string& fileName) {
    ML::MetaPluginLoader::Instance().LoadPlugin(FixturePath(fileName));
  }
  std::vector<uint32_t> HandledIndexes() const {
    std::vector<uint32_t> indexes;
    for (const HandlerCall& call : mLog.calls) indexes.push_back(call.record.index);
    return indexes;
  }
  HandlerLog mLog;
};

TEST_F(MetaPluginLoaderTest, FirstHandlerOfATypeGetsItsPluginsInRecordOrder) {
  Load("ThreeTypes.mvrp");
  ASSERT_EQ(HandledIndexes(), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(mLog.secondHandlerCalls, 0);
  for (const HandlerCall& call : mLog.calls) {
    EXPECT_EQ(call.record.type, kTypeA);
    EXPECT_EQ(call.record.privateData1, 0x11 + 0x10 * call.record.index);  // passed on unread
    EXPECT_EQ(call.module, mLog.calls[0].module);
    EXPECT_EQ(call.referencesDuringCall, 2);  // the loader's and the handler's own
  }
  // Nobody kept the module: shut down and unloaded before LoadPlugin returned.
  EXPECT_EQ(Calls("ThreeTypes.mvrp"),
            StartedAndShutDown({{3}, {4, 0}, {4, 1}, {4, 2}, {5, 0, false}, {5, 0, true},
                                {5, 1, false}, {5, 1, true}, {5, 2, false}, {5, 2, true}}));
}

TEST_F(MetaPluginLoaderTest, AHandlerThatKeepsItsReferenceKeepsTheFileLoaded) {
  mLog.keep = true;
  Load("ThreeTypes.mvrp");
  ASSERT_EQ(mLog.kept.size(), 2u);
  EXPECT_EQ(Calls("ThreeTypes.mvrp").back(), (LoggedCall{5, 2, true}));  // no shut-down yet

  // The kept module answers by position with the lists it cached.
  const ModulePtr& module = mLog.kept[0];
  EXPECT_EQ(kelpcore::utility::UTF16to8(module->GetPiPL(0)->GetName()), "Alpha");
  EXPECT_EQ(kelpcore::utility::UTF16to8(module->GetPiPL(2)->GetName()), "Gamma");

  mLog.kept.pop_back();
  EXPECT_EQ(Calls("ThreeTypes.mvrp").back(), (LoggedCall{5, 2, true}));
  mLog.kept.clear();
  const auto calls = Calls("ThreeTypes.mvrp");
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], LoggedCall{2});
  EXPECT_EQ(calls.back(), LoggedCall{kUnloaded});
}

// The handler of each position receives the record of that position, and
// the module's list at that position is the record's own.
TEST_F(MetaPluginLoaderTest, AFailedDescriptionLeavesThePluginOutAndTheOthersTheirOwnLists) {
  mLog.keep = true;
  Load("DescribeFails.mvrp");
  ASSERT_EQ(HandledIndexes(), (std::vector<uint32_t>{0, 2}));
  for (unsigned position = 0; position < 2; ++position) {
    const HandlerCall& call = mLog.calls[position];
    EXPECT_EQ(kelpcore::utility::UTF16to8(call.module->GetPiPL(position)->GetName()),
              "Index " + std::to_string(call.record.index));
  }
}

TEST_F(MetaPluginLoaderTest, AMetaPluginWithoutPluginsIsCountedOnceAndUnloaded) {
  Load("Empty.mvrp");
  EXPECT_TRUE(mLog.calls.empty());
  EXPECT_EQ(Calls("Empty.mvrp"), StartedAndShutDown({{3}}));
}

TEST_F(MetaPluginLoaderTest, FilesThatDoNotLoadAsMetaPluginsAreSkippedSilently) {
  for (const char* fileName : {"Missing.mvrp", "NoEntry.mvrp", "RefusesStartup.mvrp"}) {
    SCOPED_TRACE(fileName);
    EXPECT_NO_THROW(Load(fileName));
    EXPECT_THAT(Calls(fileName), ::testing::Not(::testing::Contains(LoggedCall{2})));
  }
  EXPECT_TRUE(mLog.calls.empty());
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Dialogs().empty());
}

TEST_F(MetaPluginLoaderTest, PathContractFailuresPassThrough) {
  EXPECT_THROW(ML::MetaPluginLoader::Instance().LoadPlugin(u""), kelpcore::config::HostError);
  EXPECT_THROW(Load("ThreeTypes.MVRP"), kelpcore::config::HostError);
  EXPECT_EQ(ContractReports().size(), 2u);
  EXPECT_TRUE(mLog.calls.empty());
}

TEST_F(MetaPluginLoaderTest, AFaultInsideADescriptionIsReportedOnceAndLoadingGoesOn) {
  Load("FaultsDescribing.mvrp");
  EXPECT_EQ(HandledIndexes(), (std::vector<uint32_t>{0, 2}));
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(kelpcore::utility::UTF16to8(Events()[0].text),
            "A low-level exception occurred in: FaultsDescribing.mvrp (MetaPlugin)");
  EXPECT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Calls("FaultsDescribing.mvrp").back(), LoggedCall{kUnloaded});

  // The next file loads as usual.
  Load("ThreeTypes.mvrp");
  EXPECT_EQ(HandledIndexes(), (std::vector<uint32_t>{0, 2, 0, 2}));
  EXPECT_EQ(Events().size(), 1u);
}

// A host thread that blocks every signal still has faults in selector calls
// caught, and its mask is as it was afterwards.
TEST_F(MetaPluginLoaderTest, AFaultIsCaughtOnAThreadThatBlocksEverySignal) {
  bool maskKept = false;
  std::thread loader([&] {
    sigset_t all, before, after;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    Load("FaultsDescribing.mvrp");
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    maskKept = sigismember(&after, SIGSEGV) == 1;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  });
  loader.join();
  EXPECT_TRUE(maskKept);
  EXPECT_EQ(HandledIndexes(), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(Events().size(), 1u);
}

// The report names the file as it lies on disk, whatever its name holds.
TEST_F(MetaPluginLoaderTest, TheCrashReportNamesAnOddlyNamedFileAsItIs) {
  std::string folder = (std::filesystem::temp_directory_path() / "plugharbor-meta-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string fileName = "Fehler \u2013 M\u00fcller [1].mvrp";
  const std::filesystem::path copy = std::filesystem::path(folder) / fileName;
  std::filesystem::copy_file(META_FIXTURE_DIR "FaultsDescribing.mvrp", copy);

  ML::MetaPluginLoader::Instance().LoadPlugin(kelpcore::utility::UTF8to16(copy.string()));
  std::filesystem::remove_all(folder);
  EXPECT_EQ(HandledIndexes(), (std::vector<uint32_t>{0, 2}));
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(kelpcore::utility::UTF16to8(Events()[0].text),
            "A low-level exception occurred in: " + fileName + " (MetaPlugin)");
}

TEST_F(MetaPluginLoaderTest, ANullHandlerFailsItsContractAndRegistersNothing) {
  EXPECT_THROW(ML::MetaPluginLoader::RegisterMetaPluginHandlerFunction(metafixture::kTypeB, nullptr),
               kelpcore::config::HostError);
  ASSERT_EQ(ContractReports().size(), 1u);
  EXPECT_EQ(ContractReports()[0].condition, "inHandler != NULL");
  Load("ThreeTypes.mvrp");
  EXPECT_EQ(HandledIndexes(), (std::vector<uint32_t>{0, 2}));
}

}  // namespace
}  // namespace metatest
