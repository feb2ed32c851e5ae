// ML::Plugin: fields, identifiers, loading with retries, entry points, the
// PiPL read once, Init, and the order of the virtual operations.
#include <gtest/gtest.h>

#include <cstring>

#include "BlurProperties.h"
#include "ModuleFixtures.h"
#include "PlugHarbor/Plugin.h"
#include "TestEnvironment.h"
#include "kelpcore/Errors.h"

namespace {

using phtest::ModuleFixture;
using phtest::U16;

// A description that counts its LoadPiPL calls and opens Init to the tests.
class ProbePlugin : public ML::Plugin {
 public:
  // Only the path is recorded here and nothing is loaded, so the file may still be missing, which
  // the retry test relies on.
  static XKT::InterfaceRef<ProbePlugin> Make(const std::filesystem::path& path) {
    XKT::InterfaceRef<ProbePlugin> plugin(new ProbePlugin());
    plugin->SetFullPath(U16(path));
    return plugin;
  }
  int loadPiPLCalls = 0;
  using ML::PluginImpl::Init;
  // LoadPiPL is protected, so a pointer to it has to be formed inside the class. The body follows
  // further down, after the VtableIndex template it calls.
  static size_t LoadPiPLSlot();

 protected:
  // Counts the call and then leaves the work to the base class, so the tests can tell a fresh read
  // from a kept PiPL without changing what GetPiPL returns.
  XKT::InterfaceRef<ML::PiPL> LoadPiPL() override {
    ++loadPiPLCalls;
    return ML::Plugin::LoadPiPL();
  }
};

// Finds the reference count through the interface alone: Release returns what is left, which after
// the extra AddRef is the count from before the call. The caller must hold a reference, or this
// Release would be the last one.
int32_t CountOf(XKTUnknown& object) {
  object.AddRef();
  return object.Release();
}

TEST(Plugin, StartsEmpty) {
  XKT::InterfaceRef<ML::Plugin> plugin = ML::Plugin::Create();
  EXPECT_EQ(CountOf(*plugin), 1);
  EXPECT_TRUE(plugin->GetFullPath().empty());
  EXPECT_TRUE(plugin->GetTitle().empty());
  EXPECT_TRUE(plugin->GetCategory().empty());
  EXPECT_TRUE(plugin->GetMatchName().IsEmpty());
  EXPECT_EQ(plugin->GetType(), 0);
  EXPECT_EQ(plugin->GetDrawType(), 0);
  EXPECT_EQ(plugin->GetVersion(), 0);
  EXPECT_FALSE(plugin->GetModuleHandleW());
}

TEST(Plugin, AnswersItsThreeIdentifiersOnly) {
  XKT::InterfaceRef<ML::Plugin> plugin = ML::Plugin::Create();
  for (const GUID& iid : {ML::IID_IPlugin, ML::IID_PluginImpl, IID_XKTUnknown}) {
    void* out = nullptr;
    ASSERT_EQ(plugin->QueryInterface(iid, &out), XKT::kSuccess);
    // The identifiers all lead to the same IPlugin address, which is why the untyped pointer may
    // be cast back to IPlugin and released through it whichever one was asked for.
    EXPECT_EQ(out, static_cast<ML::IPlugin*>(plugin.GetRaw()));
    // A successful query adds a reference for the caller, making 2. It is released below so that
    // the next round starts from 1 again.
    EXPECT_EQ(CountOf(*plugin), 2);
    static_cast<ML::IPlugin*>(out)->Release();
  }
  const GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (const GUID& iid : {ML::IID_IPiPL, other}) {
    // Starts out non-null, so the null afterwards proves that a refused request clears the
    // caller's pointer. The count staying at 1 shows that it takes no reference either.
    void* out = plugin.GetRaw();
    EXPECT_EQ(plugin->QueryInterface(iid, &out), XKT::kNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CountOf(*plugin), 1);
  }
  XKT::InterfaceRef<ML::Plugin> self = plugin->GetSelfRef();
  EXPECT_EQ(self, plugin);
  EXPECT_EQ(CountOf(*plugin), 2);
}

TEST(Plugin, KeepsWhatTheSettersGive) {
  XKT::InterfaceRef<ML::Plugin> plugin = ML::Plugin::Create();
  plugin->SetFullPath(u"/plugins/Blur.tzx");
  plugin->SetTitle(u"Blur");
  plugin->SetType(3);
  plugin->SetDrawType(-4);
  plugin->SetMatchName(XKT::ImmutableString::CreateStatic("TZ.Blur"));
  plugin->SetCategory(u"Blur & Sharpen");
  EXPECT_EQ(plugin->GetFullPath(), u"/plugins/Blur.tzx");
  EXPECT_EQ(plugin->GetTitle(), u"Blur");
  EXPECT_EQ(plugin->GetType(), 3);
  EXPECT_EQ(plugin->GetDrawType(), -4);
  EXPECT_STREQ(plugin->GetMatchName().c_str(), "TZ.Blur");
  EXPECT_EQ(plugin->GetCategory(), u"Blur & Sharpen");
  // None of the setters supplies a version, so it stays 0 however much of the description is
  // filled in.
  EXPECT_EQ(plugin->GetVersion(), 0);
}

TEST(Plugin, LoadingIsRetriedUntilTheFileLoads) {
  phtest::TempDir dir;
  const std::filesystem::path path = dir.Path() / "Late.mvr";
  XKT::InterfaceRef<ProbePlugin> plugin = ProbePlugin::Make(path);

  // The path names no file yet. Each of these calls has to fail without the failure being
  // remembered, because the same object must succeed once the file is copied there.
  EXPECT_FALSE(plugin->Load());
  EXPECT_EQ(plugin->GetEntryPoint(u"PlainEntry"), nullptr);
  EXPECT_FALSE(plugin->GetResModule());
  EXPECT_FALSE(plugin->GetPiPL());
  EXPECT_FALSE(plugin->GetPiPL());
  EXPECT_EQ(plugin->loadPiPLCalls, 2) << "nothing read, so nothing kept";

  phtest::CopyFixture("Plain.mvr", path);
  ML::PluginEntryPoint entry = plugin->GetEntryPoint(u"PlainEntry");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(), 7);
}

