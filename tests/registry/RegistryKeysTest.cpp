// Keys: result codes, paths, case-insensitive names that keep their case,
// names from outside staying one key, enumeration and deleting trees.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "RegistryNames.h"
#include "RegistryTestSupport.h"
#include "kelpcore/Text.h"

namespace {

using namespace XKT;
using regtest::RegistryTest;

// Exercises how keys are created, found, listed and deleted, mostly through handles that are
// opened by a path from a root or by a single name below another handle. The two forms differ: a
// path is split at backslashes, a name is not. Lookups ignore case by full case folding, while
// listings and paths return the spelling used at creation. The naming tests repeat their lookups
// in three passes, over what the writes left in memory, over the file key by key, and over a
// subtree loaded at once, because all three must agree. Some tests also count rows in the store
// file directly.
class RegistryKeysTest : public RegistryTest {};

std::vector<UTF16String> Names(const std::vector<RegistryKey>& keys) {
  std::vector<UTF16String> names;
  for (const RegistryKey& key : keys) names.push_back(key.GetName());
  return names;
}

std::vector<UTF16String> SubKeyNames(const RegistryKey& key) {
  std::vector<RegistryKey> children;
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
  // returns one. After a failure the caller compares whatever was enumerated.
  EXPECT_EQ(key.EnumerateSubKeys(children), 0);
  return Names(children);
}

TEST_F(RegistryKeysTest, ResultCodesOfCreateOpenAndDelete) {
  RegistryKey key;
  EXPECT_EQ(key.Open(kRegistryRoot_User, u"Software\\Missing"), kRegistry_KeyNotFound);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.Create(kRegistryRoot_User, u"Software\\App"), kRegistry_Success);
  // KeyExisted counts as success but is not 0, so a test that compares Create with 0 also proves
  // that the key is new.
  EXPECT_EQ(key.Create(kRegistryRoot_User, u"Software\\App"), kRegistry_KeyExisted);
  EXPECT_TRUE(RegistrySucceeded(kRegistry_KeyExisted));
  EXPECT_EQ(key.Open(kRegistryRoot_User, u"Software\\App"), kRegistry_Success);

  RegistryKey software;
  // Software was never created by name; it came into being as a step of the path Software\App.
  ASSERT_EQ(software.Open(kRegistryRoot_User, u"Software"), 0);
  RegistryKey child;
  EXPECT_EQ(child.Create(software, u"App"), kRegistry_KeyExisted);
  EXPECT_EQ(child.Create(software, u"Other"), kRegistry_Success);
  EXPECT_EQ(software.DeleteSubKey(u"Other"), kRegistry_Success);
  EXPECT_EQ(software.DeleteSubKey(u"Other"), kRegistry_KeyNotFound);
  // child was open on Other from the Create above. A failed Open does not leave the earlier key in
  // the handle, as the IsOpen check shows.
  EXPECT_EQ(child.Open(software, u"Other"), kRegistry_KeyNotFound);
  EXPECT_FALSE(child.IsOpen());
}

