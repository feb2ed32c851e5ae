/*
 * Checks values that carry a type tag, their conversion from text, and the property bag that
 * stores them by key. Reading, setting or assigning with another tag throws and leaves the target
 * as it was, whereas unreadable text and missing keys are ordinary failures reported as false. The
 * bag keeps the same split: an absent key returns false, a present key of another type throws.
 */
#include <gtest/gtest.h>

#include "BE/Properties.h"
#include "BE/SerializeableValue.h"

namespace {

using BE::SerializeableValue;

TEST(SerializeableValue, TagsDefaultsAndUTF16RoundTrip) {
  EXPECT_EQ(SerializeableValue<int64_t>().GetType(), 7u);
  EXPECT_EQ(SerializeableValue<UTF8String>().GetType(), 11u);
  EXPECT_EQ(SerializeableValue<bool>().GetType(), 12u);
  EXPECT_EQ(SerializeableValue<int64_t>().Get(), 0);
  EXPECT_FALSE(SerializeableValue<bool>().Get());

  // The first special character takes two bytes in UTF-8. The second lies beyond U+FFFF, so it is
  // a surrogate pair in UTF-16 and must become one sequence of four bytes, not two of three.
  const UTF16String text = u"Zo\u00EB \U0001F3AC";
  SerializeableValue<UTF8String> value(text);
  EXPECT_EQ(value.GetUTF8(), "Zo\xC3\xAB \xF0\x9F\x8E\xAC");
  EXPECT_EQ(value.GetUTF16(), text);
}

TEST(SerializeableValue, AnotherTagThrowsAndChangesNothing) {
  SerializeableValue<bool> target(true);
  const SerializeableValue<int64_t> number(5);
  // Assigning through the base reference leaves the tag to be compared at run time, since the
  // static types no longer show the mismatch.
  BE::SerializeableValueBase& base = target;
  try {
    base = number;
    FAIL() << "assigning a signed 64-bit value to a Boolean must throw";
  } catch (const BE::exSerializeableTypeMismatch& e) {
    EXPECT_STREQ(e.what(), "SerializeableTypeMismatch");
  }
  EXPECT_TRUE(target.Get());
  EXPECT_THROW(target.GetInt64(), BE::exSerializeableTypeMismatch);
  EXPECT_THROW(target.SetUTF8("x"), BE::exSerializeableTypeMismatch);
  EXPECT_THROW((void)static_cast<const BE::SerializeableValueBase&>(number).GetUTF8(),
               XKT::Exception);
}

struct TextCase {
  uint32_t type;
  const char* text;
  bool read;
};

TEST(SerializeableValue, ReadsTextAsTheTargetsType) {
  // Numbers must use up the whole text and fit: "42x" has a tail, and the twenty nines exceed the
  // largest signed 64-bit value. Boolean words are accepted in capitals too.
  const TextCase cases[] = {
      {7, "-9223372036854775808", true}, {7, "42", true},   {7, "42x", false},
      {7, "", false},                    {7, "99999999999999999999", false},
      {12, "TRUE", true},                {12, "off", true}, {12, "maybe", false},
      {11, "any text", true},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    SerializeableValue<int64_t> number(-1);
    SerializeableValue<bool> flag(false);
    SerializeableValue<UTF8String> text("preset");
    // The tag picks which of the three values is the target; the casts give the branches of the
    // conditional a common base type.
    BE::SerializeableValueBase& target =
        c.type == 7 ? static_cast<BE::SerializeableValueBase&>(number)
                    : c.type == 12 ? static_cast<BE::SerializeableValueBase&>(flag) : text;
    EXPECT_EQ(BE::AssignFromText(c.text, target), c.read);
    // A failed conversion must not leave a partial result such as 42 from "42x", so the presets
    // are still expected.
    if (!c.read) {
      EXPECT_EQ(number.Get(), -1);
      EXPECT_FALSE(flag.Get());
    }
  }
  SerializeableValue<int64_t> number;
  // The smallest value has a magnitude one above the largest positive one, so parsing the digits
  // as a positive number and negating afterwards would overflow.
  ASSERT_TRUE(BE::AssignFromText("-9223372036854775808", number));
  EXPECT_EQ(number.Get(), INT64_MIN);
  SerializeableValue<bool> flag;
  ASSERT_TRUE(BE::AssignFromText("TRUE", flag));
  EXPECT_TRUE(flag.Get());
}

TEST(PropertyBag, StoresReplacesAndForgetsValuesOfAnyType) {
  BE::PropertyBag bag;
  const auto key = XKT::ImmutableString::CreateStatic("QN.EditLine");
  SerializeableValue<int64_t> read(7);
  EXPECT_FALSE(bag.Get(key, read));
  EXPECT_EQ(read.Get(), 7) << "a missing key leaves the preset";

  bag.Set(key, SerializeableValue<int64_t>(1234));
  ASSERT_TRUE(bag.Get(key, read));
  EXPECT_EQ(read.Get(), 1234);

  // Set replaces the type along with the value. Reading the key as a number now throws, and the
  // earlier 1234 stays in the output.
  bag.Set(key, SerializeableValue<UTF8String>("text"));
  EXPECT_THROW(bag.Get(key, read), BE::exSerializeableTypeMismatch);
  EXPECT_EQ(read.Get(), 1234);
  SerializeableValue<UTF8String> text;
  ASSERT_TRUE(bag.Get(key, text));
  EXPECT_EQ(text.Get(), "text");

  EXPECT_TRUE(bag.Remove(key));
  // The second removal finds nothing, so the result tells whether a value was there.
  EXPECT_FALSE(bag.Remove(key));
  EXPECT_FALSE(bag.Get(key, text));
}

}  // namespace
