/*
 * Checks the function tables that plug-ins are given: that the first Initialize builds and fills
 * them, that nested calls keep them, and that the last Shutdown frees them. Entries are compared
 * by byte offset rather than by member name, because the binary layout is what a compiled plug-in
 * depends on. Other tests hand over tables of their own, run the fill steps on incomplete ones and
 * call single entries directly. The table pointers, the nesting count, the application window and
 * the redraw hook are process-wide, so each test has to leave them as it found them.
 */
#include "PlugHarbor/LegacySuites.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Host/Window.h"
#include "LegacySuitesEntries.h"
#include "LifecycleSteps.h"
#include "Lifecycle.h"
#include "ML/MLFoundation.h"
#include "PlugHarbor/PlugHarbor.h"

namespace {

class LegacySuitesTest : public ::testing::Test {
 protected:
  // Start-up is counted, so a level left open by an earlier test would make the first Initialize
  // here a nested one that builds nothing.
  void SetUp() override { ASSERT_EQ(ML::detail::LifecycleNestingCount(), 0); }
  void TearDown() override {
    while (ML::detail::LifecycleNestingCount() > 0) ML::PlugHarbor::Shutdown();
    // Passing null frees whatever table is still held, so a test that stops early leaves no block
    // behind.
    ML::SetPluginSuitePtr(nullptr);
    ML::SetBottleneckSuitePtr(nullptr);
  }
};

// The address stored at a byte offset of a table.
template <class Table>
void* EntryAt(const Table* table, size_t offset) {
  // Copied byte by byte because an offset such as 30 in BottleRec is not aligned for a pointer,
  // and reading through a cast pointer would be undefined.
  void* entry;
  std::memcpy(&entry, reinterpret_cast<const char*>(table) + offset, sizeof entry);
  return entry;
}

template <class F>
void* Address(F* function) {
  // Brings functions of different signatures to one type, so they can stand in one array and be
  // compared with the raw entries.
  return reinterpret_cast<void*>(function);
}

// Offsets are given in pointer widths so that the same expectations hold on 32-bit and 64-bit
// targets.
constexpr size_t P = sizeof(void*);

TEST_F(LegacySuitesTest, StartUpBuildsAndFillsBothTables) {
  ML::PlugHarbor::Initialize();
  const piSuites* suites = ML::GetPluginSuitePtr();
  ASSERT_NE(suites, nullptr);
  EXPECT_EQ(suites->version, 9);
  ASSERT_TRUE(suites->memoryFuncs && suites->windowFuncs && suites->pixelFuncs &&
              suites->reservedFuncs && suites->utilFuncs);

  const void* memory[] = {Address(&MvNewPtr),      Address(&MvSetPtrSize),
                          Address(&MvGetPtrSize),  Address(&MvDisposePtr),
                          Address(&MvNewHandle),   Address(&MvSetHandleSize),
                          Address(&MvGetHandleSize), Address(&MvDisposeHandle),
                          Address(&MvNewPtrClear), Address(&MvNewHandleClear),
                          Address(&MvHLock),       Address(&MvHUnlock)};
  // Entry i lies at i pointer widths; the failure message counts from 1.
  for (size_t i = 0; i < std::size(memory); ++i)
    EXPECT_EQ(EntryAt(suites->memoryFuncs, i * P), memory[i]) << "memory entry " << i + 1;

  const void* pixels[] = {Address(&mpixGetPixels),   Address(&mpixGetBounds),
                          Address(&mpixGetRowbytes), Address(&mpixNew),
                          Address(&mpixDispose),     Address(&mpixLockPixels),
                          Address(&mpixUnlockPixels), Address(&ML::GetPixelAspectRatioParts),
                          Address(&mpixGetAlphaBounds)};
  for (size_t i = 0; i < std::size(pixels); ++i)
    EXPECT_EQ(EntryAt(suites->pixelFuncs, i * P), pixels[i]) << "pixel entry " << i + 1;

  EXPECT_EQ(EntryAt(suites->windowFuncs, 0), Address(&ML::RedrawMainWindow));
  EXPECT_EQ(EntryAt(suites->windowFuncs, P), Address(&ML::GetMainWindowHandle));

  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(EntryAt(suites->reservedFuncs, i * P), nullptr);
  // Entries 8, 11 and 12 are the timeline callbacks; every other one stays null.
  for (size_t entry = 1; entry <= 17; ++entry) {
    // Entries are numbered from 1, so entry 8 lies at 7 * P, byte 56 with 8-byte pointers. The
    // three timeline callbacks are passed over and not checked here.
    if (entry == 8 || entry == 11 || entry == 12) continue;
    EXPECT_EQ(EntryAt(suites->utilFuncs, (entry - 1) * P), nullptr) << "utility entry " << entry;
  }

  const BottleRec* bottlenecks = ML::GetBottleneckSuitePtr();
  ASSERT_NE(bottlenecks, nullptr);
  // Slots 3 to 6 and 9 to 11 are expected to be null, so an entry filled one place too early or
  // too late is caught from both sides.
  const struct {
    size_t offset;
    void* function;
  } kBottlenecks[] = {
      {30, Address(&bn_StretchBits)},         {30 + P, Address(&bn_DistortPolygon)},
      {30 + 2 * P, Address(&bn_MapPolygon)},  {30 + 3 * P, nullptr},
      {30 + 4 * P, nullptr},                  {30 + 5 * P, nullptr},
      {30 + 6 * P, nullptr},                  {30 + 7 * P, Address(&bn_DistortFixed)},
      {30 + 8 * P, Address(&bn_FixedToFixed)}, {30 + 9 * P, nullptr},
      {30 + 10 * P, nullptr},                 {30 + 11 * P, nullptr},
      {30 + 12 * P, Address(&bn_DoIndexMap)}, {30 + 13 * P, Address(&DoConvolve)}};
  for (const auto& [offset, function] : kBottlenecks)
    EXPECT_EQ(EntryAt(bottlenecks, offset), function) << "BottleRec offset " << offset;

  ML::PlugHarbor::Initialize();  // nested: the same tables
  EXPECT_EQ(ML::GetPluginSuitePtr(), suites);
  ML::PlugHarbor::Shutdown();
  EXPECT_EQ(ML::GetPluginSuitePtr(), suites);

  // Matches the first Initialize. From here on suites and bottlenecks point to freed memory and
  // must not be read.
  ML::PlugHarbor::Shutdown();
  EXPECT_EQ(ML::GetPluginSuitePtr(), nullptr);
  EXPECT_EQ(ML::GetBottleneckSuitePtr(), nullptr);
}

// Tables the host sets are owned and freed like the library's own (the
// sanitizer build reports any block left behind).
TEST_F(LegacySuitesTest, SettersTakeOverAndFreeTheHostsTables) {
  ML::SetPluginSuitePtr(nullptr);  // nothing held: nothing happens
  ML::SetBottleneckSuitePtr(nullptr);
  EXPECT_EQ(ML::GetPluginSuitePtr(), nullptr);

  // The setter takes ownership, so the tables come from the library's own allocator. Clearing
  // leaves the absent sub-tables null. The memory table is not cleared, which is fine here because
  // its entries are not read before it is freed.
  auto* suites = reinterpret_cast<piSuites*>(MvNewPtrClear(sizeof(piSuites)));
  suites->memoryFuncs = reinterpret_cast<piMemoryFuncs*>(MvNewPtr(sizeof(piMemoryFuncs)));
  suites->utilFuncs = reinterpret_cast<piUtilFuncs*>(MvNewPtrClear(sizeof(piUtilFuncs)));
  ML::SetPluginSuitePtr(suites);
  EXPECT_EQ(ML::GetPluginSuitePtr(), suites);
  ML::SetPluginSuitePtr(nullptr);
  EXPECT_EQ(ML::GetPluginSuitePtr(), nullptr);

  // This record comes from operator new, unlike the suite tables; the allocator matters because
  // the block is freed on the library's side.
  auto* record = static_cast<BottleRec*>(::operator new(sizeof(BottleRec)));
  ML::SetBottleneckSuitePtr(record);
  EXPECT_EQ(ML::GetBottleneckSuitePtr(), record);
  ML::SetBottleneckSuitePtr(nullptr);
  EXPECT_EQ(ML::GetBottleneckSuitePtr(), nullptr);

  // A table set while the library runs is freed by shut-down.
  ML::PlugHarbor::Initialize();
  piSuites* built = ML::GetPluginSuitePtr();
  auto* replacement = reinterpret_cast<piSuites*>(MvNewPtrClear(sizeof(piSuites)));
  // Setting a non-null table does not free the one held before. The caller has to keep that
  // pointer, as built does, or the block is lost.
  ML::SetPluginSuitePtr(replacement);
  ML::PlugHarbor::Shutdown();
  EXPECT_EQ(ML::GetPluginSuitePtr(), nullptr);
  // Puts the old table back under the library's ownership, so that the null on the next line frees
  // it.
  ML::SetPluginSuitePtr(built);  // the one the setter let go of
  ML::SetPluginSuitePtr(nullptr);
}

TEST_F(LegacySuitesTest, FillStepsSkipMissingSubTables) {
  auto* suites = reinterpret_cast<piSuites*>(MvNewPtrClear(sizeof(piSuites)));
  // Only the window table exists, so the memory and pixel steps must return 0 without writing
  // through a null pointer, while the window step still does its work.
  suites->windowFuncs = reinterpret_cast<piWindowFuncs*>(MvNewPtrClear(sizeof(piWindowFuncs)));
  ML::SetPluginSuitePtr(suites);
  EXPECT_EQ(ML::FillMemoryFunctions(), 0);
  EXPECT_EQ(ML::FillPixelBufferFunctions(), 0);
  EXPECT_EQ(ML::FillWindowFunctions(), 0);
  EXPECT_EQ(suites->windowFuncs->getMainWindowHandle, &ML::GetMainWindowHandle);
  ML::SetPluginSuitePtr(nullptr);
  EXPECT_EQ(ML::FillWindowFunctions(), 0) << "no table: nothing to fill";
}

TEST(GetPixelAspectRatioParts, SplitsThePackedRatio) {
  // The upper 16 bits are the numerator and the lower 16 the denominator: 0x000A000B gives 10 and
  // 11. If either half is 0 or both are equal, the answer is 1:1 with flag 0, so 0x00200020 does
  // not come out as 32:32.
  const struct {
    uint32_t packed;
    uint32_t numerator, denominator;
    int32_t nonSquare;
  } kCases[] = {
      {0x000A000B, 10, 11, 1},  {0x00000001, 1, 1, 0}, {0x000A0000, 1, 1, 0},
      {0x00000000, 1, 1, 0},    {0x00010001, 1, 1, 0}, {0x00200020, 1, 1, 0},
      {0xFFFF0001, 0xFFFF, 1, 1}, {0x00140018, 20, 24, 1},  // unreduced
  };
  const RECT bounds{0, 0, 2, 2};
  MvPixHandle buffer = mpixNew(&bounds);
  ASSERT_NE(buffer, nullptr);
  for (const auto& c : kCases) {
    mpixSetPixelAspectRatio(buffer, c.packed);
    // 77 is not an expected result in the table, so an output left unwritten makes the checks
    // fail.
    uint32_t numerator = 77, denominator = 77;
    EXPECT_EQ(ML::GetPixelAspectRatioParts(buffer, &numerator, &denominator), c.nonSquare)
        << std::hex << c.packed;
    EXPECT_EQ(numerator, c.numerator) << std::hex << c.packed;
    EXPECT_EQ(denominator, c.denominator) << std::hex << c.packed;
    // Both outputs may be null; the flag is answered all the same.
    EXPECT_EQ(ML::GetPixelAspectRatioParts(buffer, nullptr, nullptr), c.nonSquare);
  }
  mpixDispose(buffer);
}

// Kept in globals because the hook is a plain function pointer and cannot carry any state of its
// own.
HWND gRedrawnWindow;
uint32_t gRedrawFlags;
int gRedraws;
bool RecordRedraw(HWND window, const RECT* rect, const void* region, uint32_t flags) {
  gRedrawnWindow = window;
  gRedrawFlags = flags;
  // A call with a rectangle or a region adds 100 instead of 1, so a total of exactly 1 proves both
  // a single call and null for both arguments.
  gRedraws += (rect == nullptr && region == nullptr) ? 1 : 100;
  return true;
}

TEST(WindowEntries, AnswerTheMainWindowAndAskForItsRedraw) {
  // An invented handle is enough, since it is only stored, passed on and compared.
  HWND window = reinterpret_cast<HWND>(0x1234);
  ML::PlugHarbor::SetApplicationWindow(window);
  EXPECT_EQ(ML::GetMainWindowHandle(), window);

  gRedraws = 0;
  ML::RedrawMainWindow();  // no host hook: nothing happens
  Host::SetRedrawWindowHook(&RecordRedraw);
  ML::RedrawMainWindow();
  // The hook is taken out before the checks, so a failure cannot leave it in place for later
  // tests.
  Host::SetRedrawWindowHook(nullptr);
  EXPECT_EQ(gRedraws, 1);
  EXPECT_EQ(gRedrawnWindow, window);
  EXPECT_EQ(gRedrawFlags, 0x80u);
  ML::PlugHarbor::SetApplicationWindow(nullptr);
  EXPECT_EQ(ML::GetMainWindowHandle(), nullptr);
}

}  // namespace