TEST_F(RegistryKeysTest, BadArgumentsAndClosedOrReadOnlyKeys) {
  RegistryKey key;
  // The roots are plain integers, so numbers outside the known ones have to be refused at run
  // time. -1 is also what GetRoot returns for a closed handle.
  EXPECT_EQ(key.Open(2, u"Software"), kRegistry_InvalidArgument);
  EXPECT_EQ(key.Create(-1, u"Software"), kRegistry_InvalidArgument);

  RegistryKey closed;
  uint32_t number = 0;
  EXPECT_EQ(closed.GetUInt32Value(u"x", number), kRegistry_AccessDenied);
  EXPECT_EQ(closed.SetUInt32Value(u"x", 1), kRegistry_AccessDenied);
  EXPECT_EQ(closed.DeleteSubKey(u"x"), kRegistry_AccessDenied);
  EXPECT_EQ(key.Create(closed, u"x"), kRegistry_AccessDenied);
  EXPECT_EQ(closed.GetName(), u"");
  EXPECT_EQ(closed.GetRoot(), -1);

  RegistryKey parent;
  ASSERT_EQ(parent.Create(kRegistryRoot_User, u"Parent"), 0);
  // Below a parent an empty name is an error, unlike a path from a root, where a path without any
  // component opens the root key.
  EXPECT_EQ(key.Create(parent, u""), kRegistry_InvalidArgument);
  EXPECT_EQ(key.Open(parent, u""), kRegistry_InvalidArgument);
  // An empty name never means the key itself.
  EXPECT_EQ(parent.DeleteSubKey(u""), kRegistry_InvalidArgument);
  // Parent must still exist after the refused deletion.
  EXPECT_EQ(key.Open(kRegistryRoot_User, u"Parent"), 0);

  RegistryKey reader;
  ASSERT_EQ(reader.Open(kRegistryRoot_User, u"Parent", RegistryAccess::kRead), 0);
  EXPECT_EQ(reader.SetUInt32Value(u"x", 1), kRegistry_AccessDenied);
  // No value x exists, yet the result is AccessDenied and not a not-found code: the access of the
  // handle decides before the name is looked up.
  EXPECT_EQ(reader.DeleteValue(u"x"), kRegistry_AccessDenied);
  EXPECT_EQ(reader.DeleteSubKey(u"x"), kRegistry_AccessDenied);
  // The handle that receives the new key does not matter; the read-only parent is what forbids
  // creating below it.
  EXPECT_EQ(key.Create(reader, u"x"), kRegistry_AccessDenied);
}

TEST_F(RegistryKeysTest, PathsIgnoreEmptyComponentsAndKeepCreationCase) {
  RegistryKey key;
  // The leading, doubled and trailing backslashes give empty components, which are dropped,
  // leaving three keys.
  ASSERT_EQ(key.Create(kRegistryRoot_User, u"\\Software\\\\Maker\\Product\\"), 0);
  EXPECT_EQ(key.GetPath(), u"Software\\Maker\\Product");
  EXPECT_EQ(key.GetName(), u"Product");
  EXPECT_EQ(key.GetRoot(), kRegistryRoot_User);

  RegistryKey again;
  ASSERT_EQ(again.Open(kRegistryRoot_User, u"SOFTWARE\\maker\\PRODUCT"), 0);
  // The path is built from the stored spellings, not from the one passed to Open.
  EXPECT_EQ(again.GetPath(), u"Software\\Maker\\Product");

  RegistryKey root;
  ASSERT_EQ(root.Open(kRegistryRoot_User, u"\\"), 0);
  EXPECT_EQ(root.GetName(), u"");
  EXPECT_EQ(SubKeyNames(root), std::vector<UTF16String>{u"Software"});

  RegistryKey child;
  // again is Product itself, and a name is looked up below the parent only, so product is not
  // found here.
  ASSERT_EQ(child.Open(again, u"product"), kRegistry_KeyNotFound);
  ASSERT_EQ(child.Create(again, u"Blur.mvr"), 0);
  EXPECT_EQ(child.GetPath(), u"Software\\Maker\\Product\\Blur.mvr");
}

