// .reg text through "plugharbor cache export" and "import": every value type
// and non-ASCII names survive a round trip in each form written, the forms a
// registry editor writes are read, what the store cannot hold is refused
// with its line, an import is all or nothing, and a key that .reg text
// cannot express is left out of an export and named.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "RegText.h"
#include "RegistryTree.h"
#include "SearchRoots.h"
#include "ToolRun.h"
#include "ToolSandbox.h"
#include "kelpcore/Text.h"

namespace {

using kelpcore::utility::UTF8to16;
using phtest::Holds;
using phtest::RunTool;
using plugharbor_tool::RegKey;
using plugharbor_tool::RegKeyPath;

// Builds the bytes of a UTF-16LE file by hand, so expected outputs and import inputs do not depend
// on the byte order of the machine or on the code under test.
std::string Utf16LeWithBom(const std::string& utf8) {
  std::string bytes = "\xFF\xFE";
  // The low byte goes first: U+00F6 becomes F6 00 and U+65E5 becomes E5 65. A character above
  // U+FFFF arrives as two units and so takes four bytes.
  for (char16_t unit : UTF8to16(utf8)) bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  return bytes;
}

// The fixture writes .reg files into the sandbox and looks at the registry stores directly, so
// what an import did is judged without relying on the export command.
class RegText : public phtest::ToolSandbox {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (mDir.Path() / name).string();
    // Binary mode keeps "\r\n" and raw bytes as given. The temporary stream is closed at the end
    // of the statement, so the file is complete when its path is returned, and reusing a name
    // replaces the earlier content.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The read status is dropped, so a key that does not exist shows up as an empty vector; the
  // round trip test relies on that after deleting its key.
  static std::vector<RegKey> Tree(const RegKeyPath& path) {
    std::vector<RegKey> keys;
    plugharbor_tool::ReadRegKeyTree(path, keys);
    return keys;
  }
  // Compares position by position, so keys and values must come in the same order as well as
  // match. The sizes are compared first, which keeps the indexes into the second tree in range.
  static bool SameTree(const std::vector<RegKey>& a, const std::vector<RegKey>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!(a[i].path == b[i].path) || a[i].values.size() != b[i].values.size()) return false;
      for (size_t j = 0; j < a[i].values.size(); ++j)
        if (a[i].values[j].name != b[i].values[j].name || a[i].values[j].data != b[i].values[j].data) return false;
    }
    return true;
  }
  // Root 0 is the user store and 1 the machine store. Opening does not create the key, and an
  // error of whatever kind counts as "does not exist".
  static bool KeyExists(int32_t root, const char16_t* path) {
    XKT::RegistryKey key;
    return key.Open(root, path) == 0;
  }
};

