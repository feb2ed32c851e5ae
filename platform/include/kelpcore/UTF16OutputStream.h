// The host's output stream of UTF-16 code units. It formats like a standard
// output stream in its default state: integers in decimal (or hexadecimal
// with lower-case digits after `hex`, a signed value then showing its
// two's-complement bits), doubles with six significant digits as printf's
// "%g" does. Narrow characters and narrow texts are refused at compile time,
// since their encoding is unknown; widen them first.
#pragma once

#include <ostream>
#include <string_view>

#include "kelpcore/StringTypes.h"

namespace kelpcore {

class UTF16OutputStream {
 public:
  enum class IntegerBase { kDecimal, kHexadecimal };

  UTF16OutputStream() = default;
  virtual ~UTF16OutputStream() = default;
  UTF16OutputStream(const UTF16OutputStream&) = delete;
  UTF16OutputStream& operator=(const UTF16OutputStream&) = delete;

  // Inline, so that the length of a literal is known where it is written.
  UTF16OutputStream& operator<<(std::u16string_view text) {
    if (!text.empty()) WriteUnits(text);
    return *this;
  }
  UTF16OutputStream& operator<<(const char16_t* text) {  // null writes nothing
    return text ? *this << std::u16string_view(text) : *this;
  }
  UTF16OutputStream& operator<<(char16_t unit) { return *this << std::u16string_view(&unit, 1); }
  UTF16OutputStream& operator<<(int value);
  UTF16OutputStream& operator<<(unsigned value);
  UTF16OutputStream& operator<<(long value);
  UTF16OutputStream& operator<<(unsigned long value);
  UTF16OutputStream& operator<<(long long value);
  UTF16OutputStream& operator<<(unsigned long long value);
  UTF16OutputStream& operator<<(double value);
  UTF16OutputStream& operator<<(UTF16OutputStream& (*manipulator)(UTF16OutputStream&)) {
    return manipulator(*this);
  }
  UTF16OutputStream& operator<<(char) = delete;
  UTF16OutputStream& operator<<(const char*) = delete;
  UTF16OutputStream& operator<<(bool) = delete;

  void SetIntegerBase(IntegerBase base) { mBase = base; }
  IntegerBase GetIntegerBase() const { return mBase; }
  // Hands everything written so far on to the destination.
  void Flush() { FlushUnits(); }

 protected:
  virtual void WriteUnits(std::u16string_view units) = 0;
  virtual void FlushUnits() {}

 private:
  template <class Integer>
  UTF16OutputStream& WriteInteger(Integer value);

  IntegerBase mBase = IntegerBase::kDecimal;
};

// Manipulators: integers in hexadecimal, back to decimal; a line feed
// (U+000A) then a flush; a flush alone.
UTF16OutputStream& hex(UTF16OutputStream& out);
UTF16OutputStream& dec(UTF16OutputStream& out);
UTF16OutputStream& endl(UTF16OutputStream& out);
UTF16OutputStream& flush(UTF16OutputStream& out);

// Collects the code units in a string.
class UTF16StringOutputStream : public UTF16OutputStream {
 public:
  const UTF16String& Text() const { return mText; }
  // Makes room for `units` code units, so that text up to that length is
  // collected without growing the string again.
  void Reserve(size_t units) { mText.reserve(units); }
  // Gives the text away and starts again empty.
  UTF16String Take();

 protected:
  void WriteUnits(std::u16string_view units) override { mText.append(units); }

 private:
  UTF16String mText;
};

// Writes UTF-8 to a narrow standard stream. A surrogate pair split across
// two writes is joined; a lone surrogate becomes U+FFFD.
class UTF8OutputStreamAdapter : public UTF16OutputStream {
 public:
  explicit UTF8OutputStreamAdapter(std::ostream& destination) : mDestination(destination) {}
  // Writes a pending lone high surrogate as U+FFFD and flushes.
  ~UTF8OutputStreamAdapter() override;

 protected:
  void WriteUnits(std::u16string_view units) override;
  void FlushUnits() override;

 private:
  void WritePendingHighSurrogate();

  std::ostream& mDestination;
  char16_t mPendingHighSurrogate = 0;
};

}  // namespace kelpcore