TEST_F(RegistryKeysTest, NamesCompareWithFullCaseFolding) {
  struct Case {
    const char16_t* created;
    const char16_t* opened;
  };
  const Case cases[] = {
      {u"\u00C4BC", u"\u00E4bc"},                  // ÄBC / äbc
      {u"STRASSE", u"stra\u00DFe"},                // full folding: ß is ss
      {u"\u03A3\u0391\u03A3", u"\u03C3\u03B1\u03C2"},  // ΣΑΣ / σας (final sigma)
      {u"MiXeD", u"mixed"},
      {u"\uFEFFBom", u"\uFEFFbom"},  // not taken for a byte order mark
  };
  for (const Case& c : cases) {
    RegistryKey created;
    // Each spelling serves as a key name and as a value name, so both lookups are tested with the
    // same folding cases.
    ASSERT_EQ(created.Create(kRegistryRoot_User, UTF16String(u"Fold\\") + c.created), 0);
    ASSERT_EQ(created.SetUInt32Value(c.created, 7), 0);
  }
  // Through the cache of the writes, through the file key by key, and
  // through the file read at once.
  for (int pass = 0; pass < 3; ++pass) {
    if (pass > 0) ResetRegistryStores();
    RegistrySnapshot snapshot(kRegistryRoot_User);
    RegistryKey top;
    ASSERT_EQ(top.Open(kRegistryRoot_User, u"fold"), 0);
    if (pass == 2) {
      ASSERT_EQ(top.ReadSubtree(), 0);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "pass " << pass << " case " << (&c - cases));
      RegistryKey opened;
      ASSERT_EQ(opened.Open(kRegistryRoot_User, UTF16String(u"fold\\") + c.opened), 0);
      // Straße and STRASSE differ in length but both fold to strasse; the name returned is still
      // the one created.
      EXPECT_EQ(opened.GetName(), c.created);
      uint32_t value = 0;
      EXPECT_EQ(opened.GetUInt32Value(c.opened, value), 0);
      EXPECT_EQ(value, 7u);
      std::vector<UTF16String> names;
      ASSERT_EQ(opened.EnumerateValueNames(names), 0);
      EXPECT_EQ(names, std::vector<UTF16String>{c.created});
      // Creating under the other spelling must find the existing key and not add a second one
      // beside it.
      EXPECT_EQ(opened.Create(kRegistryRoot_User, UTF16String(u"FOLD\\") + c.opened), kRegistry_KeyExisted);
    }
  }
  // "ä" is not "a": folding is not accent stripping.
  RegistryKey plain;
  EXPECT_EQ(plain.Open(kRegistryRoot_User, u"Fold\\abc"), kRegistry_KeyNotFound);
  // The leading U+FEFF is part of the name, so neither the name without it nor the one with its
  // bytes swapped may match.
  EXPECT_EQ(plain.Open(kRegistryRoot_User, u"Fold\\Bom"), kRegistry_KeyNotFound);
  EXPECT_EQ(plain.Open(kRegistryRoot_User, u"Fold\\\uFFFEBom"), kRegistry_KeyNotFound);
}