// Each store is filled with awkward names and values, exported, emptied and imported again, once
// as UTF-16 and once as UTF-8. The result is compared with a snapshot taken before the first
// export, so a loss in either form shows.
TEST_F(RegText, EveryValueTypeAndNonAsciiNameSurvivesARoundTripInEachForm) {
  for (int root : {0, 1}) {
    XKT::RegistryKey top, odd;
    ASSERT_EQ(top.Create(root, u"Software\\Round Trip"), 0);
    ASSERT_EQ(top.SetUInt32Value(u"Version", 50), 0);
    // The largest 32-bit value would expose a conversion through a signed type.
    ASSERT_EQ(top.SetUInt32Value(u"Max", 0xFFFFFFFFu), 0);
    ASSERT_EQ(top.SetUInt64Value(u"Big", 0x0123456789ABCDEFull), 0);
    // An empty name is the key's default value, for which .reg text has a notation of its own
    // instead of a quoted name.
    ASSERT_EQ(top.SetStringValue(u"", u"the default value"), 0);
    // Both the name and the data hold backslashes and quotes, the characters that must be escaped
    // inside a quoted .reg string.
    ASSERT_EQ(top.SetStringValue(u"back\\slash \"quoted\"", u"C:\\Plug-ins\\ \"x\""), 0);
    // U+1F600 lies outside the 16-bit range, so it is a surrogate pair in UTF-16 and four bytes in
    // UTF-8; both forms must bring back the same two units.
    ASSERT_EQ(top.SetStringValue(u"Gr\u00F6\u00DFe \u65E5\u672C", u"\u00C4rger \U0001F600"), 0);
    // Line breaks would split a quoted string over several lines, so such text has to be written
    // as hex(1) bytes.
    ASSERT_EQ(top.SetStringValue(u"lines", u"one\r\ntwo\nthree"), 0);
    ASSERT_EQ(top.SetStringValue(u"empty", u""), 0);
    // The explicit length of 3 keeps the embedded zero; built from the literal alone, the string
    // would end after "a".
    ASSERT_EQ(top.SetStringValue(u"zero", UTF16String(u"a\0b", 3)), 0);
    ASSERT_EQ(top.SetStringValue(u"lone", UTF16String(u"x\xD800y")), 0);
    std::vector<uint8_t> blob(100);
    // Multiples of 7 wrap at 256 (37 * 7 = 259 gives 3), so neighbouring bytes differ and a lost
    // or swapped byte is noticed. A hundred of them also need several continued lines.
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(top.SetBinaryValue(u"Pipl", blob), 0);
    // Binary data of length zero has to come back as an existing binary value and neither vanish
    // nor become an empty string.
    ASSERT_EQ(top.SetBinaryValue(u"nothing", {}), 0);
    ASSERT_EQ(odd.Create(top, u"Gr\u00F6\u00DFe \"1\" \u00E9.tzx"), 0);
    ASSERT_EQ(odd.SetUInt32Value(u"Ignore", 1), 0);
    XKT::RegistryKey empty;
    // A key with neither values nor sub-keys survives only if the export writes its key line for
    // its own sake.
    ASSERT_EQ(empty.Create(odd, u"Com Module"), 0);

    const RegKeyPath path{root, {u"Software", u"Round Trip"}};
    const std::vector<RegKey> before = Tree(path);
    // The key itself, the ".tzx" key below it and "Com Module" below that.
    ASSERT_EQ(before.size(), 3u);
    // One store is addressed by the long root name and the other by the short one, so both
    // spellings are covered.
    const std::string key = root == 0 ? "HKEY_CURRENT_USER\\Software\\Round Trip" : "HKLM\\Software\\Round Trip";
    for (const char* form : {"", "--utf8"}) {
      SCOPED_TRACE(std::to_string(root) + form);
      const std::string file = (mDir.Path() / "round.reg").string();
      std::vector<std::string> args = {"cache", "export", key, "-o", file};
      // The empty form stands for the default output; it must not reach the tool as an empty
      // argument.
      if (*form) args.push_back(form);
      const phtest::ToolOutcome exported = RunTool(args);
      ASSERT_EQ(exported.status, 0) << exported.err;

      XKT::RegistryKey software;
      ASSERT_EQ(software.Open(root, u"Software"), 0);
      // The tree is removed through its parent and then checked to be gone, so whatever the
      // comparison finds later was put there by the import. The second form starts from what the
      // first one restored.
      ASSERT_EQ(software.DeleteSubKey(u"Round Trip"), 0);
      ASSERT_TRUE(Tree(path).empty());
      const phtest::ToolOutcome imported = RunTool({"cache", "import", file});
      ASSERT_EQ(imported.status, 0) << imported.err;
      EXPECT_TRUE(SameTree(Tree(path), before)) << RunTool({"cache", "export", "--utf8", key}).out;
    }
  }
}

// Byte for byte what a registry editor writes: UTF-16LE with a byte order
// mark and CRLF, or with --utf8 the same text as UTF-8 with a byte order mark.
TEST_F(RegText, WritesTheFormARegistryEditorReadsBack) {
  XKT::RegistryKey key;
  ASSERT_EQ(key.Create(0, u"Software\\Gr\u00F6\u00DFe"), 0);
  ASSERT_EQ(key.SetUInt32Value(u"n", 42), 0);
  ASSERT_EQ(key.SetUInt64Value(u"q", 1), 0);
  ASSERT_EQ(key.SetStringValue(u"a\\\"b", u"x\\\"y"), 0);
  ASSERT_EQ(key.SetStringValue(u"Gr\u00F6\u00DFe", u"\u00FC"), 0);
  ASSERT_EQ(key.SetStringValue(u"nl", u"a\nb"), 0);
  // Thirty bytes are enough to force one continuation. The name and "hex:" take 8 characters and
  // 23 bytes with commas take 69, so with the backslash the line has 78; a 24th byte would make it
  // 81.
  ASSERT_EQ(key.SetBinaryValue(u"z", std::vector<uint8_t>(30, 0xAB)), 0);
  // Worked values: 42 is 2a in hexadecimal, padded to eight digits. "a", a line feed and "b" are
  // three UTF-16 units, and with the terminating zero they give the eight bytes of the hex(1)
  // line. The 64-bit 1 is written low byte first.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Gr\u00F6\u00DFe]\r\n"
      "\"a\\\\\\\"b\"=\"x\\\\\\\"y\"\r\n"
      "\"Gr\u00F6\u00DFe\"=\"\u00FC\"\r\n"
      "\"n\"=dword:0000002a\r\n"
      "\"nl\"=hex(1):61,00,0a,00,62,00,00,00\r\n"
      "\"q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
      "\"z\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\r\n"
      "  ab,ab,ab,ab,ab,ab,ab\r\n";
  const phtest::ToolOutcome wide = RunTool({"cache", "export", "HKCU\\Software\\Gr\u00F6\u00DFe"});
  EXPECT_EQ(wide.status, 0) << wide.err;
  // Without -o the bytes go to standard output, so the byte order mark and the line ends are part
  // of the comparison.
  EXPECT_EQ(wide.out, Utf16LeWithBom(text));
  const phtest::ToolOutcome narrow = RunTool({"cache", "export", "--utf8", "HKCU\\Software\\Gr\u00F6\u00DFe"});
  EXPECT_EQ(narrow.status, 0) << narrow.err;
  EXPECT_EQ(narrow.out, "\xEF\xBB\xBF" + text);
}

