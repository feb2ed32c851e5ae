// The COM module factory and COM modules with real self-registering
// fixture modules and a sandboxed plug-in cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LifecycleSteps.h"
#include "PlugHarbor/PluginModuleFactory.h"
#include "PlugHarbor/SDKErrors.h"
#include "PluginLoaderRegistry.h"
#include "Posix/ComModule.h"
#include "Posix/ComModuleFactory.h"
#include "TestEnvironment.h"
#include "kelpcore/Debug.h"
#include "kelpcore/Text.h"

namespace factorytest {
namespace {

namespace fs = std::filesystem;
using kelpcore::utility::UTF16to8;
using kelpcore::utility::UTF8to16;
using PluginRef = XKT::InterfaceRef<ML::Plugin>;
using ModuleRef = XKT::InterfaceRef<ML::IPluginModule>;

std::string Fixture(const std::string& name) { return phtest::FixtureDir() + "/" + name + ".so"; }
const std::string kCounting = "factories_counting_com";
const std::string kFaulting = "factories_faulting_com";
const std::string kNoRegister = "factories_no_register";

PluginRef MakePlugin(const std::string& path, const UTF16String& title = u"Counting COM") {
  PluginRef plugin = ML::Plugin::Create();
  plugin->SetFullPath(UTF8to16(path));
  plugin->SetTitle(title);
  return plugin;
}

// How often this plug-in's loaded copy of the counting fixture ran its
// entry (loads the module when it is not loaded yet).
int32_t RegisterCalls(ML::Plugin& plugin) {
  using Counter = int32_t (*)();
  // A failed lookup gives -1, which matches no expected count, so a missing export cannot pass for
  // an entry that ran zero times. Since the lookup may load the module, a test that wants IsLoaded
  // to be false must check that before it calls this.
  auto counter = reinterpret_cast<Counter>(plugin.GetEntryPoint(u"RegisterServerCallCount"));
  return counter ? counter() : -1;
}

bool IsLoaded(const ML::Plugin& plugin) { return plugin.GetModuleHandleW() != nullptr; }

// The read is checked with EXPECT because ASSERT needs a function that returns void. A failed read
// is therefore recorded and the calling test goes on to its own comparison.
UTF16String StoredPath(const XKT::RegistryKey& key) {
  UTF16String path;
  EXPECT_EQ(key.GetStringValue(u"ComFullPath", path), 0);
  return path;
}

// Only a to z change, for example u'b' to 'b' - 'a' + 'A' = 'B'. Every other code unit passes
// through, so the result differs from the input in ASCII letter case alone.
UTF16String Upper(UTF16String text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; });
  return text;
}

// Each test has its own registry, a "Com Module" key below a file key, an
// empty SDK event buffer, and a silent crash dialog.
class ComModuleTest : public ::testing::Test {
 protected:
  // The sandbox settings come first so that the key is created in this test's own registry and not
  // in one shared with other tests.
  void SetUp() override {
    phtest::UseSandboxSettings(mDir);
    ASSERT_GE(mKey.Create(XKT::kRegistryRoot_User, u"Cache\\Blur.dll\\Com Module"), 0);
    ML::SDKErrors::ClearEventBuffer(false);
    // The hook answers 1 in place of the dialog, so a faulting entry does not wait for a user.
    // TearDown removes it again, or later tests would inherit it.
    kelpcore::debug::SetAssertDialogHook([](const char*, const char*) { return 1; });
  }
  void TearDown() override { kelpcore::debug::SetAssertDialogHook(nullptr); }

  // A copy of a fixture at mDir/<folder>/Blur.dll.
  std::string CopyFixture(const std::string& fixture, const std::string& folder) {
    // The file is called Blur.dll whichever fixture it came from, so only the folder tells two
    // copies apart. The folder has to exist before the copy, because copy_file creates no parents,
    // and overwriting lets a repeated call succeed where it would otherwise throw.
    const fs::path target = mDir.Path() / folder / "Blur.dll";
    fs::create_directories(target.parent_path());
    fs::copy_file(Fixture(fixture), target, fs::copy_options::overwrite_existing);
    return target.string();
  }