TEST_F(RegistryKeysTest, AsciiNamesOfEveryLengthMatchOnlyTheirOwnCase) {
  // Names of 0 to 10 units, with the characters next to the letters ('@',
  // '[', '`', '{'), which are not letters and must not be folded. Each is a
  // key and a value of one parent; every name is looked up as written, in
  // the other case, and with its last character changed.
  const char* const names[] = {"",      "q",      "@Z",      "[a`",      "AbC{",    "zZ@[`",
                               "Ab`dEf", "@ABCDE[", "abcdefgh", "ZYXWV{@[`", "Plugin.tzx"};
  // Flipping bit 0x20 turns 'A' (0x41) into 'a' (0x61). It is limited to letters because it would
  // also turn '@' into '`' and '[' into '{', which are different names.
  auto swapCase = [](std::string text) {
    for (char& c : text)
      if (std::isalpha(static_cast<unsigned char>(c))) c ^= 0x20;
    return text;
  };
  RegistryKey parent;
  ASSERT_EQ(parent.Create(kRegistryRoot_User, u"Lengths"), 0);
  for (const char* name : names) {
    // Each value is the length of its name, 0 to 10, so a lookup that lands on a name of another
    // length shows up as a wrong number.
    ASSERT_EQ(parent.SetUInt32Value(regtest::Wide(name), static_cast<uint32_t>(std::strlen(name))), 0);
    RegistryKey child;
    // The empty name is valid for a value, the default one, but not for a key below a parent.
    if (*name) {
      ASSERT_EQ(child.Create(parent, regtest::Wide(name)), 0);
    }
  }
  for (int pass = 0; pass < 3; ++pass) {
    if (pass > 0) ResetRegistryStores();
    RegistrySnapshot snapshot(kRegistryRoot_User);
    ASSERT_EQ(parent.Open(kRegistryRoot_User, u"lengths"), 0);
    if (pass == 2) {
      ASSERT_EQ(parent.ReadSubtree(), 0);
    }
    for (const char* name : names) {
      SCOPED_TRACE(testing::Message() << "pass " << pass << " name \"" << name << "\"");
      for (const std::string& asked : {std::string(name), swapCase(name)}) {
        // 99 is no name's length, so an output left untouched cannot pass, not even for the empty
        // name, whose value is 0.
        uint32_t value = 99;
        EXPECT_EQ(parent.GetUInt32Value(regtest::Wide(asked), value), 0);
        EXPECT_EQ(value, std::strlen(name));
        RegistryKey child;
        if (*name) {
          EXPECT_EQ(child.Open(parent, regtest::Wide(asked)), 0);
        }
      }
      if (!*name) continue;
      std::string other = name;
      // The next character gives a near miss of the same length: Plugin.tzx becomes Plugin.tzy,
      // and "@ABCDE[" ends in a backslash, which must not be split as a path. '~' would become the
      // control character 0x7F, so it is replaced by '}' instead.
      other.back() = other.back() == '~' ? '}' : static_cast<char>(other.back() + 1);
      uint32_t value = 0;
      EXPECT_EQ(parent.GetUInt32Value(regtest::Wide(other), value), kRegistry_ValueNotFound) << other;
      RegistryKey child;
      EXPECT_EQ(child.Open(parent, regtest::Wide(other)), kRegistry_KeyNotFound) << other;
    }
  }
}

TEST(RegistryNameFolding, TheAsciiShortcutAgreesWithFullCaseFolding) {
  UTF16String all;
  // Units are appended one at a time so that the zero unit is included and does not end the
  // string. All 128 ASCII units are compared in one go.
  for (char16_t unit = 0; unit < 0x80; ++unit) all += unit;
  UTF16String folded;
  XKT::registry::FoldName(all, folded);
  EXPECT_EQ(folded, kelpcore::utility::FoldCase(all));
}

TEST_F(RegistryKeysTest, NameArgumentsAreExactlyOneKey) {
  RegistryKey cache;
  ASSERT_EQ(cache.Create(kRegistryRoot_User, u"Cache"), 0);
  RegistryKey sibling;
  ASSERT_EQ(sibling.Create(kRegistryRoot_User, u"Cache\\a\\b.dll"), 0);  // a path: two keys

  const UTF16String hostile[] = {u"a\\b.dll", u"x'); DROP TABLE keys;--", u"..", u"\\", u"%_*",
                                 u"\"quoted\""};
  for (const UTF16String& name : hostile) {
    RegistryKey key;
    // A result of 0 means a new key, so a\b.dll was not taken for the path a, b.dll that already
    // exists.
    ASSERT_EQ(key.Create(cache, name), 0);
    EXPECT_EQ(key.GetName(), name);
    ASSERT_EQ(key.SetStringValue(name, name), 0);
  }
  // Folded-name order is code-unit order: '"' '%' '.' '\' 'a' 'x'.
  std::vector<UTF16String> expected = {u"\"quoted\"", u"%_*", u"..", u"\\", u"a", u"a\\b.dll",
                                       u"x'); DROP TABLE keys;--"};
  // Seven keys are expected: the six names above and a, the first step of the path. a sorts before
  // a\b.dll because it is a prefix of it.
  EXPECT_EQ(SubKeyNames(cache), expected);

  // Each name reaches only its own key, for Open and DeleteSubKey alike.
  RegistryKey key;
  ASSERT_EQ(key.Open(cache, u"a\\b.dll"), 0);
  UTF16String text;
  EXPECT_EQ(key.GetStringValue(u"a\\b.dll", text), 0);
  EXPECT_EQ(text, u"a\\b.dll");
  // Every deletion must return 0, so none may have taken another name with it, as %_* would if it
  // were used as a pattern.
  for (const UTF16String& name : hostile) ASSERT_EQ(cache.DeleteSubKey(name), 0);
  EXPECT_EQ(SubKeyNames(cache), std::vector<UTF16String>{u"a"});
  EXPECT_EQ(sibling.Open(kRegistryRoot_User, u"Cache\\a\\b.dll"), 0);
  // The path Cache\a\b.dll still exists, but as a single name a\b.dll is gone and must not fall
  // back to that path.
  EXPECT_EQ(cache.DeleteSubKey(u"a\\b.dll"), kRegistry_KeyNotFound);
}

