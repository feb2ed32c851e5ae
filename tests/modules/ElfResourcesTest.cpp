// The resource reader: sections found in every ELF class and byte order,
// damaged images of every kind yielding no resources, and files that are not
// modules at all.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

#include "BlurProperties.h"
#include "ElfImage.h"
#include "ModuleFixtures.h"
#include "TestEnvironment.h"
#include "XKT/ElfResources.h"

namespace {

using phtest::BuildElfImage;
using phtest::ElfImage;
using phtest::ElfImageShape;
using XKT::ElfStatus;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Header indexes follow the list from 1: .text is 1, the first .rsrc.PiPL is 2, and the name table
// comes last at 8. Only headers 2, 3 and 4 count as resources.
ElfImageShape SampleShape(bool is64, bool bigEndian) {
  return {is64, bigEndian, 62,
          {{".text", {0xC3, 0x90}},
           {".rsrc.PiPL", {0, 0, 1, 2, 3}},
           {".rsrc.Note", Bytes("note")},
           {".rsrc.PiPL", {9, 9}},           // a later section of the same name
           {".rsrc.", {1}},                  // no type
           {".rsrcX", {1}},                  // not a resource name
           {".rsrc.Zeros", {0, 0, 0}, 8}}};  // SHT_NOBITS: nothing in the file
}

// Built from iterators, so NUL bytes in the content are kept.
std::string ToString(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// The parameters are is64 and bigEndian, in that order.
class ElfLayouts : public testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(ElfLayouts, FindsResourceSectionsInTableOrder) {
  const auto [is64, bigEndian] = GetParam();
  const ElfImage image = BuildElfImage(SampleShape(is64, bigEndian));
  const XKT::ElfResourceTable table = XKT::ParseElfResources(image.bytes);
  // Status and count are asserted, since the checks below index into the sections.
  ASSERT_EQ(table.status, ElfStatus::kOk);
  ASSERT_EQ(table.sections.size(), 3u);
  EXPECT_EQ(table.sections[0].type, "PiPL");
  // The explicit length is needed because the literal begins with a NUL and would otherwise give
  // an empty string.
  EXPECT_EQ(ToString(table.sections[0].content), std::string("\0\0\1\2\3", 5));
  EXPECT_EQ(table.sections[1].type, "Note");
  EXPECT_EQ(ToString(table.sections[1].content), "note");
  // The parser reports both sections of the same name. Dropping the later one is left to
  // ElfResourceFile.
  EXPECT_EQ(table.sections[2].type, "PiPL");
}

// The damage done to an image, and whether it still reads.
struct Damage {
  // Shown in the trace when a case fails.
  const char* name;
  // Changes a freshly built image in place.
  std::function<void(ElfImage&)> apply;
  ElfStatus expected = ElfStatus::kMalformed;
  // Sections expected after parsing. It stays 0 unless the changed image is still a complete,
  // legal one.
  size_t resources = 0;
};

// The largest value the image's address fields can hold: 0xFFFFFFFF for a 32-bit image, 64 one
// bits otherwise. Adding an offset or a size to it overflows the field's width, which is what the
// "wraps" cases need.
uint64_t AllOnes(const ElfImage& image) {
  return image.is64 ? std::numeric_limits<uint64_t>::max() : std::numeric_limits<uint32_t>::max();
}

// Fields are reached through the image's own accessors, so one list serves both classes and both
// byte orders. The last four entries are legal forms that must still read as kOk: two without any
// resources, two that store a number in section 0.
std::vector<Damage> Damages() {
  const size_t kPiPL = 2;  // header index of .rsrc.PiPL
  return {
      {"cut inside the identification", [](ElfImage& i) { i.bytes.resize(10); }},
      {"cut inside the file header", [](ElfImage& i) { i.bytes.resize(40); }},
      {"unknown class", [](ElfImage& i) { i.bytes[4] = 3; }},
      {"unknown byte order", [](ElfImage& i) { i.bytes[5] = 0; }},
      {"unknown version", [](ElfImage& i) { i.bytes[6] = 2; }},
      {"section headers too small", [](ElfImage& i) { i.Put(i.ShentsizeField(), 16, 2); }},
      {"section table past the end", [](ElfImage& i) { i.Put(i.ShoffField(), i.bytes.size(), i.AddressWidth()); }},
      {"section table offset wraps", [](ElfImage& i) { i.Put(i.ShoffField(), AllOnes(i) - 7, i.AddressWidth()); }},
      {"too many sections for the file", [](ElfImage& i) { i.Put(i.ShnumField(), 0xFEFF, 2); }},
      {"name table index past the table", [](ElfImage& i) { i.Put(i.ShstrndxField(), 40, 2); }},
      {"name table past the end",
       [](ElfImage& i) { i.Put(i.OffsetField(i.namesIndex), i.bytes.size(), i.AddressWidth()); }},
      {"name table size wraps",
       [](ElfImage& i) { i.Put(i.SizeField(i.namesIndex), AllOnes(i), i.AddressWidth()); }},
      {"name table without bytes", [](ElfImage& i) { i.Put(i.TypeField(i.namesIndex), 8, 4); }},
      {"name offset past the name table", [](ElfImage& i) { i.Put(i.NameField(1), 0x7FFFFFFF, 4); }},
      {"last name not terminated",
       [](ElfImage& i) {
         // The current size is read back from the image, because the name table's length is not
         // kept in ElfImage.
         const size_t size = i.is64 ? 8 : 4;
         std::vector<uint8_t> field(i.bytes.begin() + i.SizeField(i.namesIndex),
                                    i.bytes.begin() + i.SizeField(i.namesIndex) + size);
         uint64_t namesSize = 0;
         // The reverse of Put: byte b of the value lies at b in little-endian images and at size -
         // 1 - b in big-endian ones.
         for (size_t b = 0; b < size; ++b)
           namesSize |= uint64_t(field[i.bigEndian ? size - 1 - b : b]) << (8 * b);
         // One byte less cuts off the NUL after ".shstrtab", the last name in the table, while all
         // the earlier names stay intact.
         i.Put(i.SizeField(i.namesIndex), namesSize - 1, i.AddressWidth());
       }},
      {"resource past the end", [=](ElfImage& i) { i.Put(i.SizeField(kPiPL), i.bytes.size(), i.AddressWidth()); }},
      {"resource size wraps", [=](ElfImage& i) { i.Put(i.SizeField(kPiPL), AllOnes(i), i.AddressWidth()); }},
      {"resource offset wraps",
       [=](ElfImage& i) { i.Put(i.OffsetField(kPiPL), AllOnes(i) - 2, i.AddressWidth()); }},
      {"no section table", [](ElfImage& i) { i.Put(i.ShoffField(), 0, i.AddressWidth()); }, ElfStatus::kOk},
      {"no name table", [](ElfImage& i) { i.Put(i.ShstrndxField(), 0, 2); }, ElfStatus::kOk},
      {"section count in section 0",
       [](ElfImage& i) {
         // ELF lets the file header say 0 sections and keep the real count in the size field of
         // section 0. Here that is namesIndex + 1 = 9: seven sections, the null section and the
         // name table.
         i.Put(i.SizeField(0), i.namesIndex + 1, i.AddressWidth());
         i.Put(i.ShnumField(), 0, 2);
       },
       ElfStatus::kOk, 3},
      {"name table index in section 0",
       [](ElfImage& i) {
         // The index 0xFFFF in the file header means that the real one is in the link field of
         // section 0.
         i.Put(i.LinkField(0), i.namesIndex, 4);
         i.Put(i.ShstrndxField(), 0xFFFF, 2);
       },
       ElfStatus::kOk, 3},
  };
}

TEST_P(ElfLayouts, DamagedImagesHaveNoResources) {
  const auto [is64, bigEndian] = GetParam();
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.name);
    // Built anew for each case, so that damage does not add up.
    ElfImage image = BuildElfImage(SampleShape(is64, bigEndian));
    damage.apply(image);
    // An exact-size copy, so that the sanitizers see any read past the end.
    const std::vector<uint8_t> bytes = image.bytes;
    const XKT::ElfResourceTable table = XKT::ParseElfResources(bytes);
    EXPECT_EQ(table.status, damage.expected);
    // A reason is given exactly when the status is not kOk.
    EXPECT_EQ(table.reason.empty(), damage.expected == ElfStatus::kOk) << table.reason;
    EXPECT_EQ(table.sections.size(), damage.resources);
  }
}

