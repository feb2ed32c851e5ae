// The factory registry: unique registration, GUID-ordered probing, the
// start-up and shut-down steps and the null-factory contract.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeFactory.h"
#include "LifecycleSteps.h"
#include "PlugHarbor/PlugHarbor.h"
#include "PluginLoaderRegistry.h"
#include "Posix/ComModuleFactory.h"
#include "TestEnvironment.h"
#include "kelpcore/Errors.h"

namespace factorytest {
namespace {

using kelpcore::utility::Guid;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;

const Guid kComGuid(ML::CLSID_ComModuleFactory);

// Keeps the registry's own iteration order, so an ElementsAre check on the result tests the order
// as well as the content.
std::vector<Guid> RegisteredGuids() {
  std::vector<Guid> guids;
  for (const auto& [guid, factory] : ML::PluginModuleFactories()) guids.push_back(guid);
  return guids;
}

// Recognises the concrete class by asking for its class identifier, which a FakeFactory refuses.
// An empty reference counts as no match, and the reference that comes with a successful answer is
// released.
bool IsComModuleFactory(const ML::PluginModuleFactoryRef& factory) {
  void* answer = nullptr;
  if (!factory || factory->QueryInterface(ML::CLSID_ComModuleFactory, &answer) != 0) return false;
  static_cast<XKTUnknown*>(answer)->Release();
  return true;
}

// Each test starts and ends with an empty registry.
class FactoryRegistryTest : public ::testing::Test {
 protected:
  // The registry is shared by the whole process, so factories left by an earlier test would
  // otherwise show up in this one's lists and probes.
  void SetUp() override { ML::ShutdownPluginLoaderRegistry(); }
  void TearDown() override { ML::ShutdownPluginLoaderRegistry(); }

  // Probes with no plug-in (the fakes do not look at it) and returns the
  // recognised modules as "<factory>:<index>".
  std::vector<std::string> Probe() {
    std::vector<std::string> recognized;
    const int32_t count =
        ML::ProbePluginModuleFactories({}, [&](const Guid& guid, ML::IPluginModuleFactory& factory,
                                               XKT::InterfaceRef<ML::IPluginModule> module) {
          // Looking the factory up from inside the callback shows that the identifier and the
          // factory passed in belong together.
          EXPECT_EQ(ML::FindPluginModuleFactory(guid).GetRaw(), &factory);
          // The cast holds only while every registered factory is a fake. Probe must therefore not
          // be called after start-up has added the COM factory, which would also need a real
          // plug-in.
          auto* fake = static_cast<FakeModule*>(module.GetRaw());
          recognized.push_back(fake->Factory() + ":" + std::to_string(fake->Index()));
        });
    EXPECT_EQ(count, static_cast<int32_t>(recognized.size()));
    return recognized;
  }