TEST_F(RegistryKeysTest, EnumerationIsInFoldedNameOrder) {
  RegistryKey parent;
  ASSERT_EQ(parent.Create(kRegistryRoot_User, u"List"), 0);
  for (const char16_t* name : {u"b", u"\u00C4", u"A", u"c"}) {
    RegistryKey child;
    ASSERT_EQ(child.Create(parent, name), 0);
    ASSERT_EQ(parent.SetUInt32Value(name, 1), 0);
  }
  // Ä folds to ä (0xE4), which lies after c (0x63), so it comes last and not next to A as in a
  // dictionary.
  const std::vector<UTF16String> expected = {u"A", u"b", u"c", u"\u00C4"};
  std::vector<RegistryKey> children;
  ASSERT_EQ(parent.EnumerateSubKeys(children), 0);
  EXPECT_EQ(Names(children), expected);
  EXPECT_EQ(children[1].GetPath(), u"List\\b");
  // The enumerated keys are open and usable.
  EXPECT_EQ(children[1].SetUInt32Value(u"x", 2), 0);

  // The entry placed here beforehand must vanish, which shows that the call replaces the vector's
  // contents and does not append.
  std::vector<UTF16String> values{u"stale"};
  ASSERT_EQ(parent.EnumerateValueNames(values), 0);
  EXPECT_EQ(values, expected);
}

TEST_F(RegistryKeysTest, DeletingAKeyRemovesItsWholeTree) {
  RegistryKey c;
  ASSERT_EQ(c.Create(kRegistryRoot_User, u"Top\\A\\B\\C"), 0);
  ASSERT_EQ(c.SetUInt32Value(u"deep", 1), 0);
  RegistryKey d;
  ASSERT_EQ(d.Create(kRegistryRoot_User, u"Top\\A\\D"), 0);
  ASSERT_EQ(d.SetStringValue(u"s", u"text"), 0);
  RegistryKey e;
  ASSERT_EQ(e.Create(kRegistryRoot_User, u"Top\\E"), 0);
  ASSERT_EQ(e.SetUInt32Value(u"kept", 5), 0);

  RegistryKey top;
  ASSERT_EQ(top.Open(kRegistryRoot_User, u"Top"), 0);
  // The key was created as A, so deletion folds names as well. B, C and D have to go with it,
  // along with their values.
  ASSERT_EQ(top.DeleteSubKey(u"a"), 0);
  EXPECT_EQ(SubKeyNames(top), std::vector<UTF16String>{u"E"});
  RegistryKey probe;
  EXPECT_EQ(probe.Open(kRegistryRoot_User, u"Top\\A\\B\\C"), kRegistry_KeyNotFound);
  uint32_t value = 0;
  // e was opened before the deletion, and a handle outside the deleted tree keeps working.
  EXPECT_EQ(e.GetUInt32Value(u"kept", value), 0);
  EXPECT_EQ(value, 5u);
  // Counting in the file itself would reveal values of deleted keys that the interface can no
  // longer reach. Only kept may remain.
  EXPECT_EQ(regtest::CountStoredValues(UserStore()), 1);
  EXPECT_EQ(regtest::QueryStore(UserStore(), "SELECT count(*) FROM keys"), 3);  // root, Top, E

  // A recreated key starts empty, and the old handle does not reach it.
  RegistryKey fresh;
  ASSERT_EQ(fresh.Create(kRegistryRoot_User, u"Top\\A\\B\\C"), 0);
  EXPECT_EQ(fresh.GetUInt32Value(u"deep", value), kRegistry_ValueNotFound);
  // Any error, a negative code, will do here. The read that follows matters more: the 9 must not
  // turn up in the new key at the same path.
  EXPECT_LT(c.SetUInt32Value(u"deep", 9), 0);
  EXPECT_EQ(fresh.GetUInt32Value(u"deep", value), kRegistry_ValueNotFound);
}