// The section headers lie at the very end of the image, so even a prefix one byte short cuts into
// the table. The exact status is left open, because it may differ between a prefix too short to be
// recognised and a longer one.
TEST_P(ElfLayouts, EveryTruncationHasNoResources) {
  const auto [is64, bigEndian] = GetParam();
  const ElfImage image = BuildElfImage(SampleShape(is64, bigEndian));
  for (size_t length = 0; length < image.bytes.size(); ++length) {
    const std::vector<uint8_t> prefix(image.bytes.begin(), image.bytes.begin() + length);
    const XKT::ElfResourceTable table = XKT::ParseElfResources(prefix);
    EXPECT_NE(table.status, ElfStatus::kOk) << "length " << length;
    EXPECT_TRUE(table.sections.empty()) << "length " << length;
  }
}

// Damage may hit unused bytes and leave the image readable, so neither status nor count is
// checked, only that the contents reported stay within the buffer.
TEST_P(ElfLayouts, RandomDamageNeverReadsOutsideTheImage) {
  const auto [is64, bigEndian] = GetParam();
  const ElfImage original = BuildElfImage(SampleShape(is64, bigEndian));
  // A fixed seed gives the same images on every run, so a failure can be repeated.
  std::mt19937 random(20240601);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = original.bytes;
    // Between one and four bytes are overwritten. The same byte may be picked twice.
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    const XKT::ElfResourceTable table = XKT::ParseElfResources(bytes);
    for (const XKT::ElfResourceSection& section : table.sections) {
      // The sections point into the parsed buffer instead of owning copies, so their addresses can
      // be compared with its limits. The buffer has to outlive the table.
      ASSERT_GE(section.content.data(), bytes.data());
      ASSERT_LE(section.content.data() + section.content.size(), bytes.data() + bytes.size());
    }
  }
}

