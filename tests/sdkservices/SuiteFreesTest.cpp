// What the legacy suites hand to the host memory library when they free
// their tables. This binary puts its own MvDisposePtr in front of the host
// library's (the executable's definition wins), counts the calls and passes
// each on, so a free of a block that is not there shows as a call with null.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "PlugHarbor/LegacySuites.h"
#include "PlugHarbor/PlugHarbor.h"
#include "Mv/MvMemory.h"

namespace {

std::vector<const void*>* gDisposed = nullptr;

}  // namespace

extern "C" void MvDisposePtr(MvPtr ptr) {
  if (gDisposed) gDisposed->push_back(ptr);
  using Dispose = void (*)(MvPtr);
  static const auto next = reinterpret_cast<Dispose>(dlsym(RTLD_NEXT, "MvDisposePtr"));
  next(ptr);
}

namespace {

class SuiteFrees : public ::testing::Test {
 protected:
  void SetUp() override { gDisposed = &mDisposed; }
  void TearDown() override { gDisposed = nullptr; }
  std::vector<const void*> mDisposed;
};

TEST_F(SuiteFrees, OnlyTheSubTablesThatAreThereAreFreed) {
  // Four blocks: the table and three of its five sub-tables.
  auto* suites = reinterpret_cast<piSuites*>(MvNewPtrClear(sizeof(piSuites)));
  suites->memoryFuncs = reinterpret_cast<piMemoryFuncs*>(MvNewPtrClear(sizeof(piMemoryFuncs)));
  suites->pixelFuncs = reinterpret_cast<piPixelFuncs*>(MvNewPtrClear(sizeof(piPixelFuncs)));
  suites->utilFuncs = reinterpret_cast<piUtilFuncs*>(MvNewPtrClear(sizeof(piUtilFuncs)));
  // Addresses only: the blocks are freed when they are compared.
  const std::vector<const void*> blocks = {suites->memoryFuncs, suites->pixelFuncs, suites->utilFuncs,
                                           suites};
  ML::SetPluginSuitePtr(suites);
  ML::SetPluginSuitePtr(nullptr);
  EXPECT_EQ(mDisposed, blocks);
}

TEST_F(SuiteFrees, ShutdownFreesTheSixBlocksStartUpBuilt) {
  ML::PlugHarbor::Initialize();
  ML::PlugHarbor::Shutdown();
  EXPECT_EQ(mDisposed.size(), 6u);
  for (const void* block : mDisposed) EXPECT_NE(block, nullptr);
}

}  // namespace