  // The fakes hold a pointer to this log. TearDown empties the registry while the fixture still
  // exists, so the registered fakes are let go before the log is destroyed.
  std::vector<std::string> mCalls;
};

TEST_F(FactoryRegistryTest, FirstRegistrationUnderAGuidWinsAndTheSecondIsReleasedAtOnce) {
  // Both factories are passed as temporaries, so the registry is the only place that could keep
  // them alive. The flags therefore show directly which one it holds.
  bool firstAlive = false;
  bool secondAlive = false;
  ML::RegisterPluginModuleFactory(Guid(FakeGuid(7)),
                                  MakeFakeFactory("first", {2}, &mCalls, &firstAlive));
  ML::RegisterPluginModuleFactory(Guid(FakeGuid(7)),
                                  MakeFakeFactory("second", {2}, &mCalls, &secondAlive));

  EXPECT_TRUE(firstAlive);
  EXPECT_FALSE(secondAlive) << "the refused factory keeps no reference";
  EXPECT_THAT(RegisteredGuids(), ElementsAre(Guid(FakeGuid(7))));
  EXPECT_THAT(Probe(), ElementsAre("first:0"));
  EXPECT_THAT(mCalls, ElementsAre("first:0"));
}

TEST_F(FactoryRegistryTest, ProbingFollowsGuidOrderNotRegistrationOrder) {
  // 0x100 lies in memory as 00 01 00 00 and 0x1 as 01 00 00 00: a byte-wise
  // comparison would put 0x100 first, the GUID order puts it last.
  ML::RegisterPluginModuleFactory(Guid(FakeGuid(0x100)), MakeFakeFactory("c", {2}, &mCalls));
  // The first two fields compared here are equal, 0x1 and 0x1, so the last byte decides and 2
  // comes before 9. All three are registered in the reverse of the expected order.
  ML::RegisterPluginModuleFactory(Guid(FakeGuid(0x1, 9)), MakeFakeFactory("b", {2}, &mCalls));
  ML::RegisterPluginModuleFactory(Guid(FakeGuid(0x1, 2)), MakeFakeFactory("a", {2}, &mCalls));

  EXPECT_THAT(RegisteredGuids(),
              ElementsAre(Guid(FakeGuid(0x1, 2)), Guid(FakeGuid(0x1, 9)), Guid(FakeGuid(0x100))));
  EXPECT_THAT(Probe(), ElementsAre("a:0", "b:0", "c:0"));
}

TEST_F(FactoryRegistryTest, StatusOneAsksTheSameFactoryAgainAndStatusTwoMovesOn) {
  ML::RegisterPluginModuleFactory(Guid(FakeGuid(1)),
                                  MakeFakeFactory("more", {1, 1, 1, 2}, &mCalls));
  ML::RegisterPluginModuleFactory(Guid(FakeGuid(2)), MakeFakeFactory("none", {0, 2}, &mCalls));
  ML::RegisterPluginModuleFactory(Guid(FakeGuid(3)), MakeFakeFactory("one", {2, 2}, &mCalls));

  // Status 1 repeats the question with the next index, so "more" is asked four times until its 2.
  // "none" stops at its first 0 and "one" at its first 2, although both scripts hold another 2 at
  // index 1. "none" is in the call log but recognises nothing.
  EXPECT_THAT(Probe(), ElementsAre("more:0", "more:1", "more:2", "more:3", "one:0"));
  EXPECT_THAT(mCalls, ElementsAre("more:0", "more:1", "more:2", "more:3", "none:0", "one:0"));
}

TEST_F(FactoryRegistryTest, LookupFindsOnlyRegisteredGuids) {
  // The test keeps its own reference, so the pointer it compares with stays valid. The second
  // lookup differs from the registered identifier in the last byte only.
  auto factory = MakeFakeFactory("fake", {}, &mCalls);
  ML::RegisterPluginModuleFactory(Guid(FakeGuid(5)), factory);

  EXPECT_EQ(ML::FindPluginModuleFactory(Guid(FakeGuid(5))).GetRaw(), factory.GetRaw());
  EXPECT_FALSE(ML::FindPluginModuleFactory(Guid(FakeGuid(5, 1))));
  EXPECT_FALSE(ML::FindPluginModuleFactory(kComGuid));
}

TEST_F(FactoryRegistryTest, NullFactoryFailsTheContractAndRegistersNothing) {
  struct Report {
    std::string condition, file;
    int line = 0;
  };
  // The hook lambda is passed without captures, so it can reach the report only because the
  // variable is static. A static is initialised just once, hence the reset below for a repeated
  // run.
  static Report report;
  report = {};
  kelpcore::debug::SetContractDialogHook([](const char* condition, const char* file, int line) {
    report = {condition, file, line};
    return false;
  });
  // An accepted factory is registered first, so the last check can show that the refused call
  // neither added an entry nor disturbed this one.
  ML::RegisterPluginModuleFactory(Guid(FakeGuid(1)), MakeFakeFactory("kept", {}, &mCalls));

  // The exception is caught by hand because EXPECT_THROW would check its type but not its level
  // and key.
  try {
    ML::RegisterPluginModuleFactory(Guid(FakeGuid(2)), {});
    ADD_FAILURE() << "no exception";
  } catch (const kelpcore::config::HostError& error) {
    EXPECT_EQ(error.GetLevel(), 0);
    EXPECT_EQ(error.GetKey(),
              u"$$$/kelpcore/utility/Error/Contract/InputContractViolation="
              u"An input contract violation has occurred!");
  }
  kelpcore::debug::SetContractDialogHook(nullptr);

  EXPECT_EQ(report.condition, "inFactory != NULL");
  EXPECT_THAT(report.file, EndsWith("PluginLoaderRegistry.cpp"));
  // Only a positive line number is asked for, so edits to the registry source do not break this
  // test.
  EXPECT_GT(report.line, 0);
  EXPECT_THAT(RegisteredGuids(), ElementsAre(Guid(FakeGuid(1))));
}

TEST_F(FactoryRegistryTest, StartUpRegistersTheComModuleFactoryOnce) {
  ML::InitializePluginLoaderRegistry();
  const ML::PluginModuleFactoryRef com = ML::FindPluginModuleFactory(kComGuid);
  EXPECT_TRUE(IsComModuleFactory(com));

  // A second start-up must not swap the factory: the reference taken before it still has to equal
  // the registered one.
  ML::InitializePluginLoaderRegistry();
  EXPECT_EQ(ML::FindPluginModuleFactory(kComGuid), com) << "a factory registered earlier stays";
  EXPECT_THAT(RegisteredGuids(), ElementsAre(kComGuid));
}

TEST_F(FactoryRegistryTest, AFactoryRegisteredUnderTheComGuidBeforeStartUpStays) {
  auto fake = MakeFakeFactory("fake", {}, &mCalls);
  ML::RegisterPluginModuleFactory(kComGuid, fake);
  // Start-up follows the rule that the first registration wins, so the COM factory gives way to
  // the fake already under its identifier.
  ML::InitializePluginLoaderRegistry();

  EXPECT_EQ(ML::FindPluginModuleFactory(kComGuid).GetRaw(), fake.GetRaw());
  EXPECT_THAT(RegisteredGuids(), ElementsAre(kComGuid));
}

TEST_F(FactoryRegistryTest, ShutDownReleasesEveryFactoryAndStartUpRefillsTheMap) {
  bool alive = false;
  ML::RegisterPluginModuleFactory(Guid(FakeGuid(1)), MakeFakeFactory("fake", {}, &mCalls, &alive));
  ML::InitializePluginLoaderRegistry();
  ASSERT_TRUE(alive);

  // The registry holds the fake's only reference, so the cleared flag proves that shutting down
  // releases factories and does not merely hide them.
  ML::ShutdownPluginLoaderRegistry();
  EXPECT_FALSE(alive);
  EXPECT_THAT(RegisteredGuids(), IsEmpty());
  EXPECT_FALSE(ML::FindPluginModuleFactory(kComGuid));

  ML::InitializePluginLoaderRegistry();
  EXPECT_THAT(RegisteredGuids(), ElementsAre(kComGuid));
  EXPECT_TRUE(IsComModuleFactory(ML::FindPluginModuleFactory(kComGuid)));
}

TEST_F(FactoryRegistryTest, LibraryLifecycleFillsTheRegistryAtFirstStartAndEmptiesItAtLastStop) {
  phtest::TempDir dir;
  phtest::UseSandboxSettings(dir);
  // Starts and stops are counted. After two starts the first stop leaves the registry filled, and
  // only the second one empties it. A later start then fills it again.
  ML::PlugHarbor::Initialize();
  ML::PlugHarbor::Initialize();
  ML::PlugHarbor::Shutdown();
  EXPECT_TRUE(IsComModuleFactory(ML::FindPluginModuleFactory(kComGuid)));

  ML::PlugHarbor::Shutdown();
  EXPECT_THAT(RegisteredGuids(), IsEmpty());

  ML::PlugHarbor::Initialize();
  EXPECT_TRUE(IsComModuleFactory(ML::FindPluginModuleFactory(kComGuid)));
  ML::PlugHarbor::Shutdown();
}

}  // namespace
}  // namespace factorytest