  ModuleRef Recognize(const PluginRef& plugin, int32_t index, int32_t& status) {
    // The caller's starting value is replaced, so a call that never writes the status leaves -7
    // behind and cannot match the expected status by accident.
    status = -7;
    return mFactory->RecognizePlugin(plugin, index, &status);
  }

  // Members are destroyed in reverse order, so the factory reference and the key are gone before
  // the directory object is.
  phtest::TempDir mDir;
  XKT::RegistryKey mKey;
  XKT::InterfaceRef<ML::ComModuleFactory> mFactory = ML::ComModuleFactory::Create();
};

// Asks for one interface and checks that the out pointer is null exactly when the call fails. It
// starts at the non-null value 1, so a refusal that forgets to clear it is noticed. A successful
// answer carries a reference, which is released here so that the caller's count check comes out
// even.
XKT::XKTRESULT Query(XKTUnknown& object, const GUID& iid) {
  void* answer = reinterpret_cast<void*>(1);
  const XKT::XKTRESULT result = object.QueryInterface(iid, &answer);
  EXPECT_EQ(answer == nullptr, result != 0);
  if (answer) static_cast<XKTUnknown*>(answer)->Release();
  return result;
}

TEST_F(ComModuleTest, QueryInterfaceAnswersOwnIdentifiersOnly) {
  const auto module = ML::ComModule::Create({});
  struct Case {
    XKTUnknown* object;
    GUID iid;
    XKT::XKTRESULT expected;
  };
  // Each class answers its interface, its own class identifier and the base interface, and refuses
  // the identifiers of the other class. Answering the class identifier lets a caller find out
  // which concrete class stands behind an interface pointer.
  const Case cases[] = {
      {mFactory.GetRaw(), ML::IID_IPluginModuleFactory, 0},
      {mFactory.GetRaw(), ML::CLSID_ComModuleFactory, 0},
      {mFactory.GetRaw(), IID_XKTUnknown, 0},
      {mFactory.GetRaw(), ML::IID_IPluginModule, XKT::kNoInterface},
      {mFactory.GetRaw(), ML::CLSID_ComModule, XKT::kNoInterface},
      {module.GetRaw(), ML::IID_IPluginModule, 0},
      {module.GetRaw(), ML::CLSID_ComModule, 0},
      {module.GetRaw(), IID_XKTUnknown, 0},
      {module.GetRaw(), ML::IID_IPluginModuleFactory, XKT::kNoInterface},
      {module.GetRaw(), ML::IID_IPlugin, XKT::kNoInterface},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(UTF16to8(kelpcore::utility::Guid(c.iid).AsString()));
    EXPECT_EQ(Query(*c.object, c.iid), c.expected);
  }
  // Every answered reference was given back.
  EXPECT_EQ(mFactory->AddRef(), 2);
  // AddRef returns the new count: the one reference held by the fixture plus this one makes 2, and
  // each leaked answer would add one more. The extra reference must be given back, or the object
  // would outlive its owner.
  mFactory->Release();
  EXPECT_EQ(module->AddRef(), 2);
  module->Release();
}

TEST_F(ComModuleTest, RecognizesASelfRegisteringModuleRunningItsEntryOncePerCall) {
  const PluginRef plugin = MakePlugin(Fixture(kCounting));
  int32_t calls = 0;
  // One plug-in serves all three indexes, so the counter in its loaded module adds up: 1 after
  // index 0, 2 after index 1 and 3 after index 5.
  for (const int32_t index : {0, 1, 5}) {
    SCOPED_TRACE(index);
    int32_t status = 0;
    const ModuleRef module = Recognize(plugin, index, status);
    EXPECT_EQ(status, ML::kRecognizeStatus_Recognized) << "never 1, whatever the index";
    ASSERT_TRUE(module);
    EXPECT_EQ(module->GetModuleName(), u"Com Module");
    // Comparing raw pointers shows that the module refers to this very plug-in object and not to
    // an equal one. The downcast relies on the COM factory creating ComModule objects.
    EXPECT_EQ(static_cast<ML::ComModule*>(module.GetRaw())->GetPlugin().GetRaw(), plugin.GetRaw());
    EXPECT_EQ(RegisterCalls(*plugin), ++calls);
  }
}

