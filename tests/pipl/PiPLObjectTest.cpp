#include <gtest/gtest.h>

#include <thread>

#include "PiPLCreate.h"
#include "PiPLTestSupport.h"
#include "kelpcore/UTF16OutputStream.h"

namespace {

using piplbuild::PiPLBuilder;
using pipltest::MemoryResources;
using pipltest::PiPLTest;
using namespace ML;

class PiPLObject : public PiPLTest {};

TEST_F(PiPLObject, IdentifiersAndReferenceCounts) {
  PiPL* raw = new PiPL();
  EXPECT_EQ(raw->AddRef(), 1);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(raw->QueryInterface(IID_IPiPL, &out), XKT::kSuccess);
  EXPECT_EQ(out, static_cast<IPiPL*>(raw));
  EXPECT_EQ(raw->QueryInterface(IID_XKTUnknown, &out), XKT::kSuccess);
  EXPECT_EQ(raw->AddRef(), 4);
  EXPECT_EQ(raw->Release(), 3);

  const GUID other = {0x64AC1DCE, 0x3D69, 0x4870, {0x98, 0x7A, 0xE7, 0xD6, 0x65, 0x87, 0x4D, 0xD1}};
  EXPECT_EQ(raw->QueryInterface(other, &out), XKT::kNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(raw->QueryInterface(IID_IPiPL, nullptr), XKT::kNoInterface);
  {
    XKT::InterfaceRef<PiPL> self = raw->GetSelfRef();
    EXPECT_EQ(self.GetRaw(), raw);
    EXPECT_EQ(raw->AddRef(), 5);
    raw->Release();
  }
  EXPECT_EQ(raw->Release(), 2);
  EXPECT_EQ(raw->Release(), 1);
  EXPECT_EQ(raw->Release(), 0);  // destroyed; the sanitizers catch a leak or a double free
}

TEST_F(PiPLObject, CreatedPiPLsHoldOneReference) {
  XKT::InterfaceRef<PiPL> empty = CreateEmptyPiPL();
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_EQ(empty->AddRef(), 2);
  empty->Release();

  XKT::InterfaceRef<IPiPL> made = PiPL::Create(PiPLBuilder().Chars());
  EXPECT_EQ(made->AddRef(), 2);
  made->Release();
}

TEST_F(PiPLObject, RawProperties) {
  const auto pipl = Make(PiPLBuilder()
                             .Property(0x58595A57, {1, 2, 3, 4, 5})
                             .Property(0x58595A57, {7}, 1)
                             .Property(0x45454545, {}));
  std::vector<char> out{'x'};
  EXPECT_EQ(pipl->GetPropertySize(0x58595A57), 5);
  EXPECT_EQ(pipl->GetProperty(0x58595A57, out), 0);
  EXPECT_EQ(out, (std::vector<char>{1, 2, 3, 4, 5}));
  EXPECT_EQ(pipl->GetPropertySize(0x45454545), 0);
  EXPECT_EQ(pipl->GetProperty(0x45454545, out), 0);
  EXPECT_TRUE(out.empty());

  out = {'x'};
  EXPECT_EQ(pipl->GetPropertySize(0x11111111), -1);
  EXPECT_EQ(pipl->GetProperty(0x11111111, out), -1);
  EXPECT_TRUE(out.empty());
}

TEST_F(PiPLObject, IsEmptyOnlyWithoutBytes) {
  EXPECT_TRUE(PiPL().IsEmpty());
  // Any non-empty vector counts, even one too short to be a list.
  EXPECT_FALSE(PiPL::Create({'x'})->IsEmpty());
}

TEST_F(PiPLObject, LoadFromResourceSkipsTheTwoLeadingBytes) {
  const PiPLBuilder builder = PiPLBuilder().Pascal(kPiPLKey_Name, "Glow").Property(0x51515151, {3});
  MemoryResources resources;
  resources.Add(u"PiPL", builder.Resource());
  XKT::InterfaceRef<PiPL> pipl = CreateEmptyPiPL();
  pipl->LoadFromResource(resources);
  EXPECT_EQ(resources.Outstanding(), 0);
  EXPECT_EQ(pipl->GetName(), u"Glow");
  EXPECT_EQ(pipl->GetCategory(), u"3rd Party");

  // The bytes held are exactly the list: compare through the registry-free
  // route of a fresh Create.
  std::vector<char> raw;
  EXPECT_EQ(pipl->GetProperty(0x51515151, raw), 0);
  EXPECT_EQ(raw, std::vector<char>{3});
}

TEST_F(PiPLObject, ResourceWithoutAList) {
  struct Case {
    const char* what;
    bool present;
    std::vector<uint8_t> bytes;
    bool empty;
    std::u16string category;
  } const cases[] = {
      {"no resource", false, {}, true, u""},
      {"empty resource", true, {}, true, u""},
      {"one byte", true, {1}, true, u""},
      // Two bytes hold an empty list: parsed, so the default category is set.
      {"two bytes", true, {1, 0}, true, u"3rd Party"},
      {"other resource type only", false, {1, 0, 0, 0}, true, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryResources resources;
    resources.Add(c.present ? u"PiPL" : u"PiPX", c.bytes);
    PiPL pipl;
    pipl.LoadFromResource(resources);
    EXPECT_EQ(resources.Outstanding(), 0);
    EXPECT_EQ(pipl.IsEmpty(), c.empty);
    EXPECT_EQ(pipl.GetCategory(), c.category);
  }
}

// A PiPL that receives a new list keeps each value the new list lacks, even
// though the bytes it was read from are gone (the sanitizers check that).
TEST_F(PiPLObject, NewListKeepsTheValuesItLacks) {
  MemoryResources first;
  first.Add(u"PiPL", PiPLBuilder()
                         .Integer(kPiPLKey_Kind, kPiPLKind_Effect)
                         .Pascal(kPiPLKey_Name, "Glow Name")
                         .Pascal(kPiPLKey_MatchName, "Glow")
                         .Pascal(kPiPLKey_Category, "Stylize")
                         .CString(kPiPLKey_EntryPoint, "GlowMain")
                         .Resource());
  MemoryResources second;
  second.Add(u"PiPL", PiPLBuilder().Integer(kPiPLKey_Version, 5).Resource());
  XKT::InterfaceRef<PiPL> pipl = CreateEmptyPiPL();
  pipl->LoadFromResource(first);
  pipl->LoadFromResource(second);
  EXPECT_EQ(pipl->GetName(), u"Glow Name");
  EXPECT_EQ(pipl->GetEntryPointName(), u"GlowMain");
  EXPECT_EQ(pipl->GetVersion(), 5);
  // A list without a category always gets the default.
  EXPECT_EQ(pipl->GetCategory(), u"3rd Party");

  // A new name replaces the old one, whatever form either has.
  UseCodePage("windows-1252");
  MemoryResources third;
  third.Add(u"PiPL", PiPLBuilder().Pascal(kPiPLKey_Name, "Gl\xFChen").Resource());
  pipl->LoadFromResource(third);
  EXPECT_EQ(pipl->GetName(), u"Gl\u00FChen");
  pipl->LoadFromResource(first);
  EXPECT_EQ(pipl->GetName(), u"Glow Name");
}

// A filled PiPL is read from many threads without a lock; its references
// may be taken and dropped from any of them.
TEST_F(PiPLObject, ConcurrentReadersShareOnePiPL) {
  const auto pipl = Make(PiPLBuilder()
                             .Integer(kPiPLKey_Kind, kPiPLKind_Effect)
                             .Pascal(kPiPLKey_Name, "Shared")
                             .Pascal(kPiPLKey_MatchName, "Shared")
                             .FilterInfo(1, 0, 0, 1)
                             .Param(0, piplbuild::ParamFields{"P", 1}));
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([pipl] {
      for (int i = 0; i < 200; ++i) {
        XKT::InterfaceRef<IPiPL> copy = pipl;
        EXPECT_EQ(copy->GetMatchName().View(), "TZ.Shared");
        ANIM_ParamAtom atom{};
        EXPECT_EQ(copy->GetAnimParamProperty(0, &atom), 0);
        kelpcore::UTF16StringOutputStream out;
        copy->DumpInfo(out);
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(pipl->AddRef(), 2);
  pipl->Release();
}

}  // namespace