TEST_F(RegistryKeysTest, HandleOfADeletedKeyFailsWithoutCrashing) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kRegistryRoot_User, u"Gone\\Key"), 0);
  ASSERT_EQ(key.SetUInt32Value(u"v", 1), 0);
  uint32_t value = 0;
  ASSERT_EQ(key.GetUInt32Value(u"v", value), 0);  // cached
  RegistryKey parent;
  ASSERT_EQ(parent.Open(kRegistryRoot_User, u"Gone"), 0);
  ASSERT_EQ(parent.DeleteSubKey(u"Key"), 0);

  // The value was read a moment ago, so this fails if the deletion leaves the old copy usable in
  // memory.
  EXPECT_EQ(key.GetUInt32Value(u"v", value), kRegistry_KeyNotFound);
  EXPECT_EQ(key.SetUInt32Value(u"v", 2), kRegistry_KeyNotFound);
  EXPECT_EQ(key.DeleteValue(u"v"), kRegistry_KeyNotFound);
  RegistryKey child;
  // Creating below a deleted key must not bring the parent back.
  EXPECT_EQ(child.Create(key, u"child"), kRegistry_KeyNotFound);
  EXPECT_EQ(child.Open(key, u"child"), kRegistry_KeyNotFound);
  std::vector<RegistryKey> children;
  EXPECT_EQ(key.EnumerateSubKeys(children), kRegistry_KeyNotFound);
  std::vector<UTF16String> names;
  EXPECT_EQ(key.EnumerateValueNames(names), kRegistry_KeyNotFound);
  // The handle still reports its name after the key has gone.
  EXPECT_EQ(key.GetName(), u"Key");
}

TEST_F(RegistryKeysTest, OpenCanReplaceTheParentKeyItself) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kRegistryRoot_User, u"Walk\\Down"), 0);
  ASSERT_EQ(key.Open(kRegistryRoot_User, u"Walk"), 0);
  // The same object is parent and result, so the parent has to be used before the handle is
  // overwritten; clearing it first would leave nothing to search below.
  ASSERT_EQ(key.Open(key, u"Down"), 0);
  EXPECT_EQ(key.GetPath(), u"Walk\\Down");
  ASSERT_EQ(key.Create(key, u"Deeper"), 0);
  EXPECT_EQ(key.GetPath(), u"Walk\\Down\\Deeper");
}

TEST_F(RegistryKeysTest, TheTwoRootsAreSeparateStores) {
  RegistryKey user;
  ASSERT_EQ(user.Create(kRegistryRoot_User, u"Software\\VST"), 0);
  RegistryKey machine;
  // The same path exists in the user store only, so finding it here would mean that the two roots
  // share data.
  EXPECT_EQ(machine.Open(kRegistryRoot_Machine, u"Software\\VST"), kRegistry_KeyNotFound);
  ASSERT_EQ(machine.Create(kRegistryRoot_Machine, u"Software\\VST"), 0);
  EXPECT_EQ(machine.GetRoot(), kRegistryRoot_Machine);
  // The three rows are the root key, Software and VST.
  EXPECT_EQ(regtest::QueryStore(MachineStore(), "SELECT count(*) FROM keys"), 3);
}

}  // namespace
