/*
 * Checks how a PiPL copies its binary records, the filter info and the parameter atoms, into
 * structs owned by the caller. A record that is found returns 0 and fills the whole struct, with
 * zeros for the bytes it lacks; a failed lookup returns -1 and leaves the struct alone. Many tests
 * fill the struct with 0xAB first, so that a zero written by the read differs from a byte it never
 * touched. Parameter names may also be translation keys, which makes the stored record longer than
 * the atom.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "PiPLTestSupport.h"
#include "kelpcore/Errors.h"

namespace {

using piplbuild::ParamFields;
using piplbuild::PiPLBuilder;
using pipltest::PiPLTest;
using namespace ML;

// The doubles of ANIM_ParamAtom sit on 4-byte boundaries: they are read by
// value (double{...}), never bound to a reference.
class PiPLRecords : public PiPLTest {
 protected:
  // An atom whose every byte is 0xAB, to see what a read leaves alone.
  static ANIM_ParamAtom Untouched() {
    ANIM_ParamAtom atom;
    std::memset(&atom, 0xAB, sizeof atom);
    return atom;
  }
  static bool SameBytes(const ANIM_ParamAtom& a, const ANIM_ParamAtom& b) {
    // Comparing bytes rather than fields also covers the unused areas and the tail of the name.
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
  static std::vector<uint8_t> AsBytes(const ANIM_ParamAtom& atom) {
    const auto* p = reinterpret_cast<const uint8_t*>(&atom);
    return {p, p + sizeof atom};
  }

  // The id 3 is a field of the atom and is independent of the index given to Param. The last
  // value, 0x5A, fills the unused bytes.
  const ParamFields mLevel{"Level", 3, 2, -1.5, 100.25, 0x5A};
};

TEST_F(PiPLRecords, FilterInfo) {
  // The flags have their highest bit set to show that they stay unsigned, and 0xCD marks the
  // unused bytes, which must be copied too.
  const auto pipl = Make(PiPLBuilder().FilterInfo(2, 7, 0x80000001u, 4, 0xCD));
  ANIM_FilterInfo info{};
  ASSERT_EQ(pipl->GetAnimFilterInfo(&info), 0);
  EXPECT_EQ(info.majorVersion, 2);
  EXPECT_EQ(info.minorVersion, 7);
  EXPECT_EQ(info.flags, 0x80000001u);
  EXPECT_EQ(info.numParameters, 4);
  EXPECT_EQ(info.unused8[3], 0xCD);
  EXPECT_EQ(info.unused20[47], 0xCD);

  ANIM_FilterInfo untouched{};
  untouched.majorVersion = 99;
  EXPECT_EQ(Make(PiPLBuilder())->GetAnimFilterInfo(&untouched), -1);
  EXPECT_EQ(untouched.majorVersion, 99);
}

TEST_F(PiPLRecords, ShortFilterInfoReadsAsZeros) {
  // Six bytes hold the first integer and only the lower half of the second. With zeros for the
  // upper half, 6, 0, 0, 0 still reads as 6.
  const auto pipl = Make(PiPLBuilder().Property(kPiPLKey_FilterInfo, {5, 0, 0, 0, 6, 0}));
  ANIM_FilterInfo info;
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(pipl->GetAnimFilterInfo(&info), 0);
  EXPECT_EQ(info.majorVersion, 5);
  EXPECT_EQ(info.minorVersion, 6);
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(info.numParameters, 0);
}

TEST_F(PiPLRecords, PlainParameterOfExactly100BytesIsUnchanged) {
  // Param stores these same bytes, so comparing the whole atom shows that reading alters none of
  // them.
  const std::vector<uint8_t> record = piplbuild::PlainAtom(mLevel);
  const auto pipl = Make(PiPLBuilder().Param(3, mLevel));
  ANIM_ParamAtom atom = Untouched();
  ASSERT_EQ(pipl->GetAnimParamProperty(3, &atom), 0);
  EXPECT_EQ(AsBytes(atom), record);  // the host is little-endian
  EXPECT_STREQ(atom.name, "Level");
  EXPECT_EQ(atom.id, 3);
  EXPECT_EQ(atom.dataType, 2);
  EXPECT_EQ(double{atom.validMin}, -1.5);
  EXPECT_EQ(double{atom.validMax}, 100.25);
}

TEST_F(PiPLRecords, ParameterLookupFailures) {
  // One byte more than the 100 of a plain atom. Such a record is refused, not cut.
  std::vector<uint8_t> tooLong = piplbuild::PlainAtom(mLevel);
  tooLong.push_back(0);
  const auto pipl = Make(PiPLBuilder().Param(0, mLevel).Property(kPiPLKey_ParamAtom, tooLong, 1));
  // Index 1 holds the record that is too long, while 2 and -1 match nothing. All three must fail
  // in the same way.
  for (int32_t index : {1, 2, -1}) {
    SCOPED_TRACE(index);
    ANIM_ParamAtom atom = Untouched();
    EXPECT_EQ(pipl->GetAnimParamProperty(index, &atom), -1);
    EXPECT_TRUE(SameBytes(atom, Untouched()));
  }
}

TEST_F(PiPLRecords, ShortPlainParameterReadsAsZeros) {
  std::vector<uint8_t> bytes = piplbuild::PlainAtom(mLevel);
  // That is 32 bytes of name and two integers of 4 bytes each, so both limits are cut off.
  bytes.resize(40);  // name, id and data type only
  const auto pipl = Make(PiPLBuilder().Property(kPiPLKey_ParamAtom, bytes, 0)
                             .Property(kPiPLKey_ParamAtom, {'A', 'B'}, 1));
  ANIM_ParamAtom atom = Untouched();
  ASSERT_EQ(pipl->GetAnimParamProperty(0, &atom), 0);
  EXPECT_STREQ(atom.name, "Level");
  EXPECT_EQ(atom.dataType, 2);
  EXPECT_EQ(double{atom.validMin}, 0.0);
  EXPECT_EQ(atom.unused60[39], 0);

  // The atom still holds the first result, so an id of 0 proves that the old 3 was overwritten.
  // The zeros that fill the record also end the name "AB".
  ASSERT_EQ(pipl->GetAnimParamProperty(1, &atom), 0);
  EXPECT_STREQ(atom.name, "AB");
  EXPECT_EQ(atom.id, 0);
}

TEST_F(PiPLRecords, LocalizedParameterNames) {
  AddTranslation("en_US", "$$$/P/Level=Level 10");
  AddTranslation("en_US", "$$$/P/Path=C:\\Effects\\");
  AddTranslation("en_US", "$$$/P/Long=A parameter name much longer than thirty-one bytes");
  struct Case {
    const char* key;
    const char* name;
  } const cases[] = {
      // Trailing digits zero and backslashes belong to the name.
      {"$$$/P/Level", "Level 10"},
      {"$$$/P/Path", "C:\\Effects\\"},
      {"$$$/P/Long", "A parameter name much longer th"},
      {"$$$/P/Missing=Fall back", "Fall back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The key takes the place of the name in the record; the id, limits and unused bytes must
    // still land in their usual fields. The long translation is cut to 31 bytes, which leaves room
    // for the closing zero.
    const auto pipl = Make(PiPLBuilder().LocalizedParam(5, c.key, mLevel));
    ANIM_ParamAtom atom = Untouched();
    ASSERT_EQ(pipl->GetAnimParamProperty(5, &atom), 0);
    EXPECT_STREQ(atom.name, c.name);
    EXPECT_EQ(atom.id, 3);
    EXPECT_EQ(double{atom.validMax}, 100.25);
    EXPECT_EQ(atom.unused60[0], 0x5A);
  }
}

TEST_F(PiPLRecords, LocalizedNameInTheSystemCodePage) {
  AddTranslation("en_US", "$$$/P/Gain=Verst\xC3\xA4rkung");  // UTF-8 file: "Verstärkung"
  // The two UTF-8 bytes C3 A4 of the translation must arrive in the atom as the single byte E4.
  UseCodePage("windows-1252");
  const auto pipl = Make(PiPLBuilder().LocalizedParam(0, "$$$/P/Gain", mLevel));
  ANIM_ParamAtom atom{};
  ASSERT_EQ(pipl->GetAnimParamProperty(0, &atom), 0);
  EXPECT_STREQ(atom.name, "Verst\xE4rkung");
}

TEST_F(PiPLRecords, MalformedLocalizedParameters) {
  // A key without a zero byte in its 96 bytes ends there.
  const std::string longKey = "$$$/P/" + std::string(100, 'k');
  // The key has 106 characters, of which 96 fit. It has no translation, so the key itself becomes
  // the name, cut to 31 bytes, and the fields after it must not shift.
  const auto unterminated = Make(PiPLBuilder().LocalizedParam(0, longKey, mLevel));
  ANIM_ParamAtom atom = Untouched();
  ASSERT_EQ(unterminated->GetAnimParamProperty(0, &atom), 0);
  EXPECT_EQ(std::string(atom.name), longKey.substr(0, 31));
  EXPECT_EQ(atom.dataType, 2);

  // A record that ends inside the atom reads the rest as zeros.
  std::vector<uint8_t> bytes = piplbuild::LocalizedAtom("$$$/P/Short=Short", mLevel);
  // Keeps the 96 bytes of the key and the 4 of the id, so everything from the data type on reads
  // as zero.
  bytes.resize(96 + 4);
  // The second record is only five bytes long, but its prefix marks it as localized, so all of it
  // is taken as the key.
  const auto cut = Make(PiPLBuilder().Property(kPiPLKey_ParamAtom, bytes, 0)
                            .Property(kPiPLKey_ParamAtom, {'$', '$', '$', '/', 'Q'}, 1));
  atom = Untouched();
  ASSERT_EQ(cut->GetAnimParamProperty(0, &atom), 0);
  EXPECT_STREQ(atom.name, "Short");
  EXPECT_EQ(atom.id, 3);
  EXPECT_EQ(atom.dataType, 0);
  EXPECT_EQ(double{atom.validMax}, 0.0);
  atom = Untouched();
  ASSERT_EQ(cut->GetAnimParamProperty(1, &atom), 0);
  EXPECT_STREQ(atom.name, "$$$/Q");
  EXPECT_EQ(atom.id, 0);
}

TEST_F(PiPLRecords, NullOutputIsAContractViolation) {
  const auto pipl = Make(PiPLBuilder().FilterInfo(1, 0, 0, 1).Param(0, mLevel));
  // With this hook in place, a null output is expected to surface as a HostError.
  kelpcore::debug::SetContractDialogHook([](const char*, const char*, int) { return false; });
  EXPECT_THROW(pipl->GetAnimFilterInfo(nullptr), kelpcore::config::HostError);
  EXPECT_THROW(pipl->GetAnimParamProperty(0, nullptr), kelpcore::config::HostError);
  // The hook is global state and would otherwise stay in force for later tests. The checks above
  // are EXPECTs, so a failed one still reaches this line.
  kelpcore::debug::SetContractDialogHook(nullptr);
}

}  // namespace