// A registry editor's UTF-16 file (CRLF or LF), UTF-8 with or without a
// byte order mark, and an old REGEDIT4 file in the code page all set the
// VST folder in the machine store for the library to read.
TEST_F(RegText, ImportsEachFormAnEditorWrites) {
  const std::string body =
      "[HKEY_LOCAL_MACHINE\\Software\\VST]\r\n\"VSTPluginsPath\"=\"/opt/vst Gr\u00F6\u00DFe\"\r\n"
      "\"W\"=hex(4):2a,00,00,00\r\n\"S\"=hex(1):47,00,f6,00,00,00\r\n";
  // The line starting with ";" is a comment that the import has to pass over.
  const std::string v5 = "Windows Registry Editor Version 5.00\r\n\r\n; the VST folder\r\n" + body;
  std::string lineFeeds = v5;
  std::erase(lineFeeds, '\r');
  // A null code page means that no --codepage option is given. The narrow literals below are split
  // after \xDF because a following "e" would otherwise be read as another digit of the escape.
  const struct {
    const char* what;
    std::string bytes;
    const char* codePage;
  } cases[] = {
      {"UTF-16LE, CRLF", Utf16LeWithBom(v5), nullptr},
      {"UTF-16LE, LF", Utf16LeWithBom(lineFeeds), nullptr},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + v5, nullptr},
      {"UTF-8", lineFeeds, nullptr},
      // REGEDIT4 in windows-1252: "Gr\xF6\xDF" is "Größ", and hex(1) is narrow text too.
      {"REGEDIT4", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\VST]\r\n"
                   "\"VSTPluginsPath\"=\"/opt/vst Gr\xF6\xDF" "e\"\r\n"
                   "\"W\"=hex(4):2a,00,00,00\r\n\"S\"=hex(1):47,f6,00\r\n",
       "windows-1252"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.what);
    std::vector<std::string> args = {"cache", "import", Write("vst.reg", testCase.bytes)};
    // The option and its value are added together, and for the narrow form alone; the other forms
    // must be recognised from their first bytes.
    if (testCase.codePage) args.insert(args.end(), {"--codepage", testCase.codePage});
    const phtest::ToolOutcome run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // Asks the library rather than the tool, so the imported value is shown to be where a host
    // looks for it.
    EXPECT_EQ(ML::VSTPluginsFolder(), u"/opt/vst Gr\u00F6\u00DFe");
    XKT::RegistryKey vst;
    ASSERT_EQ(vst.Open(1, u"Software\\VST"), 0);
    uint32_t w = 0;
    UTF16String s;
    EXPECT_EQ(vst.GetUInt32Value(u"W", w), 0);
    EXPECT_EQ(w, 42u);
    EXPECT_EQ(vst.GetStringValue(u"S", s), 0);
    // Both hex(1) spellings, two bytes per character in the new format and one in the old, end as
    // the same two characters.
    EXPECT_EQ(s, u"G\u00F6");
    XKT::RegistryKey software;
    ASSERT_EQ(software.Open(1, u"Software"), 0);
    // Removes the key before the next form is imported; otherwise a form that imported nothing
    // would pass on the values left by the one before.
    ASSERT_EQ(software.DeleteSubKey(u"VST"), 0);
  }
}