TEST(Plugin, EntryPointsComeFromTheOneLoadedModule) {
  XKT::InterfaceRef<ML::Plugin> plugin = ML::Plugin::Create();
  plugin->SetFullPath(U16(ModuleFixture("Plain.mvr")));
  // Asking for an entry point loads the module on demand, with no call to Load before it. An
  // unknown name gives null but does not undo that load.
  EXPECT_EQ(plugin->GetEntryPoint(u"NoSuchEntry"), nullptr);
  XKT::ObjectPtr<XKT::Module> loaded = plugin->GetModuleHandleW();
  ASSERT_TRUE(loaded) << "a missing export leaves the module loaded";
  EXPECT_EQ(plugin->GetEntryPoint(u"malloc"), nullptr) << "not the module's own export";

  plugin->Free();
  plugin->ReleaseResModule();
  EXPECT_NE(plugin->GetEntryPoint(u"PlainEntry"), nullptr);
  // The reference in "loaded" keeps the first module object alive, so an equal handle means the
  // same object and not a new one that happens to reuse its address.
  EXPECT_EQ(plugin->GetModuleHandleW(), loaded) << "Free does not unload";
  EXPECT_EQ(plugin->Load(), loaded);
  EXPECT_EQ(plugin->GetResModule(), loaded) << "the module is its own resource module";
}

TEST(Plugin, ReadsThePiPLOnceAndKeepsIt) {
  // Pins the language and the code page, so the texts compared below do not depend on the settings
  // of the machine that runs the test.
  phtest::ScopedLanguage english("en_US");
  XKT::InterfaceRef<ProbePlugin> plugin = ProbePlugin::Make(ModuleFixture("Blur.tzx"));
  XKT::InterfaceRef<ML::IPiPL> first = plugin->GetPiPL();
  XKT::InterfaceRef<ML::IPiPL> second = plugin->GetPiPL();
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(plugin->loadPiPLCalls, 1);
  EXPECT_EQ(first->GetName(), u"Blur");
  EXPECT_STREQ(first->GetMatchName().c_str(), "TZ.Blur");
  EXPECT_EQ(first->GetVersion(), 0x00020001);
  EXPECT_EQ(plugin->GetVersion(), 0) << "whatever the PiPL says";
  EXPECT_TRUE(plugin->GetModuleHandleW()) << "ML::Plugin reads from its own module";
}

