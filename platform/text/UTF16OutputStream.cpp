/*
 * Formats numbers as UTF-16 text and carries UTF-16 output on to a UTF-8 stream. Numbers are first
 * written as ASCII by std::to_chars, then widened and sent through the stream's own text operator.
 * The integer base is stream state, so hex and dec affect later integers until changed. The UTF-8
 * adapter also keeps state between writes: a trailing high surrogate waits for its other half.
 */
#include "kelpcore/UTF16OutputStream.h"

#include <charconv>
#include <cmath>
#include <type_traits>
#include <utility>

#include "kelpcore/Text.h"

namespace kelpcore {
namespace {

constexpr char16_t kReplacementCharacter = u'\uFFFD';

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Writes the ASCII text that std::to_chars produced, widened in place.
template <size_t N>
void WriteWidened(UTF16OutputStream& out, const char (&narrow)[N], const char* end) {
  char16_t wide[N];
  const auto length = static_cast<size_t>(end - narrow);
  for (size_t i = 0; i < length; ++i) wide[i] = static_cast<char16_t>(narrow[i]);
  out << std::u16string_view(wide, length);
}

}  // namespace

template <class Integer>
UTF16OutputStream& UTF16OutputStream::WriteInteger(Integer value) {
  // The longest 64-bit result, -9223372036854775808, takes 20 characters, so the conversion cannot
  // run out of room.
  char buffer[32];
  std::to_chars_result result;
  // std::to_chars would write a negative value with a minus sign; the unsigned cast gives its bit
  // pattern, so a 32-bit int of -1 becomes ffffffff.
  if (mBase == IntegerBase::kHexadecimal)
    result = std::to_chars(buffer, buffer + sizeof buffer,
                           static_cast<std::make_unsigned_t<Integer>>(value), 16);
  else
    result = std::to_chars(buffer, buffer + sizeof buffer, value);
  WriteWidened(*this, buffer, result.ptr);
  return *this;
}

UTF16OutputStream& UTF16OutputStream::operator<<(int value) { return WriteInteger(value); }
UTF16OutputStream& UTF16OutputStream::operator<<(unsigned value) { return WriteInteger(value); }
UTF16OutputStream& UTF16OutputStream::operator<<(long value) { return WriteInteger(value); }
UTF16OutputStream& UTF16OutputStream::operator<<(unsigned long value) {
  return WriteInteger(value);
}
UTF16OutputStream& UTF16OutputStream::operator<<(long long value) { return WriteInteger(value); }
UTF16OutputStream& UTF16OutputStream::operator<<(unsigned long long value) {
  return WriteInteger(value);
}

UTF16OutputStream& UTF16OutputStream::operator<<(double value) {
  // A whole number of at most six digits (not -0) prints as that integer.
  if (value == std::trunc(value) && std::fabs(value) < 1e6 && !(value == 0 && std::signbit(value))) {
    // WriteInteger obeys mBase, so decimal is forced for this call: 255.0 prints as 255 even after
    // hex.
    const IntegerBase base = std::exchange(mBase, IntegerBase::kDecimal);
    WriteInteger(static_cast<long long>(value));
    mBase = base;
    return *this;
  }
  // Fractions, large values, -0, infinities and NaN get here; six significant digits turn
  // 1234567.0 into 1.23457e+06.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  WriteWidened(*this, buffer, result.ptr);
  return *this;
}

UTF16OutputStream& hex(UTF16OutputStream& out) {
  out.SetIntegerBase(UTF16OutputStream::IntegerBase::kHexadecimal);
  return out;
}

UTF16OutputStream& dec(UTF16OutputStream& out) {
  out.SetIntegerBase(UTF16OutputStream::IntegerBase::kDecimal);
  return out;
}

UTF16OutputStream& endl(UTF16OutputStream& out) {
  out << u'\n';
  out.Flush();
  return out;
}

UTF16OutputStream& flush(UTF16OutputStream& out) {
  out.Flush();
  return out;
}

UTF16String UTF16StringOutputStream::Take() {
  UTF16String text;
  text.swap(mText);
  return text;
}

// A high surrogate still waiting can no longer be completed, so it goes out as U+FFFD before the
// final flush.
UTF8OutputStreamAdapter::~UTF8OutputStreamAdapter() {
  WritePendingHighSurrogate();
  mDestination.flush();
}

void UTF8OutputStreamAdapter::WritePendingHighSurrogate() {
  if (mPendingHighSurrogate == 0) return;
  mPendingHighSurrogate = 0;
  mDestination << utility::UTF16to8(std::u16string_view(&kReplacementCharacter, 1));
}

void UTF8OutputStreamAdapter::WriteUnits(std::u16string_view units) {
  if (units.empty()) return;
  // Declared at function scope because units may view it until the conversion below.
  UTF16String joined;
  if (mPendingHighSurrogate != 0) {
    joined.push_back(std::exchange(mPendingHighSurrogate, 0));
    joined.append(units);
    units = joined;
  }
  // U+1F600 split over two calls arrives as D83D, which is held here, then DE00, which is joined
  // to it above and converted as one pair.
  if (IsHighSurrogate(units.back())) {
    mPendingHighSurrogate = units.back();
    units.remove_suffix(1);
  }
  mDestination << utility::UTF16to8(units);
}

// A pending high surrogate stays held, since the next write may complete it.
void UTF8OutputStreamAdapter::FlushUnits() { mDestination.flush(); }

}  // namespace kelpcore
