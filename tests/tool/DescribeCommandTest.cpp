// "plugharbor inspect": the library's dump of each file, the values it adds,
// the translated resource files the host would (not) read, warnings, JSON,
// folders, and a message for every file without a property list while the
// others are still described.
#include <PlugHarbor/SDK/PluginKit.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ElfImage.h"
#include "Host/Settings.h"
#include "ModuleFixtures.h"
#include "PlugHarbor/Plugin.h"
#include "TestEnvironment.h"
#include "ToolRun.h"

namespace {

namespace sdk = PlugHarbor::SDK;
using phtest::Holds;
using phtest::RunTool;

std::string Fixture(std::string_view name) { return phtest::ModuleFixture(name).string(); }
// A module whose filter record announces 3 parameters but has records for 1, and whose entry point
// RenderMain is not exported, so it draws two warnings.
std::string Forgetful() { return PLUGHARBOR_TOOL_FIXTURE_DIR "/Forgetful.mvr"; }

// RunTool's commands set the language in this process too, and a run without --language uses what
// an earlier run left. mLanguage starts each test at en_US.
class DescribeCommand : public testing::Test {
 protected:
  // The command sets the language and code page it is given; the tests put
  // them back.
  phtest::ScopedLanguage mLanguage{"en_US"};
  phtest::TempDir mDir;

