// XKT::Module: loading by path, own exports only, closing with the last
// reference, and the loaded module's resources.
#include <gtest/gtest.h>

#include <thread>

#include "BlurProperties.h"
#include "ModuleFixtures.h"
#include "TestEnvironment.h"
#include "XKT/Module.h"

namespace {

using phtest::ModuleFixture;
using phtest::U16;

TEST(Module, RefusesWhatIsNoLoadableModule) {
  phtest::TempDir dir;
  std::vector<uint8_t> foreign = phtest::ReadBytes(ModuleFixture("Plain.mvr"));
  // Bytes 18 and 19 of an ELF header hold the machine as a 16-bit number, here little-endian, so
  // 183 and 0 turn an otherwise intact module into one for another processor.
  foreign[18] = 183;  // AArch64
  foreign[19] = 0;
  phtest::WriteBytes(dir.Path() / "foreign.mvr", foreign);
  phtest::WriteText(dir.Path() / "text.mvr", "not a module\n");
  phtest::WriteText(dir.Path() / "empty.mvr", "");
  const std::vector<uint8_t> whole = phtest::ReadBytes(ModuleFixture("Plain.mvr"));
  // 200 bytes are more than the 64-byte header of a 64-bit ELF file, so this one starts like a
  // module but lacks most of what the header refers to.
  phtest::WriteBytes(dir.Path() / "cut.mvr", {whole.begin(), whole.begin() + 200});
  std::filesystem::create_directory(dir.Path() / "folder.mvr");

  const struct {
    std::filesystem::path path;
    XKT::XKTRESULT result;
  } cases[] = {
      {dir.Path() / "missing.mvr", XKT::kModuleNotFound},
      {"", XKT::kModuleNotFound},
      // A bare name is a file in the current folder, never a search of the
      // loader's path that would find the system's C library.
      {"libc.so.6", XKT::kModuleNotFound},
      {dir.Path() / "foreign.mvr", XKT::kModuleNotLoadable},
      {dir.Path() / "text.mvr", XKT::kModuleNotLoadable},
      {dir.Path() / "empty.mvr", XKT::kModuleNotLoadable},
      {dir.Path() / "cut.mvr", XKT::kModuleNotLoadable},
      {dir.Path() / "folder.mvr", XKT::kModuleNotLoadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    XKT::ObjectPtr<XKT::Module> module;
    // With a reference that was empty from the start, the check for an emptied one would pass even
    // if a failed load left its argument alone.
    XKT::Module::Load(U16(ModuleFixture("Plain.mvr")), module);  // filled before
    std::string whyNot;
    EXPECT_EQ(XKT::Module::Load(U16(c.path), module, whyNot), c.result);
    EXPECT_FALSE(module) << "a failed load empties the reference";
    EXPECT_FALSE(whyNot.empty());
  }
}

TEST(Module, FindsOnlyWhatTheModuleItselfExports) {
  XKT::ObjectPtr<XKT::Module> module;
  ASSERT_EQ(XKT::Module::Load(U16(ModuleFixture("Plain.mvr")), module), XKT::kSuccess);
  ASSERT_TRUE(module);
  EXPECT_EQ(module->GetPath(), U16(ModuleFixture("Plain.mvr")));

  auto entry = reinterpret_cast<int32_t (*)()>(module->GetProcAddress("PlainEntry"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(), 7);
  EXPECT_NE(module->GetProcAddress("PlainAllocate"), nullptr);
  EXPECT_EQ(module->GetProcAddress("HiddenEntry"), nullptr) << "not exported";
  // A plain dlsym on the module's handle also searches the libraries the module depends on and
  // would find malloc there, so null shows that the lookup is limited to the module's own symbols.
  EXPECT_EQ(module->GetProcAddress("malloc"), nullptr) << "exported by a dependency only";
  EXPECT_EQ(module->GetProcAddress("NoSuchFunction"), nullptr);
  EXPECT_EQ(module->GetProcAddress(nullptr), nullptr);
}

TEST(Module, IsClosedWithItsLastReference) {
  const std::filesystem::path path = ModuleFixture("Plain.mvr");
  // A reference held elsewhere in the process would keep the module loaded past the last reset
  // below, so the test first makes sure that there is none.
  ASSERT_FALSE(phtest::IsLoaded(path));
  XKT::ObjectPtr<XKT::Module> first;
  ASSERT_EQ(XKT::Module::Load(U16(path), first), XKT::kSuccess);
  XKT::ObjectPtr<XKT::Module> second = first;
  // The copy still refers to the module, so this reset must not close it; the reset of the second
  // reference must.
  first.reset();
  EXPECT_TRUE(phtest::IsLoaded(path));
  second.reset();
  EXPECT_FALSE(phtest::IsLoaded(path));
}

TEST(Module, IsTheCollectionOfItsFileResources) {
  XKT::ObjectPtr<XKT::Module> module;
  ASSERT_EQ(XKT::Module::Load(U16(ModuleFixture("Blur.tzx")), module), XKT::kSuccess);

  // Several threads may ask at once; the file is read once.
  std::vector<std::thread> threads;
  // One element for each thread, sized before any thread starts, so the threads write to separate
  // places and the vector never moves its storage under them. The index is captured by value
  // because the loop goes on changing it.
  std::vector<const uint8_t*> seen(4);
  for (size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] {
      size_t size = 0;
      module->FindResource(u"PiPL", seen[t], size);
    });
  for (std::thread& thread : threads) thread.join();
  // Equal pointers show that no thread was given a copy of its own. Four nulls would be equal too,
  // so the lookup below still has to prove that the resource is found.
  for (const uint8_t* data : seen) EXPECT_EQ(data, seen[0]);

  const uint8_t* data = nullptr;
  size_t size = 0;
  ASSERT_TRUE(module->FindResource(u"PiPL", data, size));
  EXPECT_EQ(std::vector<uint8_t>(data, data + size),
            std::vector<uint8_t>(fixture::kBlurPiPL.begin(), fixture::kBlurPiPL.end()));
  module->ReleaseResource(data);
  EXPECT_FALSE(module->FindResource(u"Missing", data, size));
}

TEST(Module, TranslatedResourceFilesLoadAsModules) {
  XKT::ObjectPtr<XKT::Module> module;
  ASSERT_EQ(XKT::Module::Load(U16(ModuleFixture("Blur.tzx.german")), module), XKT::kSuccess);
  const uint8_t* data = nullptr;
  size_t size = 0;
  ASSERT_TRUE(module->FindResource(u"PiPL", data, size));
  // Only the length is compared here, against the German list and not the one in the untranslated
  // module.
  EXPECT_EQ(size, fixture::kBlurGermanPiPL.size());
}

}  // namespace