// Besides a value and a key that exist, the text deletes a value and a key that do not. Those
// count as done already, so the import still succeeds.
TEST_F(RegText, ImportsDeletions) {
  XKT::RegistryKey vst, gone;
  ASSERT_EQ(vst.Create(1, u"Software\\VST"), 0);
  ASSERT_EQ(vst.SetUInt32Value(u"Old", 1), 0);
  ASSERT_EQ(gone.Create(0, u"Software\\Gone\\Below"), 0);
  const phtest::ToolOutcome deletion =
      RunTool({"cache", "import", Write("delete.reg", "Windows Registry Editor Version 5.00\n"
                                                      "[HKLM\\Software\\VST]\n\"Old\"=-\n\"Never\"=-\n"
                                                      "[-HKEY_CURRENT_USER\\Software\\Gone]\n"
                                                      "[-HKEY_CURRENT_USER\\Software\\Never There]\n")});
  ASSERT_EQ(deletion.status, 0) << deletion.err;
  uint32_t old = 0;
  // "Value not found" read through the handle opened before the import shows that the value went
  // while its key stayed.
  EXPECT_EQ(vst.GetUInt32Value(u"Old", old), XKT::kRegistry_ValueNotFound);
  // The deleted key had a sub-key, so a key deletion takes the tree below it along.
  EXPECT_FALSE(KeyExists(0, u"Software\\Gone"));
}

// Nothing of a file with an error is imported, whichever line holds it;
// what the store has no type for is refused with its line, not turned into
// another type.
TEST_F(RegText, ATextWithAnErrorImportsNothingAndNamesItsLine) {
  const std::string header = "Windows Registry Editor Version 5.00\n";
  // A valid block placed ahead of the faulty line. If lines were applied as they are read, this
  // key would exist after the failed import.
  const std::string good = "[HKEY_CURRENT_USER\\Software\\Half]\n\"kept\"=dword:00000001\n";
  const std::string noHeader =
      "the text must begin with \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"REGEDIT5\n" + good, "line 1: " + noHeader},
      {"", "line 1: " + noHeader},
      {header + "\"early\"=dword:1\n", "line 2: a value before the first key"},
      {header + good + "\"n\"=dword:123456789\n", "line 4: dword: takes up to 8 hexadecimal digits"},
      {header + good + "\"path\"=hex(2):25,00,41,00,25,00,00,00\n",
       "line 4: expandable text (hex(2), REG_EXPAND_SZ) has no type of its own in this registry, and imported as "
       "a plain string it would no longer be expanded"},
      {header + good + "\"m\"=hex(7):41,00,00,00,00,00\n",
       "line 4: a multi-string (hex(7), REG_MULTI_SZ) has no type of its own in this registry, and imported as one "
       "string or as binary it would change its meaning"},
      {header + good + "\"none\"=hex(0):\n",
       "line 4: a value without a type (hex(0), REG_NONE) has no type of its own in this registry, and imported as "
       "binary it would change its meaning"},
      {header + good + "\"be\"=hex(5):00,00,00,2a\n",
       "line 4: the value form hex(5) has no type in this registry (its types: unsigned 32-bit, unsigned 64-bit, "
       "string, binary)"},
      {header + good + "\"odd\"=hex(1):41,00,42\n", "line 4: hex(1): takes UTF-16LE text, an even number of bytes"},
      {header + good + "\"q\"=hex(b):01,02\n", "line 4: hex(b): takes exactly 8 bytes"},
      {header + good + "\"b\"=hex:1,zz\n", "line 4: hexadecimal bytes must be pairs of digits separated by commas"},
      {header + good + "\"open=\"x\n", "line 4: \"=\" expected after the value name"},
      {header + good + "\"s\"=\"unterminated\n", "line 4: a string must be one quoted text"},
      {header + good + "[HKEY_CLASSES_ROOT\\X]\n",
       "line 4: unknown root or empty key name in HKEY_CLASSES_ROOT\\X (roots: HKEY_CURRENT_USER, "
       "HKEY_LOCAL_MACHINE)"},
      {header + good + "[HKEY_CURRENT_USER\\Software\n", "line 4: a key line must end with \"]\""},
      {header + good + "[-HKEY_CURRENT_USER]\n", "line 4: a whole root cannot be deleted"},
      {header + good + "[-HKCU\\Software\\X]\n\"v\"=dword:1\n", "line 5: a value of a key being deleted"},
      {header + good + "\"s\"=\"Gr\xF6\xDF" "e\"\n",
       "line 4: bytes that are not UTF-8 (a text without a byte order mark and without the REGEDIT4 header is "
       "read as UTF-8)"},
      // The sandbox's code page is UTF-8: windows-1252 bytes do not decode.
      {"REGEDIT4\n" + good + "\"s\"=\"Gr\xF6\xDF" "e\"\n",
       "line 4: bytes that are not text in the code page UTF-8 (give the file's code page with --codepage, e.g. "
       "windows-1252)"},
      {Utf16LeWithBom(header + good) + "x", "line 4: the UTF-16 text ends in half a character"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.error);
    const std::string file = Write("bad.reg", testCase.text);
    const phtest::ToolOutcome run = RunTool({"cache", "import", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "plugharbor cache import: " + file + ": " + testCase.error + "; nothing was imported\n");
    // Checked after each case, which also keeps one case from leaving the key behind for the next.
    EXPECT_FALSE(KeyExists(0, u"Software\\Half"));
  }
  const phtest::ToolOutcome missing = RunTool({"cache", "import", (mDir.Path() / "none.reg").string()});
  EXPECT_EQ(missing.status, 1);
  // A file that cannot be opened has no line to name, so the message stops after the path and the
  // reason.
  EXPECT_EQ(missing.err, "plugharbor cache import: " + (mDir.Path() / "none.reg").string() + ": cannot be read\n");
}

