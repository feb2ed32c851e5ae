// Text from a property list: narrow text in the system's multibyte code
// page, localised when it is a "$$$/" key.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "kelpcore/StringTypes.h"

namespace ML::pipl {

// The system code page and whether it is ASCII-compatible.
struct SystemCodePage {
  std::string name;
  bool asciiCompatible = false;
};

// True when no byte of the text has its high bit set; eight bytes a step,
// the last step overlapping the one before.
inline bool IsSevenBit(std::string_view text) {
  const char* const at = text.data();
  const size_t size = text.size();
  uint64_t seen = 0;
  if (size >= 8) {
    uint64_t word;
    for (size_t offset = 0; offset + 8 <= size; offset += 8) {
      std::memcpy(&word, at + offset, sizeof word);
      seen |= word;
    }
    std::memcpy(&word, at + size - 8, sizeof word);
    seen |= word;
  } else if (size >= 4) {
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    seen = word;
    std::memcpy(&word, at + size - 4, sizeof word);
    seen |= word;
  } else {
    for (size_t i = 0; i < size; ++i) seen |= static_cast<unsigned char>(at[i]);
  }
  return (seen & 0x8080808080808080u) == 0;
}

// Reads the texts of one list with the system code page of the host
// settings (looked up when the reader is made, not per text). Plain 7-bit text
// in a code page whose 7-bit range is ASCII (UTF-8, the windows-125x and
// ISO-8859 pages, ASCII itself) is widened directly, which gives exactly
// what the code-page conversion would, without its cost.
class TextReader {
 public:
  TextReader();

  // True when the narrow text reads as itself widened byte by byte: 7-bit
  // text in an ASCII-compatible code page.
  bool IsPlainAscii(std::string_view narrow) const {
    return mCodePage.asciiCompatible && IsSevenBit(narrow);
  }

  // The narrow text in UTF-16.
  UTF16String CodePageText(std::string_view narrow) const;
  // The narrow text in UTF-8.
  UTF8String UTF8Text(std::string_view narrow) const;
  // The localised text for a narrow "$$$/" key, used whole as the key.
  UTF16String LocalizedText(std::string_view narrowKey) const;
  // LocalizedText for a "$$$/" key, CodePageText for anything else.
  UTF16String DisplayText(std::string_view narrow) const;
  // UTF-16 text in the code page; unmappable characters become its
  // substitution character. Plain ASCII text in an ASCII-compatible code
  // page is narrowed directly.
  std::string MultiByteText(std::u16string_view text) const;

 private:
  // The system code page as this thread derives it from the settings: it
  // lives as long as the thread, and changes only where a later reader on
  // the thread sees changed settings (then for both at once).
  const SystemCodePage& mCodePage;
};

// True for the names of code pages whose bytes 0x00-0x7F are ASCII and are
// never part of a longer sequence (compared ignoring case, "-" and "_").
bool IsAsciiCompatibleCodePage(std::string_view name);

}  // namespace ML::pipl
