// A start (LoadAllPlugins) by a host program on libplugharbor.so over a
// folder of damaged module files: none of them reaches the dynamic loader's
// faults or hangs, each ends with the log's "could not be loaded" line and
// the reason the observer hears.
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ElfImage.h"
#include "Host/Settings.h"
#include "HostRun.h"
#include "LoadingHarness.h"
#include "kelpcore/Text.h"

namespace prescantest {
namespace {

namespace fs = std::filesystem;
using loadingtest::FileBlock;

// Reads the file byte for byte, with no skipping of white space or translation of line ends. A
// file that can't be opened gives an empty vector, not an error.
std::vector<char> Bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The intact module that the damaged variants start from. Each call reads it again, so a caller
// may alter its copy freely.
std::vector<char> Good() { return Bytes(phtest::FixtureDir() + "/prescan_misbehaving.so"); }

// The minimum keeps resize from growing the vector: a size beyond the module's returns it whole
// instead of padded with zeros.
std::vector<char> CutTo(size_t size) {
  std::vector<char> bytes = Good();
  bytes.resize(std::min(size, bytes.size()));
  return bytes;
}

// The good module with its last loadable segment moved past the end.
std::vector<char> SegmentPastTheEnd() {
  std::vector<char> bytes = Good();
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  // Walks the program headers backwards, so the first PT_LOAD entry met is the last in the table.
  // Entries are copied out and back with memcpy because the char buffer promises no alignment for
  // them. With e_phoff 64 and 56-byte entries, entry 2 is at 64 + 2 * 56 = 176.
  for (int i = header.e_phnum - 1; i >= 0; --i) {
    Elf64_Phdr segment;
    const size_t at = header.e_phoff + static_cast<size_t>(i) * sizeof segment;
    std::memcpy(&segment, bytes.data() + at, sizeof segment);
    if (segment.p_type != PT_LOAD) continue;
    // Counted from the file's own size, so the segment starts beyond the end whatever its length:
    // a 20000-byte file gets offset 24096.
    segment.p_offset = bytes.size() + 4096;
    std::memcpy(bytes.data() + at, &segment, sizeof segment);
    break;
  }
  return bytes;
}

std::vector<char> Relocatable() {
  std::vector<char> bytes = Good();
  const uint16_t type = ET_REL;
  // Overwrites just the two bytes of e_type. The rest of the module stays intact, so the type is
  // what the expected reason has to come from.
  std::memcpy(bytes.data() + offsetof(Elf64_Ehdr, e_type), &type, sizeof type);
  return bytes;
}

std::vector<char> Module32() {
  phtest::ElfImageShape shape;
  shape.is64 = false;
  shape.machine = 3;  // i386
  const phtest::ElfImage image = phtest::BuildElfImage(shape);
  return std::vector<char>(image.bytes.begin(), image.bytes.end());
}

// One file to place in the plug-in folder and the outcome expected for it. The extension in `file`
// matters too: it decides whether the test expects the plug-in to be set to Ignore.
struct Damaged {
  std::string file;
  std::vector<char> bytes;
  std::string reason;  // a part of it
};

class DamagedModulesTest : public loadingtest::LoadingTest {};

TEST_F(DamagedModulesTest, EachEndsWithItsReasonAndNoneTakesTheHostDown) {
  Host::SetSetting(Host::Setting::ApplicationType, "2");  // unloadable ".dll" files are set to Ignore
  // The cut sizes stop at different stages of reading an ELF file. 3 bytes can't hold the 4-byte
  // magic; 40 hold the magic but not the 64-byte header; 200 hold the header and two whole 56-byte
  // program headers (64 + 112 = 176), with a third cut short.
  const std::vector<Damaged> table = {
      {"Cut4096.mvr", CutTo(4096), "lies past the end of the file (4096 bytes)"},
      {"Cut200.mvr", CutTo(200), "the program headers (file bytes 64 to"},
      {"Cut40.mvr", CutTo(40), "truncated or malformed module: the file ends inside the ELF header"},
      {"Cut3.mvr", CutTo(3), "not a module (not an ELF file)"},
      {"Empty.mvr", {}, "not a module (not an ELF file)"},
      {"SegmentPastTheEnd.dll", SegmentPastTheEnd(), "truncated or malformed module: the loadable segment"},
      {"Module32.dll", Module32(), "wrong ELF class: a 32-bit module"},
      {"Relocatable.dll", Relocatable(), "not a shared object: a relocatable object"},
      {"Text.tzx", {'h', 'e', 'l', 'l', 'o'}, "not a module (not an ELF file)"},
      {"MissingDependency.mvr", Bytes(phtest::FixtureDir() + "/prescan_missing_dep.so"),
       "libprescan_dependency.so: cannot open shared object file"},
      {"Undefined.mvr", Bytes(phtest::FixtureDir() + "/prescan_undefined.so"),
       "undefined symbol: PrescanTestSymbolThatNoLibraryDefines"},
  };
  for (const Damaged& damaged : table) Write(mPlugins / damaged.file, damaged.bytes);
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so this
  // entry covers the hang.
  ASSERT_EQ(mkfifo((mPlugins / "fifo.mvr").c_str(), 0600), 0);
  const bool root = geteuid() == 0;  // reads any file whatever its mode
  if (!root) {
    // Written before its permissions are removed, since afterwards this user could no longer open
    // it for writing.
    Write(mPlugins / "NoPermission.mvr", Good());
    fs::permissions(mPlugins / "NoPermission.mvr", fs::perms::none);
  }

  const HostRun run = RunHost("start", {}, std::chrono::seconds(30));
  ASSERT_TRUE(run.exitedNormally()) << run.status << "\n" << run.out;
  const std::string log = Log();
  std::vector<Damaged> expected = table;
  // The FIFO and the unreadable file have no bytes for the write loop, so they join a copy of the
  // table that serves the checks alone.
  expected.push_back({"fifo.mvr", {}, "not a regular file"});
  if (!root) expected.push_back({"NoPermission.mvr", {}, "cannot be read: Permission denied"});
  for (const Damaged& damaged : expected) {
    SCOPED_TRACE(damaged.file);
    const HostReport* report = run.Find(damaged.file, false);
    ASSERT_NE(report, nullptr) << run.out;
    EXPECT_EQ(report->outcome, "not loaded");
    EXPECT_NE(report->reason.find(damaged.reason), std::string::npos) << report->reason;
    // True for the .dll and .tzx entries: Text.tzx must be logged as set to Ignore, Cut40.mvr just
    // as not loaded.
    const bool ignored = !damaged.file.ends_with(".mvr");
    EXPECT_EQ(FileBlock(log, damaged.file),
              "Loading " + (mPlugins / damaged.file).string() + "\nLoading from disk...\n" +
                  (ignored ? "The library could not be loaded, so the plugin is set to Ignore.\n"
                           : "The library could not be loaded.\n") +
                  "\n");
    if (ignored) {
      XKT::RegistryKey key;
      UTF16String kept;
      ASSERT_TRUE(OpenFileKey(U16(damaged.file), key));
      EXPECT_EQ(key.GetStringValue(u"IgnoreReason", kept), 0);
      // Compared with the full reason the observer heard, not with the table's fragment, so the
      // two texts must match exactly.
      EXPECT_EQ(kelpcore::utility::UTF16to8(kept), report->reason) << "the cache keeps the reason";
    }
  }
  EXPECT_TRUE(Loads().empty()) << "no damaged module's code ran";
}

}  // namespace
}  // namespace prescantest
