// Serialisable values of the host back end: a 32-bit type tag and a value of
// that type. A value keeps its tag for life; assigning a value of another tag
// throws exSerializeableTypeMismatch and leaves the target unchanged.
// Copyable value types; not synchronised (one thread per object).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "XKT/Exception.h"
#include "kelpcore/StringTypes.h"

namespace BE {

// The type tags.
enum SerializeableType : uint32_t {
  kSerializeableType_Int64 = 7,    // signed 64-bit integer
  kSerializeableType_String = 11,  // text, held as UTF-8
  kSerializeableType_Bool = 12,    // Boolean
};

// Thrown when a value meets a value or a read of another type tag.
class exSerializeableTypeMismatch : public XKT::Exception {
 public:
  exSerializeableTypeMismatch() : XKT::Exception("SerializeableTypeMismatch") {}
};

class SerializeableValueBase {
 public:
  virtual ~SerializeableValueBase() = default;

  uint32_t GetType() const { return mType; }

  // Takes `other`'s value; throws exSerializeableTypeMismatch (and changes
  // nothing) when the tags differ.
  void Assign(const SerializeableValueBase& other);
  SerializeableValueBase& operator=(const SerializeableValueBase& other) {
    Assign(other);
    return *this;
  }

  // Typed access; each throws exSerializeableTypeMismatch for another tag.
  int64_t GetInt64() const;
  bool GetBool() const;
  const UTF8String& GetUTF8() const;
  UTF16String GetUTF16() const;  // converted from the UTF-8 it holds
  void SetInt64(int64_t value);
  void SetBool(bool value);
  void SetUTF8(UTF8String value);
  void SetUTF16(std::u16string_view value);  // held as UTF-8

  friend bool operator==(const SerializeableValueBase& a, const SerializeableValueBase& b) {
    return a.mType == b.mType && a.mValue == b.mValue;
  }

 protected:
  SerializeableValueBase(const SerializeableValueBase&) = default;
  explicit SerializeableValueBase(int64_t value) : mType(kSerializeableType_Int64), mValue(value) {}
  explicit SerializeableValueBase(bool value) : mType(kSerializeableType_Bool), mValue(value) {}
  explicit SerializeableValueBase(UTF8String value)
      : mType(kSerializeableType_String), mValue(std::move(value)) {}

 private:
  uint32_t mType;
  std::variant<int64_t, UTF8String, bool> mValue;
};

// A value of one C++ type: int64_t (tag 7), UTF8String (tag 11) or bool
// (tag 12). Default-constructed values are 0, empty and false.
template <class T>
class SerializeableValue : public SerializeableValueBase {
  static_assert(std::is_same_v<T, int64_t> || std::is_same_v<T, UTF8String> ||
                    std::is_same_v<T, bool>,
                "a serialisable value holds int64_t, UTF8String or bool");

 public:
  SerializeableValue() : SerializeableValueBase(T{}) {}
  explicit SerializeableValue(T value) : SerializeableValueBase(std::move(value)) {}
  // A string value from UTF-16 text.
  explicit SerializeableValue(std::u16string_view text)
    requires std::is_same_v<T, UTF8String>
      : SerializeableValueBase(UTF8String()) {
    SetUTF16(text);
  }
  SerializeableValue(const SerializeableValue&) = default;
  SerializeableValue& operator=(const SerializeableValue& other) {
    Assign(other);
    return *this;
  }
  using SerializeableValueBase::operator=;

  T Get() const {
    if constexpr (std::is_same_v<T, int64_t>) return GetInt64();
    else if constexpr (std::is_same_v<T, bool>) return GetBool();
    else return GetUTF8();
  }
  void Set(T value) {
    if constexpr (std::is_same_v<T, int64_t>) SetInt64(value);
    else if constexpr (std::is_same_v<T, bool>) SetBool(value);
    else SetUTF8(std::move(value));
  }
};

// Reads `text` as a value of `target`'s type into it: a decimal signed
// 64-bit number, a Boolean ("1", "true", "yes", "on" or "0", "false", "no",
// "off", any case) or the text itself. False, and `target` unchanged, when
// the text is not a value of that type.
bool AssignFromText(std::string_view text, SerializeableValueBase& target);

}  // namespace BE