TEST_F(ComModuleTest, ModulesWithoutTheEntryOrThatCannotLoadAreNotRecognized) {
  const fs::path text = mDir.Path() / "Text.dll";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the factory tries to load it. The file thus exists but is no library, unlike
  // Missing.dll, which is not there at all.
  std::ofstream(text) << "not a shared object";
  for (const std::string& path :
       {Fixture(kNoRegister), (mDir.Path() / "Missing.dll").string(), text.string()}) {
    SCOPED_TRACE(path);
    int32_t status = 0;
    EXPECT_FALSE(Recognize(MakePlugin(path), 0, status));
    EXPECT_EQ(status, ML::kRecognizeStatus_NotRecognized);
  }
}

TEST_F(ComModuleTest, CreatedModuleHoldsThePluginAndRunsNothing) {
  const PluginRef plugin = MakePlugin(Fixture(kCounting));
  ModuleRef module = mFactory->CreatePluginModule(plugin);
  ASSERT_TRUE(module);
  EXPECT_FALSE(IsLoaded(*plugin));
  EXPECT_EQ(plugin->AddRef(), 3) << "the test's reference, the module's and this one";
  plugin->Release();
  // Dropping the module must give back its reference to the plug-in. The test's own reference and
  // the new one from AddRef then make 2 instead of 3.
  module.Reset();
  EXPECT_EQ(plugin->AddRef(), 2);
  plugin->Release();
}

TEST_F(ComModuleTest, NewFileRunsTheEntryWhenRecognizedAndAgainWhenSaved) {
  const std::string path = CopyFixture(kCounting, "new");
  const PluginRef plugin = MakePlugin(path);
  int32_t status = 0;
  const ModuleRef module = Recognize(plugin, 0, status);
  ASSERT_TRUE(module);

  bool complete = false;
  // Recognition has already run the entry once and saving runs it again, which explains the count
  // of 2 below. Saving also stores the plug-in's path, the value that a later load compares with.
  EXPECT_EQ(module->SaveToRegistry(mKey, &complete), 0);
  EXPECT_TRUE(complete);
  EXPECT_EQ(RegisterCalls(*plugin), 2);
  EXPECT_EQ(StoredPath(mKey), UTF8to16(path));
}

TEST_F(ComModuleTest, RestoredModuleAtItsStoredPathInAnyLetterCaseRunsNothing) {
  const std::string path = CopyFixture(kCounting, "same");
  for (const UTF16String& stored : {UTF8to16(path), Upper(UTF8to16(path))}) {
    SCOPED_TRACE(UTF16to8(stored));
    ASSERT_EQ(mKey.SetStringValue(u"ComFullPath", stored), 0);
    // A new plug-in object in each round keeps the IsLoaded check independent of the round before.
    const PluginRef plugin = MakePlugin(path);
    const ModuleRef module = mFactory->CreatePluginModule(plugin);

    EXPECT_EQ(module->LoadFromRegistry(mKey), 0);
    EXPECT_FALSE(IsLoaded(*plugin)) << "the module file was not even opened";
    // A match leaves the stored text alone: in the second round it is still the upper-case form
    // and not the plug-in's own spelling.
    EXPECT_EQ(StoredPath(mKey), stored);
  }
}

TEST_F(ComModuleTest, MovedFileRunsTheEntryOnceAndStoresTheNewPath) {
  const std::string path = CopyFixture(kCounting, "moved");
  // The two paths differ only in the folder, "old" against "moved", and nothing exists at the old
  // one. That difference alone makes the load run the entry and replace the stored path.
  ASSERT_EQ(mKey.SetStringValue(u"ComFullPath", UTF8to16((mDir.Path() / "old/Blur.dll").string())),
            0);
  const PluginRef plugin = MakePlugin(path);

  EXPECT_EQ(mFactory->CreatePluginModule(plugin)->LoadFromRegistry(mKey), 0);
  EXPECT_EQ(RegisterCalls(*plugin), 1);
  EXPECT_EQ(StoredPath(mKey), UTF8to16(path));
}