// A file whose second block is in a store that cannot be written leaves the
// first store as it was, in either order.
TEST_F(RegText, AFileTouchingAStoreThatCannotBeWrittenWritesNeither) {
  // Makes the machine store unusable by replacing its file with text that is no database, while
  // the user store stays usable.
  std::ofstream(mDir.Path() / "machine-registry.sqlite", std::ios::binary) << "not a registry store";
  // Drops the stores already open, so that the next access opens the damaged file instead of going
  // on with the earlier one.
  XKT::ResetRegistryStores();
  const std::string user = "[HKEY_CURRENT_USER\\Software\\First]\n\"kept\"=dword:00000001\n";
  const std::string machine = "[HKEY_LOCAL_MACHINE\\Software\\Second]\n\"v\"=\"x\"\n";
  // With the user block first, writing block by block would already have stored "First" before the
  // machine store failed. Both orders therefore require the stores to be checked before anything
  // is written.
  for (const std::string& body : {user + machine, machine + user}) {
    const std::string file = Write("both.reg", "Windows Registry Editor Version 5.00\n" + body);
    const phtest::ToolOutcome run = RunTool({"cache", "import", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "plugharbor cache import: " + file +
                           ": the machine store (HKEY_LOCAL_MACHINE) cannot be written: it cannot be opened or "
                           "created, or is no registry store; nothing was imported\n");
    EXPECT_FALSE(KeyExists(0, u"Software\\First"));
  }
  // The user store alone imports, and the check leaves nothing behind.
  const phtest::ToolOutcome userOnly =
      RunTool({"cache", "import", Write("user.reg", "Windows Registry Editor Version 5.00\n" + user)});
  // A damaged machine store does not matter to a file that does not touch it.
  EXPECT_EQ(userOnly.status, 0) << userOnly.err;
  std::vector<RegKey> keys;
  ASSERT_EQ(plugharbor_tool::ReadRegKeyTree(RegKeyPath{0, {}}, keys), 0);
  // The exact count shows that testing whether a store can be written leaves no key of its own in
  // it.
  ASSERT_EQ(keys.size(), 3u);  // the root, Software, First
  // Keys are read parent first, so the deepest of the three is the last.
  EXPECT_EQ(keys[2].path.names, (std::vector<UTF16String>{u"Software", u"First"}));
}

// A commit that the disk refuses (the file-size limit stands in for a full
// disk) is an error, not an import, in a process of its own.
TEST_F(RegText, ACommitTheDiskRefusesFailsTheImport) {
  std::string value = "hex:";
  // Makes 512 KiB of data, twice the file-size limit set in the child, so the store cannot hold
  // the value whatever else is in it.
  for (int i = 0; i < 512 * 1024; ++i) value += i == 0 ? "07" : ",07";
  // The text file is larger than the limit itself, so it has to be written before the limit is in
  // force.
  const std::string file = Write(
      "large.reg", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Large]\n\"v\"=" + value + "\n");
  // The size limit and the ignored signal apply to a whole process. Setting them in a child keeps
  // them away from the other tests.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An open SQLite database must not be used across a fork, so the child gives up the inherited
    // stores before the tool opens them anew.
    XKT::AbandonRegistryStoresInForkedChild();
    // By default this signal ends a process that writes past the limit. Ignored, it lets the write
    // fail with an error the import can report.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit small{256 * 1024, 256 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(2);
    const phtest::ToolOutcome run = RunTool({"cache", "import", file});
    const bool named = phtest::Holds(run.err, "the user store (HKEY_CURRENT_USER) cannot be written");
    // Leaves without running the parent's exit handlers or test reporting a second time. The
    // status carries the result: 0 for the expected refusal, 1 for any other outcome, 2 when the
    // limit could not be set.
    _exit(run.status == 1 && named ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child exited by itself, so a child killed by a
  // signal has to fail here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the refused commit was reported as an import";
  // Makes the parent open the store again and see what is on disk after the child's attempt, not
  // what it held before the fork.
  XKT::ResetRegistryStores();
  EXPECT_FALSE(KeyExists(0, u"Software\\Large"));
}

// A key that .reg text cannot express is left out with everything below
// it and named; the rest is exported and the exit status says so.
TEST_F(RegText, ExportLeavesOutAndNamesWhatItCannotWrite) {
  // Below one key stand a name with a line break, a name with a backslash, and a good key with one
  // value that cannot be written. The export must drop exactly those and keep the rest.
  XKT::RegistryKey key, lined, slashed, below, fine;
  ASSERT_EQ(key.Create(0, u"Software\\Odd"), 0);
  ASSERT_EQ(lined.Create(key, u"two\nlines.tzx"), 0);
  ASSERT_EQ(lined.SetUInt32Value(u"Ignore", 1), 0);
  // Created below an open key, the backslash is part of a single name, as the expected message
  // shows; in a path given with a root it separates two keys.
  ASSERT_EQ(slashed.Create(key, u"back\\slash.tzx"), 0);
  ASSERT_EQ(below.Create(slashed, u"Module"), 0);
  // This key could be written by itself but is left out with its parent, and it gets no message of
  // its own.
  ASSERT_EQ(below.SetUInt32Value(u"n", 1), 0);
  ASSERT_EQ(fine.Create(key, u"Fine.tzx"), 0);
  ASSERT_EQ(fine.SetUInt32Value(u"Ignore", 0), 0);
  // A bad value name costs that value alone: the key and its "Ignore" value are still exported.
  ASSERT_EQ(fine.SetUInt32Value(u"bad\nname", 2), 0);

  const phtest::ToolOutcome run = RunTool({"cache", "export", "--utf8", "HKCU\\Software\\Odd"});
  // A partial export still writes its text but ends with 1, so a caller can tell it from a
  // complete one.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Odd]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Odd\\Fine.tzx]\r\n"
            "\"Ignore\"=dword:00000000\r\n");
  // The messages follow the order in which the keys are walked. A line break inside a name is
  // shown as a backslash and "n", which keeps each message on one line.
  EXPECT_EQ(run.err,
            "plugharbor cache export: skipped the key \"back\\slash.tzx\" below HKEY_CURRENT_USER\\Software\\Odd "
            "and everything below it: a key name holding \"\\\" cannot be expressed in .reg text (an editor would "
            "read two keys)\n"
            "plugharbor cache export: skipped the value \"bad\\nname\" of the key \"Fine.tzx\" below "
            "HKEY_CURRENT_USER\\Software\\Odd: a value name holding a line break cannot be written to .reg text\n"
            "plugharbor cache export: skipped the key \"two\\nlines.tzx\" below HKEY_CURRENT_USER\\Software\\Odd "
            "and everything below it: a key name holding a line break cannot be written to .reg text\n");

  // Written to a file, the same as UTF-16.
  const std::string file = (mDir.Path() / "odd.reg").string();
  EXPECT_EQ(RunTool({"cache", "export", "HKCU\\Software\\Odd", "-o", file}).status, 1);
  std::ifstream written(file, std::ios::binary);
  // The first three bytes of the earlier output are the UTF-8 byte order mark; they are cut off
  // because the helper puts the UTF-16 mark in front itself.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}),
            Utf16LeWithBom(run.out.substr(3)));

  EXPECT_EQ(RunTool({"cache", "export", "HKCU\\Software\\Nothing"}).err,
            "plugharbor cache export: no such key HKEY_CURRENT_USER\\Software\\Nothing\n");
  // A path without a root name is a usage error and gives 2, apart from the 1 used for a key that
  // is missing or left out.
  EXPECT_EQ(RunTool({"cache", "export", "Software\\Odd"}).status, 2);
}

}  // namespace
