// The resource reader against hostile files: sections that declare more
// bytes than any resource holds (in sparse files that cost no disk), and a
// module that shrinks and grows again while it is read.
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "BlurProperties.h"
#include "ElfImage.h"
#include "ModuleFixtures.h"
#include "TestEnvironment.h"
#include "XKT/ElfResources.h"

namespace {

using phtest::BuildElfImage;
using phtest::ElfImage;
using ::testing::HasSubstr;
using XKT::ElfStatus;

constexpr uint64_t kFourGiB = uint64_t{4} << 30;

// Writes `image` and makes the file `size` bytes long without writing the
// rest: the file system keeps the hole unallocated.
void WriteSparse(const std::filesystem::path& path, const ElfImage& image, uint64_t size) {
  phtest::WriteBytes(path, image.bytes);
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

TEST(ElfResourceFileBounds, SectionsLargerThanTheBoundMakeTheFileMalformed) {
  // Images in which section 2, ".rsrc.Junk", and the section table can be
  // pointed into a hole after the written bytes.
  const auto image = [] {
    return BuildElfImage({.sections = {{".rsrc.PiPL", {0, 0, 7}}, {".rsrc.Junk", {1}}}});
  };
  const struct {
    const char* what;
    uint64_t junkSize;
    uint64_t sectionTableEntrySize;  // 0: as built
    const char* reason;              // nullptr: the file reads
  } cases[] = {
      {"a 4 GiB resource", kFourGiB, 0, "the resource section \".rsrc.Junk\" holds 4294967296 bytes"},
      {"one byte more than the bound", XKT::kMaxElfReadSize + 1, 0, "the resource section \".rsrc.Junk\""},
      {"exactly the bound", XKT::kMaxElfReadSize, 0, nullptr},
      {"a section table larger than the bound", 1, 0xFFFF, "the section table holds"},
  };
  phtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ElfImage sparse = image();
    const uint64_t hole = sparse.bytes.size();
    sparse.Put(sparse.OffsetField(2), hole, sparse.AddressWidth());
    sparse.Put(sparse.SizeField(2), c.junkSize, sparse.AddressWidth());
    uint64_t fileSize = hole + c.junkSize;
    if (c.sectionTableEntrySize) {
      // 300 entries of 64 KiB lie in the hole, with real headers at the start.
      sparse.Put(sparse.ShentsizeField(), c.sectionTableEntrySize, 2);
      sparse.Put(sparse.ShnumField(), 300, 2);
      fileSize = sparse.sectionTableOffset + 300 * c.sectionTableEntrySize;
    }
    const std::filesystem::path path = dir.Path() / "sparse.so";
    WriteSparse(path, sparse, fileSize);

    XKT::ElfResourceFile file(phtest::U16(path));
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (c.reason) {
      EXPECT_EQ(file.GetStatus(), ElfStatus::kMalformed);
      EXPECT_THAT(file.GetReason(), HasSubstr("truncated or malformed ELF file: "));
      EXPECT_THAT(file.GetReason(), HasSubstr(c.reason));
      EXPECT_THAT(file.GetReason(), HasSubstr("more than the 16777216"));
      EXPECT_FALSE(file.FindResource(u"PiPL", data, size));
    } else {
      EXPECT_EQ(file.GetStatus(), ElfStatus::kOk) << file.GetReason();
      EXPECT_EQ(file.GetResourceTypes(), (std::vector<UTF16String>{u"PiPL", u"Junk"}));
      ASSERT_TRUE(file.FindResource(u"PiPL", data, size));
      EXPECT_EQ(std::vector<uint8_t>(data, data + size), (std::vector<uint8_t>{0, 0, 7}));
    }
  }
}

// The file reader learns where the file ends from its reads: a resource
// section that runs past the end is found out when that resource is read.
TEST(ElfResourceFileBounds, AResourcePastTheEndIsMalformedWhenRead) {
  ElfImage image = BuildElfImage({.sections = {{".rsrc.PiPL", {0, 0, 7}}, {".rsrc.Note", {1}}}});
  image.Put(image.SizeField(1), image.bytes.size(), image.AddressWidth());
  phtest::TempDir dir;
  phtest::WriteBytes(dir.Path() / "long.so", image.bytes);

  XKT::ElfResourceFile file(phtest::U16(dir.Path() / "long.so"));
  EXPECT_EQ(file.GetStatus(), ElfStatus::kOk);
  const uint8_t* data = nullptr;
  size_t size = 0;
  EXPECT_FALSE(file.FindResource(u"PiPL", data, size));
  EXPECT_EQ(file.GetStatus(), ElfStatus::kMalformed);
  EXPECT_EQ(file.GetReason(),
            "truncated or malformed ELF file: the resource section \".rsrc.PiPL\" lies past the end of the file");
  EXPECT_FALSE(file.FindResource(u"Note", data, size)) << "a malformed file has no resources";
  // The image reader sees the whole image at once.
  EXPECT_EQ(XKT::ParseElfResources(image.bytes).reason, file.GetReason());
}

// Swaps the file between its full form and its first 4 KiB, in place, the
// way a copy or a download rewrites a file that is being read.
class ShrinkingFile {
 public:
  ShrinkingFile(const std::filesystem::path& path, std::vector<uint8_t> full)
      : mFull(std::move(full)), mFd(open(path.c_str(), O_WRONLY)) {}
  ~ShrinkingFile() { close(mFd); }

  void SwapUntil(std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (ftruncate(mFd, 4096) != 0) return;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      if (pwrite(mFd, mFull.data() + 4096, mFull.size() - 4096, 4096) !=
          static_cast<ssize_t>(mFull.size() - 4096))
        return;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }

 private:
  std::vector<uint8_t> mFull;
  int mFd;
};

TEST(ElfResourceFileChanging, AModuleCutShortWhileReadGivesItsResourceOrAClearError) {
  phtest::TempDir dir;
  const std::filesystem::path path = dir.Path() / "Blur.tzx";
  const std::vector<uint8_t> full = phtest::ReadBytes(phtest::ModuleFixture("Blur.tzx"));
  ASSERT_GT(full.size(), 4096u);
  phtest::WriteBytes(path, full);
  const std::vector<uint8_t> expected(fixture::kBlurPiPL.begin(), fixture::kBlurPiPL.end());

  // A read that races the truncation can see zeros where the cut pages
  // were (the system zeroes them before it drops them); any other byte must
  // be the module's own.
  const auto rightOrCut = [&](const uint8_t* data, size_t size) {
    if (size != expected.size()) return false;
    for (size_t i = 0; i < size; ++i)
      if (data[i] != expected[i] && data[i] != 0) return false;
    return true;
  };

  ShrinkingFile shrinking(path, full);
  // Stopped and joined when the test ends, also when an assertion returns
  // early.
  const std::jthread writer([&](std::stop_token stop) { shrinking.SwapUntil(stop); });
  int read = 0, refused = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < deadline) {
    XKT::ElfResourceFile file(phtest::U16(path));
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (file.FindResource(u"PiPL", data, size)) {
      ASSERT_TRUE(rightOrCut(data, size));
      ++read;
    } else {
      // Refused with a reason, or a table read while it was cut that no
      // longer names the resource.
      ASSERT_EQ(file.GetStatus() == ElfStatus::kOk, file.GetReason().empty());
      ++refused;
    }
  }
  RecordProperty("read", read);
  RecordProperty("refused", refused);
}

}  // namespace