TEST_F(ComModuleTest, StoredPathInAnotherCaseMatchesOnlyCodePointForCodePoint) {
  // The literal is split because a hex escape takes every hex digit that follows, so "\x9F" and
  // "e" written together would be read as one escape. The bytes C3 9F are the UTF-8 form of
  // U+00DF, the small sharp s.
  const std::string path = CopyFixture(kCounting, "Stra\xC3\x9F" "e");
  // The comparison has to pair single code points: U+1E9E and U+00DF are one each and match. A
  // full case folding would turn both into "ss" and so accept the STRASSE folder as well.
  const UTF16String folder = UTF8to16(mDir.Slash());

  // Capital sharp s is the same letter in another case: the same path.
  ASSERT_EQ(mKey.SetStringValue(u"ComFullPath", folder + u"STRA\u1E9EE/BLUR.DLL"), 0);
  const PluginRef same = MakePlugin(path);
  EXPECT_EQ(mFactory->CreatePluginModule(same)->LoadFromRegistry(mKey), 0);
  EXPECT_FALSE(IsLoaded(*same)) << "the module file was not even opened";

  // "SS" is two letters, so another folder: the server moved and registers.
  ASSERT_EQ(mKey.SetStringValue(u"ComFullPath", folder + u"STRASSE/Blur.dll"), 0);
  // The first load opened nothing, so the counter starts at zero here and the 1 expected below is
  // this load's own run.
  const PluginRef moved = MakePlugin(path);
  EXPECT_EQ(mFactory->CreatePluginModule(moved)->LoadFromRegistry(mKey), 0);
  EXPECT_EQ(RegisterCalls(*moved), 1);
  EXPECT_EQ(StoredPath(mKey), UTF8to16(path));
}

TEST_F(ComModuleTest, MovedFileWithoutTheEntryIsAcceptedAsItIs) {
  const UTF16String oldPath = UTF8to16((mDir.Path() / "old/Blur.dll").string());
  ASSERT_EQ(mKey.SetStringValue(u"ComFullPath", oldPath), 0);
  const PluginRef plugin = MakePlugin(CopyFixture(kNoRegister, "moved"));

  // The missing entry is not an error, so the load returns 0. The old path stays in the key, which
  // means that the mismatch is still there for the next load.
  EXPECT_EQ(mFactory->CreatePluginModule(plugin)->LoadFromRegistry(mKey), 0);
  EXPECT_EQ(StoredPath(mKey), oldPath);
}

TEST_F(ComModuleTest, RegistryFailuresAreReturnedBeforeAnythingRuns) {
  const PluginRef plugin = MakePlugin(Fixture(kCounting));
  // Both failures use this one module and plug-in, so the single IsLoaded check at the end covers
  // the load and the save.
  const ModuleRef module = mFactory->CreatePluginModule(plugin);

  // No "ComFullPath" to read.
  EXPECT_EQ(module->LoadFromRegistry(mKey), XKT::kRegistry_ValueNotFound);
  // A key that cannot be written.
  XKT::RegistryKey readOnly;
  ASSERT_EQ(readOnly.Open(XKT::kRegistryRoot_User, u"Cache\\Blur.dll\\Com Module",
                          XKT::RegistryAccess::kRead),
            0);
  bool complete = false;
  // The refused write ends the save before the entry runs, so the complete flag keeps its false
  // value and the module file stays unopened.
  EXPECT_EQ(module->SaveToRegistry(readOnly, &complete), XKT::kRegistry_AccessDenied);
  EXPECT_FALSE(complete);
  EXPECT_FALSE(IsLoaded(*plugin));
}

// Creating a module only keeps the reference, so an empty one goes unnoticed until a method needs
// the plug-in. Recognition needs it straight away and throws at once.
TEST_F(ComModuleTest, EmptyPluginThrowsWhereItIsUsed) {
  int32_t status = 0;
  EXPECT_THROW(Recognize({}, 0, status), XKT::NullInterfaceException);

  const ModuleRef module = mFactory->CreatePluginModule({});
  ASSERT_TRUE(module);
  bool complete = false;
  EXPECT_THROW(module->SaveToRegistry(mKey, &complete), XKT::NullInterfaceException);
  EXPECT_FALSE(complete);
  // The stored path is read first: without one the read's failure is the
  // answer.
  EXPECT_EQ(module->LoadFromRegistry(mKey), XKT::kRegistry_ValueNotFound);
  // With a stored path present the load gets past the read and then needs the plug-in to compare
  // with, which is where the empty reference throws.
  ASSERT_EQ(mKey.SetStringValue(u"ComFullPath", u"/elsewhere/Blur.dll"), 0);
  EXPECT_THROW(module->LoadFromRegistry(mKey), XKT::NullInterfaceException);
}

