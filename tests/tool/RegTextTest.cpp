// .reg text through "plugharbor cache export" and "import": every value type
// and awkward names survive a round trip, Windows' own form is read, and a
// text with an error imports nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "RegText.h"
#include "RegistryTree.h"
#include "SearchRoots.h"
#include "ToolRun.h"
#include "ToolSandbox.h"
#include "kelpcore/Text.h"

namespace {

using phtest::RunTool;
using plugharbor_tool::RegKey;
using plugharbor_tool::RegKeyPath;

// Each test starts on the sandbox's own registry stores and works on them both directly and
// through the tool. The helpers put input files into the sandbox and read key trees back without
// going through .reg text, so the expected state does not depend on the code under test.
class RegText : public phtest::ToolSandbox {
 protected:
  // Binary mode keeps CRLF and UTF-16 bytes as they are. The stream is a temporary, so the file is
  // flushed and closed before the path is returned. A second call with the same name replaces the
  // file.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (mDir.Path() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The result code is dropped: a key that does not exist shows as an empty vector, which the
  // round trip test uses to check its deletion.
  static std::vector<RegKey> Tree(const RegKeyPath& path) {
    std::vector<RegKey> keys;
    plugharbor_tool::ReadRegKeyTree(path, keys);
    return keys;
  }
  // Keys and values are paired by index, so both trees must list them in the same order. The size
  // checks come first and keep the indexes into b in range.
  static bool SameTree(const std::vector<RegKey>& a, const std::vector<RegKey>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!(a[i].path == b[i].path) || a[i].values.size() != b[i].values.size()) return false;
      for (size_t j = 0; j < a[i].values.size(); ++j)
        if (a[i].values[j].name != b[i].values[j].name || a[i].values[j].data != b[i].values[j].data) return false;
    }
    return true;
  }
};

TEST_F(RegText, EveryValueTypeAndAwkwardNameSurvivesARoundTrip) {
  // Root 0 is the user store and root 1 the machine store; the key handles live inside the loop,
  // so neither pass works on keys of the other.
  for (int root : {0, 1}) {
    SCOPED_TRACE(root);
    XKT::RegistryKey top, odd;
    ASSERT_EQ(top.Create(root, u"Software\\Round Trip"), 0);
    ASSERT_EQ(top.SetUInt32Value(u"Version", 50), 0);
    ASSERT_EQ(top.SetUInt32Value(u"Max", 0xFFFFFFFFu), 0);
    ASSERT_EQ(top.SetUInt64Value(u"Big", 0x0123456789ABCDEFull), 0);
    ASSERT_EQ(top.SetStringValue(u"", u"the default value"), 0);
    ASSERT_EQ(top.SetStringValue(u"back\\slash \"quoted\"", u"C:\\Plug-ins\\ \"x\""), 0);
    ASSERT_EQ(top.SetStringValue(u"Gr\u00F6\u00DFe \u65E5\u672C", u"\u00C4rger \U0001F600"), 0);
    ASSERT_EQ(top.SetStringValue(u"lines", u"one\r\ntwo\nthree"), 0);
    ASSERT_EQ(top.SetStringValue(u"empty", u""), 0);
    // The explicit length 3 keeps the zero and the "b" after it. Built from the literal alone, the
    // string would end at "a".
    ASSERT_EQ(top.SetStringValue(u"zero", UTF16String(u"a\0b", 3)), 0);
    std::vector<uint8_t> blob(100);
    // The cast wraps at 256, so i = 37 gives 259 and is stored as 3. A hundred bytes are also long
    // enough for the hex form to need continuation lines.
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(top.SetBinaryValue(u"Pipl", blob), 0);
    ASSERT_EQ(top.SetBinaryValue(u"nothing", {}), 0);
    // A file's key is named by the file: any character but "/" and zero.
    ASSERT_EQ(odd.Create(top, u"Blur\\ \"1\" \u00E9.tzx"), 0);
    ASSERT_EQ(odd.SetUInt32Value(u"Ignore", 1), 0);
    // A key without values has nothing but its own key line in the text, so it would be lost if
    // keys were written only for their values.
    XKT::RegistryKey empty;
    ASSERT_EQ(empty.Create(odd, u"Com Module"), 0);

    const RegKeyPath path{root, {u"Software", u"Round Trip"}};
    const std::vector<RegKey> before = Tree(path);
    // The three keys are Round Trip, the oddly named one and Com Module. A backslash taken as a
    // separator in the middle name would have made a fourth.
    ASSERT_EQ(before.size(), 3u);
    // One pass uses the long root name and the other the short one, so both spellings are read
    // from the command line.
    const std::string key = root == 0 ? "HKEY_CURRENT_USER\\Software\\Round Trip" : "HKLM\\Software\\Round Trip";
    const std::string file = (mDir.Path() / "round.reg").string();
    const phtest::ToolOutcome exported = RunTool({"cache", "export", key, "-o", file});
    ASSERT_EQ(exported.status, 0) << exported.err;

    XKT::RegistryKey software;
    ASSERT_EQ(software.Open(root, u"Software"), 0);
    // The tree must be gone before the import. Otherwise the old values would still be there and
    // the comparison would pass even if the import wrote nothing.
    ASSERT_EQ(software.DeleteSubKey(u"Round Trip"), 0);
    ASSERT_TRUE(Tree(path).empty());
    const phtest::ToolOutcome imported = RunTool({"cache", "import", file});
    ASSERT_EQ(imported.status, 0) << imported.err;
    // On a mismatch the message is a fresh export of the imported key, to be read against the
    // values set above.
    EXPECT_TRUE(SameTree(Tree(path), before)) << phtest::RunTool({"cache", "export", key}).out;
  }
}

