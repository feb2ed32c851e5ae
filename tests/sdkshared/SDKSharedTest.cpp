/*
 * Checks the shared library from outside, as a client would. One test starts a separate program to
 * see the first IDs of a fresh load, and another follows an ID through its object's lifetime. The
 * fixture brackets its tests with Initialize and Shutdown, fetches the two suite tables in
 * between, and leaves the tests to call host functions through them, directly or from a module
 * loaded at run time.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <PlugHarbor/SDK/LegacySuites.h>

#include <cstdio>
#include <string>

#include "PlugHarbor/CallbackInstanceIDs.h"
#include "PlugHarbor/LegacySuites.h"
#include "PlugHarbor/PlugHarbor.h"
#include "XKT/WeakReference.h"

namespace sdk = PlugHarbor::SDK;

namespace {

class Object : public XKT::WeakReferenceCapableObject<Object> {};

TEST(SharedLibrary, TheFirstIDAfterLoadIsOne) {
  // A child process gets its own load of the library, so IDs issued by other tests in this process
  // cannot shift the expected 1 and 2. The inner quotes keep a path with spaces whole in the shell
  // that popen starts.
  FILE* run = popen("\"" FIRST_CALLBACK_IDS "\"", "r");
  ASSERT_NE(run, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, run), nullptr);
  EXPECT_EQ(pclose(run), 0);
  EXPECT_EQ(std::string(line), "1 2\n");
}

TEST(SharedLibrary, IDsHoldTheirObjectsWeakly) {
  XKT::InterfaceRef<Object> object(new Object);
  const int32_t id = ML::CreateUniqueCallbackInstanceID(object);
  ASSERT_NE(id, 0);
  EXPECT_EQ(ML::GetRefFromCallbackInstanceID(id).GetRaw(),
            static_cast<XKT::IWeakReferenceCapable*>(object.GetRaw()));
  // The reference returned by the lookup above died with its statement, so this drops the last
  // strong one.
  object.Reset();
  EXPECT_FALSE(ML::GetRefFromCallbackInstanceID(id));
  ML::ClearCallbackInstanceIDMap();
}

// A plug-in's view: the tables the library built, read through the kit's
// declarations, and the host functions called through their entries.
class SuitesThroughTheKit : public ::testing::Test {
 protected:
  void SetUp() override {
    ML::PlugHarbor::Initialize();
    // The kit declares these tables separately from the library, so the cast holds only while both
    // layouts agree field for field.
    mSuites = reinterpret_cast<const sdk::piSuites*>(ML::GetPluginSuitePtr());
    mBottlenecks = reinterpret_cast<const sdk::BottleRec*>(ML::GetBottleneckSuitePtr());
    // A fatal failure in SetUp makes gtest skip the test body, so tests may use both pointers
    // unchecked.
    ASSERT_NE(mSuites, nullptr);
    ASSERT_NE(mBottlenecks, nullptr);
  }
  void TearDown() override {
    ML::PlugHarbor::Shutdown();
    EXPECT_EQ(ML::GetPluginSuitePtr(), nullptr);
    EXPECT_EQ(ML::GetBottleneckSuitePtr(), nullptr);
  }

  uint32_t* Pixel(sdk::MvPixHandle buffer, int32_t x, int32_t y) const {
    const sdk::piPixelFuncs& pixels = *mSuites->pixelFuncs;
    sdk::Rect bounds;
    pixels.getBounds(buffer, &bounds);
    // Coordinates are those of the bounds, not offsets from zero: with bounds {5, 5, 7, 6}, pixel
    // (6, 5) lies 0 rows and 1 * 4 bytes in.
    return reinterpret_cast<uint32_t*>(static_cast<char*>(pixels.getPixels(buffer)) +
                                       (y - bounds.top) * pixels.getRowbytes(buffer) +
                                       (x - bounds.left) * 4);
  }

  const sdk::piSuites* mSuites = nullptr;
  const sdk::BottleRec* mBottlenecks = nullptr;
};

TEST_F(SuitesThroughTheKit, MemoryAndPixelEntriesWork) {
  EXPECT_EQ(mSuites->version, sdk::kPluginSuitesVersion);
  const sdk::piMemoryFuncs& memory = *mSuites->memoryFuncs;
  sdk::MvHandle handle = memory.newHandleClear(8);
  ASSERT_NE(handle, nullptr);
  (*handle)[7] = 42;
  // Growing may move the block, so the byte is read again through the handle, not through a
  // pointer kept from before.
  EXPECT_EQ(memory.setHandleSize(handle, 100000), sdk::kMvNoErr);
  EXPECT_EQ(memory.getHandleSize(handle), 100000);
  EXPECT_EQ((*handle)[7], 42);
  memory.disposeHandle(handle);

  const sdk::piPixelFuncs& pixels = *mSuites->pixelFuncs;
  const sdk::Rect bounds{0, 0, 3, 2};
  sdk::MvPixHandle frame = pixels.newPixels(&bounds);
  ASSERT_NE(frame, nullptr);
  // Three 4-byte pixels fill only 12 bytes; rows are padded, so stepping must use getRowbytes and
  // not the width.
  EXPECT_EQ(pixels.getRowbytes(frame), 16);
  uint32_t numerator = 0, denominator = 0;
  EXPECT_EQ(pixels.getPixelAspectRatioParts(frame, &numerator, &denominator), 0);
  EXPECT_EQ(numerator, 1u);
  EXPECT_EQ(denominator, 1u);

  *Pixel(frame, 2, 1) = 0xFF000000;
  sdk::Rect opaque{};
  EXPECT_EQ(pixels.getAlphaBounds(frame, &opaque), 1);
  EXPECT_EQ(opaque.left, 2);
  EXPECT_EQ(opaque.top, 1);

  const sdk::Rect small{2, 1, 3, 2};
  sdk::MvPixHandle big = pixels.newPixels(&bounds);
  // The 1 by 1 source covers just the opaque pixel, so stretching it must give all six target
  // pixels that colour.
  ASSERT_EQ(mBottlenecks->stretchBits(frame, &small, big, &bounds), sdk::kBNNoErr);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(*Pixel(big, x, y), 0xFF000000u);
  pixels.dispose(big);
  pixels.dispose(frame);

  EXPECT_EQ(mSuites->windowFuncs->getMainWindowHandle(), nullptr);
  mSuites->windowFuncs->redrawMainWindow();  // no window: nothing to do
}

TEST_F(SuitesThroughTheKit, TheInvertExampleFiltersThroughTheTables) {
  // RTLD_NOW makes an unresolved symbol fail here, with a dlerror text, instead of at the first
  // call.
  void* module = dlopen(INVERT_EXAMPLE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using InvertFrame = int32_t (*)(const sdk::piSuites*, const sdk::BottleRec*, sdk::MvPixHandle);
  auto invert = reinterpret_cast<InvertFrame>(dlsym(module, "InvertFrame"));
  ASSERT_NE(invert, nullptr);

  const sdk::Rect bounds{5, 5, 7, 6};
  sdk::MvPixHandle frame = mSuites->pixelFuncs->newPixels(&bounds);
  *Pixel(frame, 5, 5) = 0x80102030;
  *Pixel(frame, 6, 5) = 0xFFFFFFFF;
  EXPECT_EQ(invert(mSuites, mBottlenecks, frame), 0);
  // Each colour byte becomes 255 minus itself (0x10 to 0xEF, 0x20 to 0xDF, 0x30 to 0xCF), while
  // the top byte 0x80 stays.
  EXPECT_EQ(*Pixel(frame, 5, 5), 0x80EFDFCFu);
  EXPECT_EQ(*Pixel(frame, 6, 5), 0xFF000000u);
  EXPECT_EQ(invert(nullptr, mBottlenecks, frame), -1);
  mSuites->pixelFuncs->dispose(frame);
  dlclose(module);
}

}  // namespace