TEST(Plugin, KeepsTheEmptyPiPLOfAModuleWithoutOne) {
  XKT::InterfaceRef<ProbePlugin> plugin = ProbePlugin::Make(ModuleFixture("Plain.mvr"));
  // A module that loads but has no PiPL gives an empty object instead of null, and that answer is
  // kept like a full one. Only a file that cannot be loaded gives null and is tried again at the
  // next call.
  XKT::InterfaceRef<ML::IPiPL> pipl = plugin->GetPiPL();
  ASSERT_TRUE(pipl);
  EXPECT_TRUE(pipl->IsEmpty());
  EXPECT_EQ(plugin->GetPiPL(), pipl);
  EXPECT_EQ(plugin->loadPiPLCalls, 1);
}

TEST(Plugin, UnloadsItsModuleWhenDestroyed) {
  const std::filesystem::path path = ModuleFixture("Plain.mvr");
  XKT::InterfaceRef<ML::Plugin> plugin = ML::Plugin::Create();
  plugin->SetFullPath(U16(path));
  // The reference that Load returns is a temporary and gone after this line, so the plugin holds
  // the only one and destroying it must unload the file.
  ASSERT_TRUE(plugin->Load());
  EXPECT_TRUE(phtest::IsLoaded(path));
  plugin.Reset();
  EXPECT_FALSE(phtest::IsLoaded(path));
}

TEST(Plugin, InitCopiesTheDescriptionButNotItsState) {
  XKT::InterfaceRef<ML::Plugin> source = ML::Plugin::Create();
  source->SetFullPath(U16(ModuleFixture("Plain.mvr")));
  source->SetTitle(u"Plain");
  source->SetType(5);
  source->SetDrawType(6);
  source->SetMatchName(XKT::ImmutableString::CreateStatic("Plain"));
  source->SetCategory(u"Tools");
  // Gives the source a loaded module and a PiPL of its own. From a source without them, the checks
  // that Init leaves both behind would prove nothing.
  ASSERT_TRUE(source->Load());
  ASSERT_TRUE(source->GetPiPL());

  XKT::InterfaceRef<ProbePlugin> copy = ProbePlugin::Make("");
  // Init is handed a second reference to the source. The count of 1 checked below shows that the
  // copy keeps no link to the description it was filled from.
  copy->Init(XKT::InterfaceRef<ML::IPlugin>(source));
  EXPECT_EQ(copy->GetFullPath(), source->GetFullPath());
  EXPECT_EQ(copy->GetTitle(), u"Plain");
  EXPECT_EQ(copy->GetType(), 5);
  EXPECT_EQ(copy->GetDrawType(), 6);
  EXPECT_EQ(copy->GetMatchName(), source->GetMatchName());
  EXPECT_EQ(copy->GetCategory(), u"Tools");
  EXPECT_FALSE(copy->GetModuleHandleW());
  EXPECT_EQ(CountOf(*source), 1) << "the reference passed in is released";
  // The source has read its PiPL already, so a count of 1 on the copy means that it had to read
  // again for itself.
  copy->GetPiPL();
  EXPECT_EQ(copy->loadPiPLCalls, 1) << "the PiPL is not copied";
}

// Records the latest contract failure. The hook is a plain function pointer that carries no
// object, so what it receives has to go into static members.
struct ContractReport {
  static inline std::string condition, file;
  static bool Hook(const char* c, const char* f, int) {
    condition = c;
    file = f;
    return false;
  }
};

