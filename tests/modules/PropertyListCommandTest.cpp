// "plugharbor inspect": the dump of each file, translated resource files,
// the code page, and a message for every file that has no property list
// while the others are still inspected.
#include <PlugHarbor/SDK/PluginKit.h>
#include <gtest/gtest.h>

#include <sstream>

#include "ElfImage.h"
#include "PropertyListCommand.h"
#include "ModuleFixtures.h"
#include "TestEnvironment.h"

namespace {

using plugharbor_tool::RunInspect;

// What one run of the command leaves behind. The tests expect status 0 when each file was shown, 1
// when some file could not be, and 2 when the arguments were refused and nothing was inspected.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Calls the command inside the test process with string streams in place of the console, so normal
// output and messages can be checked separately.
Outcome Inspect(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = RunInspect(args, out, err);
  return {status, out.str(), err.str()};
}

std::string Fixture(std::string_view name) { return phtest::ModuleFixture(name).string(); }

class PropertyListCommand : public testing::Test {
 protected:
  // The command sets the language and code page it is given; the tests put
  // them back.
  phtest::ScopedLanguage mLanguage{"en_US"};
  phtest::TempDir mDir;
};

TEST_F(PropertyListCommand, PrintsEachFileInTheDumpForm) {
  const Outcome run = Inspect({Fixture("Blur.tzx"), Fixture("Trap.mvr")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Kind and version are printed in decimal: 1699105620 is 0x65464B54, the code "eFKT", and 131073
  // is 0x00020001.
  const std::string blur = "File:\t" + Fixture("Blur.tzx") +
                           "\nName:\tBlur\nMatchName:\tTZ.Blur\nKind:\t1699105620\nVersion:\t131073\n"
                           "SpecVersion:\t3\nCategory:\tBlur & Sharpen\n";
  EXPECT_EQ(run.out.substr(0, blur.size()), blur);
  EXPECT_NE(run.out.find("ANIM_FilterInfo - Flags:\t0x1f\n"), std::string::npos);
  EXPECT_NE(run.out.find("Param 1\nName:\tEdges\nID:\t11\n"), std::string::npos);
  // Trap.mvr ends the process when loaded: it was only read.
  EXPECT_NE(run.out.find("File:\t" + Fixture("Trap.mvr") + "\nName:\tTrap\nMatchName:\tMV.Trap\n"),
            std::string::npos);
}

TEST_F(PropertyListCommand, EffectModulesReadTheirTranslatedFile) {
  // The language picks a file beside the module by adding its English name: de_DE leads to
  // Blur.tzx.german, and fr_FR below to Blur.tzx.french.
  const Outcome run = Inspect({"--language", "de_DE", Fixture("Blur.tzx")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Read from:\t" + Fixture("Blur.tzx.german") + "\nName:\tWeichzeichnen\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Category:\tWeich- und Scharfzeichnen\n"), std::string::npos);

  // A translated file without a property list is a failure. The command does not fall back to the
  // list in the module itself, and its message names both files. This call also covers the form
  // with an equals sign.
  const Outcome french = Inspect({"--language=fr_FR", Fixture("Blur.tzx")});
  EXPECT_EQ(french.status, 1);
  EXPECT_EQ(french.err, "plugharbor inspect: " + Fixture("Blur.tzx") +
                            ": has no property list (in its translated resource file " +
                            Fixture("Blur.tzx.french") + ")\n");
}

TEST_F(PropertyListCommand, ReadsNarrowTextsInTheGivenCodePage) {
  namespace sdk = PlugHarbor::SDK;
  // The single byte 0xE9 is an accented e in windows-1252 but not valid UTF-8 by itself, so the
  // name is readable only with the right code page. The output is UTF-8, where the same letter is
  // the two bytes C3 A9.
  constexpr auto resource = sdk::PiPLResource(sdk::Name("Caf\xE9"));
  phtest::ElfImage image = phtest::BuildElfImage(
      {.sections = {{".rsrc.PiPL", std::vector<uint8_t>(resource.begin(), resource.end())}}});
  const std::string path = (mDir.Path() / "Cafe.mvr").string();
  phtest::WriteBytes(path, image.bytes);

  const Outcome run = Inspect({"--codepage", "windows-1252", path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Name:\tCaf\xC3\xA9\n"), std::string::npos) << run.out;

  // An unknown code page counts as a wrong argument, status 2, and not as a failure of the file,
  // so nothing is printed for a path that was readable a moment ago.
  const Outcome unknown = Inspect({"--codepage", "no-such-code-page", path});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown code page no-such-code-page"), std::string::npos);
  EXPECT_EQ(unknown.out, "");
}

TEST_F(PropertyListCommand, NamesEveryFileItCannotShowAndGoesOn) {
  const std::filesystem::path dir = mDir.Path();
  phtest::WriteText(dir / "notes.txt", "plain text\n");
  phtest::WriteText(dir / "empty.mvr", "");
  const std::vector<uint8_t> module = phtest::ReadBytes(Fixture("Blur.tzx"));
  // The first 1000 bytes include the whole ELF header, which still gives the old position of the
  // section table. The file is therefore reported as cut short and not as something other than a
  // module.
  phtest::WriteBytes(dir / "cut.tzx", {module.begin(), module.begin() + 1000});
  std::filesystem::create_directory(dir / "folder.mvr");
  // The content is a good module, so only the name can be at fault: in UTF-8 the byte 0xE9 must be
  // followed by two continuation bytes, and here a dot follows.
  phtest::CopyFixture("Blur.tzx", dir / "Caf\xE9.tzx");  // a Latin-1 name
  // The section exists but holds only the two reserved bytes with no list after them, which gets a
  // different message from Plain.mvr, where no property list is found at all.
  phtest::WriteBytes(dir / "hollow.mvr",
                     phtest::BuildElfImage({.sections = {{".rsrc.PiPL", {0, 0}}}}).bytes);

  const std::pair<std::string, std::string> failures[] = {
      {(dir / "missing.mvr").string(), "no such file"},
      {(dir / "notes.txt").string(), "not a module (not an ELF file)"},
      {(dir / "empty.mvr").string(), "not a module (not an ELF file)"},
      {(dir / "cut.tzx").string(),
       "truncated or malformed ELF file: the section table lies past the end of the file"},
      {(dir / "folder.mvr").string(), "not a regular file"},
      {(dir / "Caf\xE9.tzx").string(), "the file name is not valid UTF-8"},
      {Fixture("Plain.mvr"), "has no property list"},
      {(dir / "hollow.mvr").string(), "its property list is empty"},
  };
  std::vector<std::string> args;
  std::string expectedErr;
  // Builds the arguments and the expected messages in one pass, because the command must report
  // the failures in the order in which the files were given.
  for (const auto& [path, reason] : failures) {
    args.push_back(path);
    expectedErr += "plugharbor inspect: " + path + ": " + reason + "\n";
  }
  // The good file comes last, so it can appear only if none of the failures before it ended the
  // run.
  args.push_back(Fixture("Blur.tzx"));
  const Outcome run = Inspect(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, expectedErr);
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // output begins with the good file and has nothing from the others before it.
  EXPECT_EQ(run.out.rfind("File:\t" + Fixture("Blur.tzx") + "\n", 0), 0u) << "the good file still shows";
}

TEST_F(PropertyListCommand, UsageErrorsInspectNothing) {
  // In turn: no file at all, an option without its value, an unknown option in front of a good
  // file, and the other option without its value. The good file shows that one wrong option stops
  // the whole run.
  const std::vector<std::string> cases[] = {
      {}, {"--language"}, {"--verbose", Fixture("Blur.tzx")}, {"--codepage"},
  };
  for (const auto& args : cases) {
    const Outcome run = Inspect(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("plugharbor inspect --help"), std::string::npos) << run.err;
  }
  const Outcome help = Inspect({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: plugharbor inspect [OPTIONS] FILE...", 0), 0u);

  // After "--" every argument is a file, even one that looks like an option.
  const Outcome dashed = Inspect({"--", "--help"});
  EXPECT_EQ(dashed.status, 1);
  EXPECT_EQ(dashed.err, "plugharbor inspect: --help: no such file\n");
}

}  // namespace