// Runs each ElfLayouts test four times.
INSTANTIATE_TEST_SUITE_P(AllClassesAndByteOrders, ElfLayouts,
                         testing::Combine(testing::Bool(), testing::Bool()),
                         [](const auto& info) {
                           // The pair true, false gives the suffix "Elf64LittleEndian".
                           return std::string(std::get<0>(info.param) ? "Elf64" : "Elf32") +
                                  (std::get<1>(info.param) ? "BigEndian" : "LittleEndian");
                         });

TEST(ElfResourceFile, ReadsTheModuleResourceByteForByte) {
  XKT::ElfResourceFile file(phtest::U16(phtest::ModuleFixture("Blur.tzx")));
  ASSERT_EQ(file.GetStatus(), ElfStatus::kOk);
  EXPECT_EQ(file.GetResourceTypes(), std::vector<UTF16String>{u"PiPL"});
  const uint8_t* data = nullptr;
  size_t size = 0;
  ASSERT_TRUE(file.FindResource(u"PiPL", data, size));
  EXPECT_EQ(std::vector<uint8_t>(data, data + size),
            std::vector<uint8_t>(fixture::kBlurPiPL.begin(), fixture::kBlurPiPL.end()));
  file.ReleaseResource(data);
  // The variables still hold the result of the earlier lookup, so the checks below also show that
  // a failed one resets them.
  EXPECT_FALSE(file.FindResource(u"pipl", data, size)) << "types compare exactly";
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(ElfResourceFile, ReadsWithoutRunningTheModule) {
  // Loading Trap.mvr would end the process.
  XKT::ElfResourceFile file(phtest::U16(phtest::ModuleFixture("Trap.mvr")));
  EXPECT_EQ(file.GetStatus(), ElfStatus::kOk);
  EXPECT_EQ(file.GetResourceTypes(), std::vector<UTF16String>{u"PiPL"});
}

// SampleShape holds a .rsrc.PiPL of five bytes and a later one of two. The type must be listed
// once, and the size tells which section was kept.
TEST(ElfResourceFile, KeepsTheFirstOfTwoSectionsWithOneName) {
  phtest::TempDir dir;
  phtest::WriteBytes(dir.Path() / "twice.so", BuildElfImage(SampleShape(true, false)).bytes);
  XKT::ElfResourceFile file(phtest::U16(dir.Path() / "twice.so"));
  EXPECT_EQ(file.GetResourceTypes(), (std::vector<UTF16String>{u"PiPL", u"Note"}));
  const uint8_t* data = nullptr;
  size_t size = 0;
  ASSERT_TRUE(file.FindResource(u"PiPL", data, size));
  EXPECT_EQ(size, 5u);
}

// Reading resources runs no code, so the machine type must not matter.
TEST(ElfResourceFile, ModulesOfAnotherMachineStillShowTheirResources) {
  phtest::TempDir dir;
  std::vector<uint8_t> bytes = phtest::ReadBytes(phtest::ModuleFixture("Blur.tzx"));
  // Bytes 18 and 19 are the machine field of the file header, written here low byte first.
  bytes[18] = 183;  // AArch64
  bytes[19] = 0;
  phtest::WriteBytes(dir.Path() / "Blur.tzx", bytes);
  XKT::ElfResourceFile file(phtest::U16(dir.Path() / "Blur.tzx"));
  EXPECT_EQ(file.GetStatus(), ElfStatus::kOk);
  EXPECT_EQ(file.GetResourceTypes(), std::vector<UTF16String>{u"PiPL"});
}

// Covers paths that lead to nothing, files of the wrong kind and modules cut short. The statuses
// keep these groups apart, but none of them yields a resource.
TEST(ElfResourceFile, FilesThatAreNoModulesHaveNoResources) {
  phtest::TempDir dir;
  const std::vector<uint8_t> module = phtest::ReadBytes(phtest::ModuleFixture("Blur.tzx"));
  phtest::WriteText(dir.Path() / "empty", "");
  phtest::WriteText(dir.Path() / "text", "#!/bin/sh\necho not a module\n");
  // Split in two because E is a hex digit and would otherwise become part of the escape. With the
  // four magic bytes and nothing else the file counts as malformed, not as a different format.
  phtest::WriteText(dir.Path() / "magic", "\x7F" "ELF");
  phtest::WriteBytes(dir.Path() / "half", {module.begin(), module.begin() + module.size() / 2});
  // A single missing byte is enough to make the module malformed.
  phtest::WriteBytes(dir.Path() / "cut", {module.begin(), module.end() - 1});
  std::filesystem::create_directory(dir.Path() / "folder");
  ASSERT_EQ(mkfifo((dir.Path() / "pipe").c_str(), 0600), 0);  // opening it must not block

  // "text/below" goes through a regular file as if it were a folder, and counts as not found just
  // like a path under a missing folder.
  const struct {
    const char* name;
    ElfStatus status;
  } cases[] = {
      {"missing", ElfStatus::kNotFound},        {"empty", ElfStatus::kNotElf},
      {"text", ElfStatus::kNotElf},             {"magic", ElfStatus::kMalformed},
      {"half", ElfStatus::kMalformed},          {"cut", ElfStatus::kMalformed},
      {"folder", ElfStatus::kNotRegularFile},   {"pipe", ElfStatus::kNotRegularFile},
      {"missing/below", ElfStatus::kNotFound},  {"text/below", ElfStatus::kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XKT::ElfResourceFile file(phtest::U16(dir.Path() / c.name));
    EXPECT_EQ(file.GetStatus(), c.status);
    EXPECT_TRUE(file.GetResourceTypes().empty());
    // Starts from values that are neither null nor zero, so the checks below prove that a failed
    // lookup writes both outputs. The pointer is never dereferenced.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
    size_t size = 1;
    EXPECT_FALSE(file.FindResource(u"PiPL", data, size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
  }
  // An empty path is reported through the status like any other missing file.
  EXPECT_EQ(XKT::ElfResourceFile(u"").GetStatus(), ElfStatus::kNotFound);
}

}  // namespace