TEST_F(RegText, WritesTheFormWindowsReads) {
  XKT::RegistryKey key;
  ASSERT_EQ(key.Create(0, u"Software\\Form"), 0);
  ASSERT_EQ(key.SetUInt32Value(u"n", 42), 0);
  ASSERT_EQ(key.SetUInt64Value(u"q", 1), 0);
  // In the registry this name is a, backslash, quote, b. The text puts a backslash before each of
  // the two special characters, giving a\\\"b between its quotes, and the data x\"y is treated
  // likewise.
  ASSERT_EQ(key.SetStringValue(u"a\\\"b", u"x\\\"y"), 0);
  // A line feed cannot stand inside one quoted line, so this string is expected as hex(1): UTF-16
  // with the low byte first, 61,00 0a,00 62,00, and the closing zero 00,00.
  ASSERT_EQ(key.SetStringValue(u"nl", u"a\nb"), 0);
  // Thirty bytes do not fit on one line: 23 go on the first, which ends in a comma and a
  // backslash, and the other 7 follow after two spaces.
  ASSERT_EQ(key.SetBinaryValue(u"z", std::vector<uint8_t>(30, 0xAB)), 0);
  const phtest::ToolOutcome run = RunTool({"cache", "export", "HKCU\\Software\\Form"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The whole output is compared, so order counts too: the values were set as n, q, a\"b, nl, z
  // and are expected sorted by name. Numbers differ in form: 42 is written as dword:0000002a, most
  // significant digit first, while the 64-bit 1 is a byte list with 01 in front.
  EXPECT_EQ(run.out,
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Software\\Form]\n"
            "\"a\\\\\\\"b\"=\"x\\\\\\\"y\"\n"
            "\"n\"=dword:0000002a\n"
            "\"nl\"=hex(1):61,00,0a,00,62,00,00,00\n"
            "\"q\"=hex(b):01,00,00,00,00,00,00,00\n"
            "\"z\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\n"
            "  ab,ab,ab,ab,ab,ab,ab\n");
}

// What a user writes by hand, or Windows' own UTF-16 file with CRLF, sets
// the VST folder in the machine store for the library to read.
TEST_F(RegText, ImportsWindowsTextAndDeletions) {
  // The hex forms carry little-endian data: hex(4) 2a,00,00,00 is the 32-bit number 42, and hex(2)
  // 41,00,00,00 is "A" with its closing zero. The last key line has no values and creates Gone for
  // the deletion further down.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n; the VST folder\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\VST]\r\n\"VSTPluginsPath\"=\"/opt/vst \u00FC\"\r\n"
      "\"Old\"=dword:00000001\r\n\"W\"=hex(4):2a,00,00,00\r\n\"E\"=hex(2):41,00,00,00\r\n"
      "[HKEY_CURRENT_USER\\Software\\Gone]\r\n";
  std::u16string wide = u"\uFEFF" + kelpcore::utility::UTF8to16(text);
  std::string bytes;
  // Each unit is split with its low byte first, so the byte order mark U+FEFF becomes FF FE at the
  // start of the file, the mark of little-endian UTF-16.
  for (char16_t unit : wide) bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  const phtest::ToolOutcome run = RunTool({"cache", "import", Write("vst.reg", bytes)});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ML::VSTPluginsFolder(), u"/opt/vst \u00FC");
  XKT::RegistryKey vst;
  ASSERT_EQ(vst.Open(1, u"Software\\VST"), 0);
  uint32_t w = 0;
  UTF16String e;
  EXPECT_EQ(vst.GetUInt32Value(u"W", w), 0);
  EXPECT_EQ(w, 42u);
  EXPECT_EQ(vst.GetStringValue(u"E", e), 0);
  EXPECT_EQ(e, u"A");

  // The second file is plain UTF-8 with bare line feeds. It also deletes a value and a key that do
  // not exist, and the status 0 below shows that this is no error.
  const phtest::ToolOutcome deletion =
      RunTool({"cache", "import", Write("delete.reg", "Windows Registry Editor Version 5.00\n"
                                                      "[HKLM\\Software\\VST]\n\"Old\"=-\n\"Never\"=-\n"
                                                      "[-HKEY_CURRENT_USER\\Software\\Gone]\n"
                                                      "[-HKEY_CURRENT_USER\\Software\\Never There]\n")});
  ASSERT_EQ(deletion.status, 0) << deletion.err;
  uint32_t old = 0;
  // The handle opened before the second import is still used here and sees the deletion.
  EXPECT_EQ(vst.GetUInt32Value(u"Old", old), XKT::kRegistry_ValueNotFound);
  XKT::RegistryKey gone;
  EXPECT_EQ(gone.Open(0, u"Software\\Gone"), XKT::kRegistry_KeyNotFound);
}

