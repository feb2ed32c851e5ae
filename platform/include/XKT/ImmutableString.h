// Interned immutable strings. Equal texts are one value, so equality and
// hashing cost a pointer comparison. Thread-safe; interned texts live until
// the process ends.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "kelpcore/StringTypes.h"

namespace XKT {

class ImmutableString {
 public:
  // The empty string.
  ImmutableString() = default;

  // For a literal or any text that outlives the process's use of it.
  static ImmutableString CreateStatic(const char* utf8);
  // For a text of any lifetime; the text is copied. A text ends at its
  // first zero byte, as c_str() shows it.
  static ImmutableString CreateDynamic(std::string_view utf8);
  static ImmutableString CreateDynamic(std::u16string_view text);

  // The UTF-8 text, or null for the empty string.
  const char* c_str() const { return mText; }
  bool IsEmpty() const { return mText == nullptr; }
  UTF16String ToString() const;
  std::string_view View() const { return mText ? std::string_view(mText) : std::string_view(); }

  friend bool operator==(ImmutableString a, ImmutableString b) { return a.mText == b.mText; }
  // Arbitrary but stable within a process (by identity).
  friend bool operator<(ImmutableString a, ImmutableString b) {
    return std::less<const char*>()(a.mText, b.mText);
  }

 private:
  explicit ImmutableString(const char* interned) : mText(interned) {}
  const char* mText = nullptr;
};

}  // namespace XKT

template <>
struct std::hash<XKT::ImmutableString> {
  size_t operator()(XKT::ImmutableString s) const noexcept {
    return std::hash<const char*>()(s.c_str());
  }
};