TEST_F(ComModuleTest, FaultingEntryIsReportedAndTheModuleStillRecognizedAndSaved) {
  const std::string path = Fixture(kFaulting);
  const PluginRef plugin = MakePlugin(path, u"Faulty COM");
  int32_t status = 0;
  const ModuleRef module = Recognize(plugin, 0, status);
  // Having the entry decides recognition, not whether its run succeeds. The fault is caught and
  // reported, and the caller still gets a module.
  EXPECT_EQ(status, ML::kRecognizeStatus_Recognized);
  ASSERT_TRUE(module);

  bool complete = false;
  EXPECT_EQ(module->SaveToRegistry(mKey, &complete), 0);
  EXPECT_TRUE(complete);
  EXPECT_EQ(StoredPath(mKey), UTF8to16(path));

  // SetUp emptied the buffer, so the two events belong to this test: one from recognition and one
  // from saving. The title given to MakePlugin appears in their text.
  std::vector<ML::SDKErrors::Event> events;
  ML::SDKErrors::GetEventBuffer(events);
  ASSERT_EQ(events.size(), 2u) << "one report per run of the entry";
  for (const auto& event : events) {
    EXPECT_EQ(event.priority, ML::SDKErrors::kPriorityError);
    EXPECT_EQ(event.text, u"A low-level exception occurred in: Faulty COM (ComModule)");
  }
}

// What the load driver does with the registry and a COM plug-in: probe and
// cache a new file, then restore it on the next start without running it.
TEST_F(ComModuleTest, RegisteredComFactoryRecognizesCachesAndRestoresAPlugin) {
  // Shutting down first removes whatever earlier tests registered, so the probe below meets only
  // the COM factory and its result of 1 is certain to come from there.
  ML::ShutdownPluginLoaderRegistry();
  ML::InitializePluginLoaderRegistry();
  const std::string path = CopyFixture(kCounting, "driver");
  XKT::RegistryKey fileKey;
  ASSERT_GE(fileKey.Create(XKT::kRegistryRoot_User, u"Cache\\Driver.dll"), 0);

  const PluginRef found = MakePlugin(path);
  const int32_t recognized = ML::ProbePluginModuleFactories(
      found, [&](const kelpcore::utility::Guid& guid, ML::IPluginModuleFactory& factory,
                 ModuleRef module) {
        // A failed ASSERT in this callback leaves only the callback, not the test. The reads after
        // the probe then find the value missing and stop the test.
        XKT::RegistryKey moduleKey;
        ASSERT_GE(moduleKey.Create(fileKey, module->GetModuleName()), 0);
        bool complete = false;
        ASSERT_GE(module->SaveToRegistry(moduleKey, &complete), 0);
        // The factory's identifier is stored beside the module's own data, because the restore
        // below has nothing else that tells it which factory to ask.
        ASSERT_EQ(moduleKey.SetStringValue(u"Plugin Factory Guid", guid.AsString()), 0);
        factory.AddPluginModule(module);
      });
  EXPECT_EQ(recognized, 1);
  EXPECT_EQ(RegisterCalls(*found), 2);

  XKT::RegistryKey moduleKey;
  ASSERT_EQ(moduleKey.Open(fileKey, u"Com Module"), 0);
  UTF16String guidText;
  ASSERT_EQ(moduleKey.GetStringValue(u"Plugin Factory Guid", guidText), 0);
  EXPECT_EQ(guidText, u"{3234144E-DAA1-4641-A208-5B906F36DEA4}");

  // A second plug-in object plays the next start. IsLoaded looks at the handle of this object, so
  // the library already loaded for the first one does not affect the check.
  const PluginRef restored = MakePlugin(path);
  const auto factory = ML::FindPluginModuleFactory(*kelpcore::utility::Guid::FromString(guidText));
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->CreatePluginModule(restored)->LoadFromRegistry(moduleKey), 0);
  EXPECT_FALSE(IsLoaded(*restored));
  ML::ShutdownPluginLoaderRegistry();
}

}  // namespace
}  // namespace factorytest