TEST(Plugin, InitWithoutAnotherDescriptionFailsItsContract) {
  XKT::InterfaceRef<ProbePlugin> plugin = ProbePlugin::Make("/kept.mvr");
  plugin->SetTitle(u"kept");
  // The hook stays installed until it is replaced, so it is taken out again before the checks.
  // EXPECT_THROW catches the exception, which lets the line that removes it run.
  kelpcore::debug::SetContractDialogHook(&ContractReport::Hook);
  EXPECT_THROW(plugin->Init({}), XKT::Exception);
  kelpcore::debug::SetContractDialogHook(nullptr);
  EXPECT_EQ(ContractReport::condition, "inOther != NULL");
  EXPECT_EQ(ContractReport::file, "Plugin");
  // The contract is checked before anything is copied, so a refused Init leaves the description as
  // it was.
  EXPECT_EQ(plugin->GetFullPath(), u"/kept.mvr");
  EXPECT_EQ(plugin->GetTitle(), u"kept");
}

// The design numbers slots counting the destructor once; this ABI gives it
// two vtable entries, so every slot after it sits one further on.
template <class MemberFunction>
size_t VtableIndex(MemberFunction function) {
  // In the Itanium C++ ABI, as used on x86-64, a pointer to a member function is this pair. For a
  // virtual function the first word is 1 plus the byte offset of its vtable entry; for any other
  // it is the code address, so the result has a meaning for virtual functions only.
  struct {
    uintptr_t pointer;
    ptrdiff_t adjustment;
  } representation;
  static_assert(sizeof(function) == sizeof(representation));
  // The language has no cast from a member function pointer to an integer, so the bytes are
  // copied; the assertion above guarantees that the sizes agree.
  std::memcpy(&representation, &function, sizeof(representation));
  // With 8-byte pointers the second entry is stored as 9, and (9 - 1) / 8 gives index 1.
  return (representation.pointer - 1) / sizeof(void*);
}

size_t ProbePlugin::LoadPiPLSlot() { return VtableIndex(&ProbePlugin::LoadPiPL); }

TEST(Plugin, VirtualOperationsKeepTheirSlots) {
  // AddRef and Release come before the destructor and keep their numbers 0 and 1. The destructor
  // takes entries 2 and 3, so QueryInterface, number 3 in the design, is found at 4, and the later
  // ones shift by the same one.
  const size_t kAfterDestructor = 1;
  const std::pair<size_t, size_t> slots[] = {
      {VtableIndex(&ML::IPlugin::AddRef), 0},
      {VtableIndex(&ML::IPlugin::Release), 1},
      {VtableIndex(&ML::IPlugin::QueryInterface), 3 + kAfterDestructor},
      {VtableIndex(&ML::IPlugin::Load), 4 + kAfterDestructor},
      {VtableIndex(&ML::IPlugin::Free), 5 + kAfterDestructor},
      {VtableIndex(&ML::IPlugin::GetFullPath), 6 + kAfterDestructor},
      {VtableIndex(&ML::IPlugin::GetTitle), 7 + kAfterDestructor},
      {VtableIndex(&ML::IPlugin::GetType), 8 + kAfterDestructor},
      {VtableIndex(&ML::IPlugin::GetDrawType), 9 + kAfterDestructor},
      {VtableIndex(&ML::IPlugin::GetVersion), 10 + kAfterDestructor},
      {VtableIndex(&ML::IPlugin::GetMatchName), 11 + kAfterDestructor},
      {VtableIndex(&ML::IPlugin::GetCategory), 12 + kAfterDestructor},
      {VtableIndex(&ML::IPlugin::GetEntryPoint), 13 + kAfterDestructor},
      {VtableIndex(&ML::IPlugin::GetPiPL), 14 + kAfterDestructor},
      {VtableIndex(&ML::PluginImpl::GetResModule), 15 + kAfterDestructor},
      {VtableIndex(&ML::PluginImpl::ReleaseResModule), 16 + kAfterDestructor},
      {ProbePlugin::LoadPiPLSlot(), 17 + kAfterDestructor},
      {VtableIndex(&ML::Plugin::GetSelfRef), 18 + kAfterDestructor},
      {VtableIndex(&ML::TZPlugin::GetSelfRef), 18 + kAfterDestructor},
  };
  // The entry number is printed because a function added or moved in the middle shifts all those
  // after it; the first entry that fails shows where the order changed.
  for (size_t i = 0; i < std::size(slots); ++i)
    EXPECT_EQ(slots[i].first, slots[i].second) << "entry " << i;
}

}  // namespace
