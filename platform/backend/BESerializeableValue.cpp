#include "BE/SerializeableValue.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <initializer_list>

#include "kelpcore/Text.h"

namespace BE {
namespace {

template <class T>
const T& Held(const std::variant<int64_t, UTF8String, bool>& value) {
  if (const T* held = std::get_if<T>(&value)) return *held;
  throw exSerializeableTypeMismatch();
}

// True when `text` is one of `words` (lower-case ASCII), ignoring ASCII case.
bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (std::ranges::equal(text, word, [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
      return true;
  return false;
}

}  // namespace

void SerializeableValueBase::Assign(const SerializeableValueBase& other) {
  if (other.mType != mType) throw exSerializeableTypeMismatch();
  mValue = other.mValue;
}

int64_t SerializeableValueBase::GetInt64() const { return Held<int64_t>(mValue); }
bool SerializeableValueBase::GetBool() const { return Held<bool>(mValue); }
const UTF8String& SerializeableValueBase::GetUTF8() const { return Held<UTF8String>(mValue); }
UTF16String SerializeableValueBase::GetUTF16() const {
  return kelpcore::utility::UTF8to16(GetUTF8());
}

void SerializeableValueBase::SetInt64(int64_t value) {
  Held<int64_t>(mValue);
  mValue = value;
}
void SerializeableValueBase::SetBool(bool value) {
  Held<bool>(mValue);
  mValue = value;
}
void SerializeableValueBase::SetUTF8(UTF8String value) {
  Held<UTF8String>(mValue);
  mValue = std::move(value);
}
void SerializeableValueBase::SetUTF16(std::u16string_view value) {
  SetUTF8(kelpcore::utility::UTF16to8(value));
}

bool AssignFromText(std::string_view text, SerializeableValueBase& target) {
  switch (target.GetType()) {
    case kSerializeableType_Int64: {
      int64_t number = 0;
      const char* end = text.data() + text.size();
      auto [stop, error] = std::from_chars(text.data(), end, number);
      if (error != std::errc() || stop != end || text.empty()) return false;
      target.SetInt64(number);
      return true;
    }
    case kSerializeableType_Bool: {
      if (IsOneOf(text, {"1", "true", "yes", "on"})) {
        target.SetBool(true);
        return true;
      }
      if (IsOneOf(text, {"0", "false", "no", "off"})) {
        target.SetBool(false);
        return true;
      }
      return false;
    }
    case kSerializeableType_String:
      target.SetUTF8(UTF8String(text));
      return true;
    default:
      return false;
  }
}

}  // namespace BE