TEST_F(RegText, ATextWithAnErrorImportsNothing) {
  const std::string header = "Windows Registry Editor Version 5.00\n";
  const std::string good = "[HKEY_CURRENT_USER\\Software\\Half]\n\"kept\"=dword:00000001\n";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"REGEDIT4\n" + good, "line 1: the text must begin with \"Windows Registry Editor Version 5.00\""},
      {"", "line 1: the text must begin with \"Windows Registry Editor Version 5.00\""},
      {header + "\"early\"=dword:1\n", "line 2: a value before the first key"},
      {header + good + "\"n\"=dword:123456789\n", "line 4: dword: takes up to 8 hexadecimal digits"},
      {header + good + "\"m\"=hex(7):41,00,00,00\n",
       "line 4: the value form hex(7) has no registry type here (unsigned 32-bit, 64-bit, string, binary)"},
      {header + good + "\"q\"=hex(b):01,02\n", "line 4: hex(b): takes exactly 8 bytes"},
      {header + good + "\"b\"=hex:1,zz\n", "line 4: hexadecimal bytes must be pairs of digits separated by commas"},
      {header + good + "\"open=\"x\n", "line 4: \"=\" expected after the value name"},
      {header + good + "\"s\"=\"unterminated\n", "line 4: a string must be one quoted text"},
      {header + good + "[HKEY_CLASSES_ROOT\\X]\n",
       "line 4: unknown root or empty key name in HKEY_CLASSES_ROOT\\X (roots: HKEY_CURRENT_USER, "
       "HKEY_LOCAL_MACHINE)"},
      {header + good + "[HKEY_CURRENT_USER\\Software\n", "line 4: a key line must end with \"]\""},
      {header + good + "[-HKCU\\Software\\X]\n\"v\"=dword:1\n", "line 5: a value of a key being deleted"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.error);
    const std::string file = Write("bad.reg", testCase.text);
    const phtest::ToolOutcome run = RunTool({"cache", "import", file});
    EXPECT_EQ(run.status, 1);
    // The full text is compared, including the file name in front and the assurance at the end
    // that nothing was imported.
    EXPECT_EQ(run.err, "plugharbor cache import: " + file + ": " + testCase.error + "; nothing was imported\n");
    XKT::RegistryKey half;
    EXPECT_EQ(half.Open(0, u"Software\\Half"), XKT::kRegistry_KeyNotFound);
  }
  const phtest::ToolOutcome missing = RunTool({"cache", "import", (mDir.Path() / "none.reg").string()});
  EXPECT_EQ(missing.status, 1);
  // A file that cannot be opened fails before there is any text to parse, so its message ends
  // without the words about nothing being imported.
  EXPECT_EQ(missing.err, "plugharbor cache import: " + (mDir.Path() / "none.reg").string() + ": cannot be read\n");
}

TEST_F(RegText, ExportNamesWhatItCannotWrite) {
  XKT::RegistryKey key, lined;
  ASSERT_EQ(key.Create(0, u"Software\\Lines"), 0);
  // A string value with a line break can be written in hex form, but a key name stands in plain
  // text between its brackets and has no such way out.
  ASSERT_EQ(lined.Create(key, u"two\nlines.tzx"), 0);
  const phtest::ToolOutcome run = RunTool({"cache", "export", "HKCU\\Software\\Lines"});
  EXPECT_EQ(run.status, 1);
  // The good parent key is not printed either: the text is complete before any of it is written.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "plugharbor cache export: the key name \"two\nlines.tzx\" holds a line break, which .reg text cannot "
            "carry\n");
  // The key was given as HKCU, yet the message shows the full root name because it is formatted
  // from the parsed path.
  EXPECT_EQ(RunTool({"cache", "export", "HKCU\\Software\\Nothing"}).err,
            "plugharbor cache export: no such key HKEY_CURRENT_USER\\Software\\Nothing\n");
  // A key without a root is a usage error with status 2, unlike a well-formed key that does not
  // exist.
  EXPECT_EQ(RunTool({"cache", "export", "Software\\Lines"}).status, 2);
}

}  // namespace