  // A module file holding only the given resource as its property list.
  template <size_t N>
  std::string WriteListModule(const std::string& name, const std::array<uint8_t, N>& list) {
    // The size of the list is part of its type, hence the template. The list keeps the two bytes
    // that come before it in a resource section. The module gets no dynamic symbol table, so an
    // entry point named in such a list cannot be found as exported.
    const std::string path = (mDir.Path() / name).string();
    phtest::WriteBytes(path, phtest::BuildElfImage(
                                 {.sections = {{".rsrc.PiPL", std::vector<uint8_t>(list.begin(), list.end())}}})
                                 .bytes);
    return path;
  }
};

TEST_F(DescribeCommand, PrintsTheDumpWithTheDecodedValuesBesideTheNumbers) {
  const phtest::ToolOutcome run = RunTool({"inspect", Fixture("Blur.tzx"), Fixture("Trap.mvr")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The kind is four ASCII characters read as one big-endian number: eFKT is 0x65464B54, which is
  // 1699105620. Version 0x00020001 is 2 * 65536 + 1 = 131073.
  const std::string blur = "File:\t" + Fixture("Blur.tzx") +
                           "\nName:\tBlur\nMatchName:\tTZ.Blur\nKind:\t1699105620 (eFKT, effect)\n"
                           "Version:\t131073 (0x00020001)\nSpecVersion:\t3 (0x00000003)\nCategory:\tBlur & Sharpen\n";
  // Comparing the front of the output checks that the block comes first and in this order, which a
  // search would not.
  EXPECT_EQ(run.out.substr(0, blur.size()), blur);
  EXPECT_TRUE(Holds(run.out, "ANIM_FilterInfo - Flags:\t0x1f\n"));
  EXPECT_TRUE(Holds(run.out, "Valid Max:\t1\nEntry point:\tEffectMain, exported\n\n")) << run.out;
  // Trap.mvr ends the process when loaded: it was only read, its symbol
  // table included.
  EXPECT_TRUE(Holds(run.out, "File:\t" + Fixture("Trap.mvr") + "\nName:\tTrap\nMatchName:\tMV.Trap\n"));
  EXPECT_TRUE(Holds(run.out, "Kind:\t1447455860 (VFlt, video filter)\n"));
  EXPECT_TRUE(Holds(run.out, "Entry point:\tTrapMain, exported\n"));
  EXPECT_FALSE(Holds(run.out, "Warning"));
}

TEST_F(DescribeCommand, EffectModulesReadTheirTranslatedFile) {
  const phtest::ToolOutcome run = RunTool({"inspect", "--language", "de_DE", Fixture("Blur.tzx")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Holds(run.out, "Read from:\t" + Fixture("Blur.tzx.german") + "\nName:\tWeichzeichnen\n")) << run.out;
  EXPECT_TRUE(Holds(run.out, "Category:\tWeich- und Scharfzeichnen\n"));
  // The entry point is looked up in the module, which holds the code.
  EXPECT_TRUE(Holds(run.out, "Entry point:\tEffectMain, exported\n"));

  // A translated file that is there but has no list is an error: the module's own list does not
  // stand in for it. Also covers the form of the option with an equals sign.
  const phtest::ToolOutcome french = RunTool({"inspect", "--language=fr_FR", Fixture("Blur.tzx")});
  EXPECT_EQ(french.status, 1);
  EXPECT_EQ(french.err, "plugharbor inspect: " + Fixture("Blur.tzx") +
                            ": has no property list (in its translated resource file " +
                            Fixture("Blur.tzx.french") + ")\n");
}

// A translated file that the dynamic loader refuses is never the host's
// source: the host falls back to the module's own list, and so does inspect.
TEST_F(DescribeCommand, TranslatedFilesTheHostCannotLoadFallBackToTheModule) {
  const std::vector<uint8_t> german = phtest::ReadBytes(Fixture("Blur.tzx.german"));
  // Overwrites a 16-bit little-endian field in a copy of the German file, low byte first. In an
  // ELF header, offset 16 holds the object type and offset 18 the machine, so EM_AARCH64 goes in
  // as the bytes 183 and 0.
  auto patched = [&](size_t offset, uint16_t value) {
    std::vector<uint8_t> bytes = german;
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
    return bytes;
  };
  // Carries the German name, so the output would say Weichzeichnen, not Blur, if one of the files
  // built from it were read.
  constexpr auto germanList = sdk::PiPLResource(sdk::Kind(sdk::kKindEffect), sdk::Name("Weichzeichnen"));
  const std::vector<uint8_t> listBytes(germanList.begin(), germanList.end());
  // The described text is the middle of the warning expected for that file. The folder case has no
  // bytes, as the loop makes a directory for it.
  const struct {
    std::string what;
    std::vector<uint8_t> bytes;
    std::string described;
  } cases[] = {
      {"relocatable object", patched(16, ET_REL), "is a relocatable object (.o)"},
      {"executable", patched(16, ET_EXEC), "is an executable"},
      {"other machine", patched(18, EM_AARCH64), "is a shared object for machine 183"},
      {"32-bit", phtest::BuildElfImage({.is64 = false, .machine = EM_386, .sections = {{".rsrc.PiPL", listBytes}}}).bytes,
       "is a shared object of 32 bits for machine 3"},
      {"big-endian", phtest::BuildElfImage({.bigEndian = true, .sections = {{".rsrc.PiPL", listBytes}}}).bytes,
       "is a shared object in big-endian order"},
      {"text", std::vector<uint8_t>{'n', 'o', 't', ' ', 'E', 'L', 'F'}, "is not an ELF file"},
      {"folder", {}, "is not a regular file"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.what);
    const std::filesystem::path module = mDir.Path() / "Blur.tzx";
    // Each round starts from a fresh module, and remove_all takes away a file or a folder,
    // whichever the round before left under the German name.
    std::filesystem::remove(module);
    phtest::CopyFixture("Blur.tzx", module);
    std::filesystem::remove_all(mDir.Path() / "Blur.tzx.german");
    if (testCase.what == "folder")
      std::filesystem::create_directory(mDir.Path() / "Blur.tzx.german");
    else
      phtest::WriteBytes(mDir.Path() / "Blur.tzx.german", testCase.bytes);

    const phtest::ToolOutcome run = RunTool({"inspect", "--language", "de_DE", "--strict", module.string()});
    EXPECT_EQ(run.status, 1) << "a warning under --strict";
    EXPECT_FALSE(Holds(run.out, "Read from:"));
    EXPECT_TRUE(Holds(run.out, "\nName:\tBlur\n")) << run.out;
    EXPECT_TRUE(Holds(run.out, "Warning:\tthe translated resource file " + (mDir.Path() / "Blur.tzx.german").string() +
                                   " " + testCase.described +
                                   ", so the host cannot load it and falls back to the module's own list\n"))
        << run.out;

    // The library's own effect object agrees.
    XKT::InterfaceRef<ML::TZPlugin> plugin = ML::TZPlugin::Create();
    // The run above left the language at de_DE, so the object also meets the German file and has
    // to pass it over.
    plugin->SetFullPath(phtest::U16(module));
    EXPECT_EQ(plugin->GetPiPL()->GetName(), u"Blur");
  }
}

TEST_F(DescribeCommand, WarnsOfTheUsualMistakesAndFailsOnThemWhenStrict) {
  // Two records, but a count of 3; and a list shorter than its header.
  auto cut = sdk::PiPLResource(sdk::Kind(sdk::kKindVideoFilter), sdk::MatchName("Cut"));
  // Offset 2 skips the bytes before the list and 4 more lead to the low byte of the count in the
  // second half of the 8-byte header. It goes from 2 to 3 while the records stay as they are.
  cut[2 + 4] = 3;
  // Six bytes less the two before the list leave 4, half of the 8-byte header.
  const std::array<uint8_t, 6> stub = {0, 0, 1, 0, 0, 0};
  // A translated file beside a module that has no list of its own.
  const std::filesystem::path bare = mDir.Path() / "Bare.tzx";
  // Plain.mvr has no property list, so in de_DE the German file written below is the one source
  // for this module.
  phtest::CopyFixture("Plain.mvr", bare);
  constexpr auto bareGerman = sdk::PiPLResource(sdk::Kind(sdk::kKindEffect), sdk::MatchName("Bare"),
                                                sdk::Category("Stylize"));
  phtest::WriteBytes(mDir.Path() / "Bare.tzx.german",
                     phtest::BuildElfImage({.sections = {{".rsrc.PiPL", {bareGerman.begin(), bareGerman.end()}}}}).bytes);
  const std::string rawKeys = PLUGHARBOR_TOOL_FIXTURE_DIR "/RawKeys.mvr";
  const std::string translated = PLUGHARBOR_TOOL_FIXTURE_DIR "/Translated.tzx";

  // One warning per case, so a module that draws two is listed twice. The language matters where
  // the warning is about a translated file and stays en_US elsewhere.
  const struct {
    std::string path;
    std::string warning;
    std::string language = "en_US";
  } cases[] = {
      {WriteListModule("NoKind.mvr", sdk::PiPLResource(sdk::Name("No kind"), sdk::MatchName("No kind"))),
       "the kind is 0: the list has no kind the host knows it by"},
      {WriteListModule("Cut.mvr", cut),
       "the list declares 3 properties but only 2 can be read: property 3 runs past the end of the list, and "
       "the host never sees it or those after it"},
      {WriteListModule("Stub.mvr", stub),
       "the list is 4 bytes, shorter than its 8-byte header: the host reads no property from it"},
      {WriteListModule("Prefix.tzx", sdk::PiPLResource(sdk::Kind(sdk::kKindEffect), sdk::Name("Prefix"))),
       "the match name is only its prefix \"TZ.\": the list gives no match name of its own"},
      {WriteListModule("Hollow.q7f", sdk::PiPLResource(sdk::Kind(sdk::kKindQuickFilter))),
       "the match name is only its prefix \"QK.\": the list gives no match name of its own"},
      {Forgetful(),
       "the filter record announces 3 parameters but the list has records for only 1"},
      {Forgetful(),
       "the entry point RenderMain is not exported by the module's dynamic symbol table"},
      {WriteListModule("Bare.mvr", sdk::PiPLResource(sdk::Kind(sdk::kKindVideoFilter), sdk::MatchName("Bare"),
                                                     sdk::EntryPoint("BareMain"))),
       "the entry point BareMain is not exported by the module's dynamic symbol table"},
      {rawKeys,
       "the name \"$$$/PlugHarborTest/RawKeys/Name\" is a text key without a default text (\"=...\") and "
       "without a translation for en_US: the host shows the key itself"},
      {rawKeys,
       "parameter 0's name \"$$$/PlugHarborTest/RawKeys/Amount\" is a text key without a default text "
       "(\"=...\") and without a translation for en_US: the host shows the key itself"},
      {translated,
       "the match name \"TZ.\xC3\x9C" "bersetzt\" of the translated resource file " + translated +
           ".german differs from the module's own \"TZ.Translated\": the host knows the plug-in by another "
           "name in each language",
       "de_DE"},
      {translated,
       "the translated resource file " + translated +
           ".german gives no category: the host files the plug-in under \"3rd Party\", not under the module's "
           "own \"Stylize\"",
       "de_DE"},
      {bare.string(),
       "the module itself has no property list: in a language without a translated resource file the host "
       "finds no plug-in in it",
       "de_DE"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.path + " " + testCase.warning);
    // Each case is run twice: a plain run prints the warning and succeeds, a strict one fails on
    // it. The newline on both sides makes the warning match as a whole line.
    const phtest::ToolOutcome run = RunTool({"inspect", "--language", testCase.language, testCase.path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Holds(run.out, "\nWarning:\t" + testCase.warning + "\n")) << run.out;
    EXPECT_EQ(RunTool({"inspect", "--strict", "--language", testCase.language, testCase.path}).status, 1);
  }
  // The runs above left the language at de_DE.
  const phtest::ToolOutcome forgetful = RunTool({"inspect", "--language", "en_US", Forgetful()});
  EXPECT_TRUE(Holds(forgetful.out, "Entry point:\tRenderMain, not exported\n"));
  // Index 7 is the Bare.mvr case, so a case put in before it would shift what is described here.
  // The run names no language and gets en_US from the run before.
  const phtest::ToolOutcome bareMvr = RunTool({"inspect", cases[7].path});
  EXPECT_TRUE(Holds(bareMvr.out, "Entry point:\tBareMain, not exported (the module has no dynamic symbol table)\n"));
  EXPECT_TRUE(Holds(bareMvr.out, "Kind:\t1447455860 (VFlt, video filter)\n"));
  // The category with a default text, and an English run of the effect.
  const phtest::ToolOutcome raw = RunTool({"inspect", rawKeys});
  // The category is a text key too but has a default text, so it is shown as Stylize and draws no
  // warning.
  EXPECT_TRUE(Holds(raw.out, "Category:\tStylize\n"));
  EXPECT_FALSE(Holds(raw.out, "the category")) << raw.out;
  // Translated.tzx warns in de_DE alone of the two languages used here, so a strict English run
  // succeeds.
  EXPECT_EQ(RunTool({"inspect", "--strict", translated}).status, 0);
  EXPECT_EQ(RunTool({"inspect", "--strict", Fixture("Blur.tzx")}).status, 0);
}

TEST_F(DescribeCommand, ATextKeyWithATranslationIsNotShownRaw) {
  const std::filesystem::path translations = mDir.Path() / "Translations";
  std::filesystem::create_directories(translations);
  // The file translates the name and leaves out the parameter's key, so the first warning must go
  // and the second must stay.
  phtest::WriteText(translations / "en_US.txt", "$$$/PlugHarborTest/RawKeys/Name=Raw Keys\n");
  const phtest::ScopedSetting folder(Host::Setting::TranslationsDir, translations.string());
  const phtest::ToolOutcome run = RunTool({"inspect", PLUGHARBOR_TOOL_FIXTURE_DIR "/RawKeys.mvr"});
  EXPECT_TRUE(Holds(run.out, "\nName:\tRaw Keys\n")) << run.out;
  EXPECT_FALSE(Holds(run.out, "Warning:\tthe name")) << run.out;
  EXPECT_TRUE(Holds(run.out, "Warning:\tparameter 0's name")) << run.out;
}

TEST_F(DescribeCommand, ReadsNarrowTextsInTheGivenCodePage) {
  // Byte 0xE9 is e with acute in windows-1252 and comes out as the UTF-8 bytes C3 A9. The list has
  // no kind, which is a warning and no failure, hence status 0.
  const std::string path = WriteListModule("Cafe.mvr", sdk::PiPLResource(sdk::Name("Caf\xE9")));
  const phtest::ToolOutcome run = RunTool({"inspect", "--codepage", "windows-1252", path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Holds(run.out, "Name:\tCaf\xC3\xA9\n")) << run.out;
  EXPECT_TRUE(Holds(run.out, "Kind:\t0 (0x00000000, none)\n"));
}

TEST_F(DescribeCommand, NamesEveryFileItCannotShowAndGoesOn) {
  const std::filesystem::path dir = mDir.Path();
  phtest::WriteText(dir / "notes.txt", "plain text\n");
  phtest::WriteText(dir / "empty.mvr", "");
  const std::vector<uint8_t> module = phtest::ReadBytes(Fixture("Blur.tzx"));
  // The first 1000 bytes still hold the ELF header, but the section table it points to is cut off.
  phtest::WriteBytes(dir / "cut.tzx", {module.begin(), module.begin() + 1000});
  phtest::CopyFixture("Blur.tzx", dir / "Caf\xE9.tzx");  // a Latin-1 name
  // Two bytes are the part before the list alone, so nothing is left of the list. That is an
  // error, where the 4 bytes left in Stub.mvr gave a warning.
  phtest::WriteBytes(dir / "hollow.mvr", phtest::BuildElfImage({.sections = {{".rsrc.PiPL", {0, 0}}}}).bytes);

  const std::pair<std::string, std::string> failures[] = {
      {(dir / "missing.mvr").string(), "no such file"},
      {(dir / "notes.txt").string(), "not a module (not an ELF file)"},
      {(dir / "empty.mvr").string(), "not a module (not an ELF file)"},
      {(dir / "cut.tzx").string(),
       "truncated or malformed ELF file: the section table lies past the end of the file"},
      {(dir / "Caf\xE9.tzx").string(), "the file name is not valid UTF-8"},
      {Fixture("Plain.mvr"), "has no property list"},
      {(dir / "hollow.mvr").string(), "its property list is empty"},
  };
  std::vector<std::string> args = {"inspect"};
  std::string expectedErr;
  // The messages are expected in the order of the arguments, one line each and nothing else.
  for (const auto& [path, reason] : failures) {
    args.push_back(path);
    expectedErr += "plugharbor inspect: " + path + ": " + reason + "\n";
  }
  // Comes last, after all the failing files, so it is shown only if none of them ended the run.
  args.push_back(Fixture("Blur.tzx"));
  const phtest::ToolOutcome run = RunTool(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, expectedErr);
  // rfind limited to position 0 is a test for the start of the text, so nothing may be printed for
  // the failed files before it.
  EXPECT_EQ(run.out.rfind("File:\t" + Fixture("Blur.tzx") + "\n", 0), 0u) << "the good file still shows";

  // After "--" every argument is a file, even one that looks like an option.
  const phtest::ToolOutcome dashed = RunTool({"inspect", "--", "--help"});
  EXPECT_EQ(dashed.status, 1);
  EXPECT_EQ(dashed.err, "plugharbor inspect: --help: no such file\n");
}

TEST_F(DescribeCommand, FolderArgumentsDescribeTheirModulesInScanOrder) {
  const std::filesystem::path dir = mDir.Path();
  std::filesystem::create_directories(dir / "sub");
  std::filesystem::create_directories(dir / ".hidden");
  phtest::CopyFixture("Blur.tzx", dir / "sub" / "Blur.tzx");
  phtest::CopyFixture("Blur.tzx.german", dir / "sub" / "Blur.tzx.german");
  phtest::CopyFixture("Trap.mvr", dir / "Trap.mvr");
  // Files under a folder whose name starts with a dot are left out of the scan.
  phtest::CopyFixture("Trap.mvr", dir / ".hidden" / "Hidden.mvr");
  // The extension counts in upper case too: the file is taken as a module and then fails for want
  // of a list.
  phtest::CopyFixture("Plain.mvr", dir / "Plain.MVR");
  phtest::WriteText(dir / "readme.txt", "not a module");

  const phtest::ToolOutcome run = RunTool({"inspect", "--language", "de_DE", dir.string()});
  EXPECT_EQ(run.status, 1) << "Plain.MVR has no list";
  EXPECT_EQ(run.err, "plugharbor inspect: " + (dir / "Plain.MVR").string() + ": has no property list\n");
  // By name alone Blur.tzx would come before Trap.mvr, so the order of the two shows that depth
  // decides.
  const size_t trap = run.out.find("File:\t" + (dir / "Trap.mvr").string() + "\n");
  const size_t blur = run.out.find("File:\t" + (dir / "sub" / "Blur.tzx").string() + "\n");
  ASSERT_NE(trap, std::string::npos) << run.out;
  ASSERT_NE(blur, std::string::npos) << run.out;
  EXPECT_LT(trap, blur) << "a folder's files come before its sub-folders'";
  EXPECT_TRUE(Holds(run.out, "Read from:\t" + (dir / "sub" / "Blur.tzx.german").string()));
  EXPECT_FALSE(Holds(run.out, "Hidden.mvr"));
  // The German file is read for its module and not taken as a module of its own.
  EXPECT_FALSE(Holds(run.out, "File:\t" + (dir / "sub" / "Blur.tzx.german").string()));

  std::filesystem::create_directories(dir / "empty");
  const phtest::ToolOutcome empty = RunTool({"inspect", (dir / "empty").string()});
  // A folder without modules gets a message but is no failure, unlike a missing file.
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.err, "plugharbor inspect: " + (dir / "empty").string() + ": no module files in this folder\n");
}

TEST_F(DescribeCommand, JsonGivesTheSameFactsAsData) {
  const std::string missing = (mDir.Path() / "missing.tzx").string();
  const phtest::ToolOutcome run =
      RunTool({"inspect", "--json", Fixture("Blur.tzx"), Forgetful(), missing});
  EXPECT_EQ(run.status, 1);
  const nlohmann::json files = nlohmann::json::parse(run.out);
  // The missing file has its own entry in the array, in argument order, so results can be matched
  // to arguments.
  ASSERT_EQ(files.size(), 3u);

  const nlohmann::json& blur = files[0];
  EXPECT_EQ(blur["file"], Fixture("Blur.tzx"));
  EXPECT_EQ(blur["readFrom"], Fixture("Blur.tzx"));
  EXPECT_EQ(blur["name"], "Blur");
  EXPECT_EQ(blur["matchName"], "TZ.Blur");
  // Objects compare as a whole whatever the order of their keys, so an extra or missing key fails
  // too.
  EXPECT_EQ(blur["kind"], (nlohmann::json{{"value", 1699105620}, {"code", "eFKT"}, {"meaning", "effect"}}));
  EXPECT_EQ(blur["version"], (nlohmann::json{{"value", 131073}, {"hex", "0x00020001"}}));
  EXPECT_EQ(blur["specVersion"]["value"], 3);
  EXPECT_EQ(blur["category"], "Blur & Sharpen");
  EXPECT_EQ(blur["entryPoint"], (nlohmann::json{{"name", "EffectMain"}, {"exported", true}}));
  EXPECT_EQ(blur["filter"]["flags"], 0x1F);
  EXPECT_EQ(blur["filter"]["parameterCount"], 2);
  ASSERT_EQ(blur["filter"]["parameters"].size(), 2u);
  EXPECT_EQ(blur["filter"]["parameters"][1],
            (nlohmann::json{{"index", 1}, {"name", "Edges"}, {"id", 11}, {"dataType", 1}, {"validMin", 0.0},
                            {"validMax", 1.0}}));
  EXPECT_EQ(blur["warnings"], nlohmann::json::array());

  EXPECT_EQ(files[1]["entryPoint"]["exported"], false);
  // The wrong parameter count and the entry point that is not exported.
  EXPECT_EQ(files[1]["warnings"].size(), 2u);
  EXPECT_EQ(files[2], (nlohmann::json{{"file", missing}, {"error", "no such file"}}));
}

}  // namespace
