/*
 * Converts text between UTF-16 and a named code page with ICU. The overloads without a code page
 * read the CodePage setting on each call and pass it on; ConverterFor then finds or opens the
 * calling thread's converter for that name, and ToUnicode or FromUnicode runs it, retrying with a
 * larger buffer if needed. An empty or unknown name ends up at UTF-8, and an unknown one is also
 * traced. Text too long for ICU and failed conversions throw.
 */
#include "XKT/StringUtils.h"
#include "Host/NoDestructor.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Host/Settings.h"
#include "IcuLength.h"
#include "kelpcore/Debug.h"

namespace XKT::StringUtils {
namespace {

constexpr const char* kFallbackCodePage = "UTF-8";

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Undecodable bytes become U+FFFD in every code page (ICU's own default
// gives U+001A for some single-byte code pages).
void SubstituteReplacementCharacter(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                    UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close or clone: nothing to write
  static const UChar kReplacement = 0xFFFD;
  *status = U_ZERO_ERROR;
  // The status arrives holding the decoding error. Unless it is cleared first, this write does
  // nothing and the conversion stops at the bad byte.
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

// Null when ICU cannot open the name or set the callback. Only decoding is changed: a character
// the code page lacks still gets ICU's default substitution.
ConverterPtr OpenConverter(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter.get(), &SubstituteReplacementCharacter, nullptr, nullptr, nullptr,
                      &status);
  return U_FAILURE(status) ? nullptr : std::move(converter);
}

// Tells about each unknown code page once per process, on the trace.
void ReportUnknownCodePage(const std::string& name) {
  static std::mutex mutex;
  static Host::NoDestructor<std::set<std::string>> reported;
  std::lock_guard lock(mutex);
  if (!reported->insert(name).second) return;
  kelpcore::debug::Trace("PlugHarbor: unknown code page \"" + name + "\"; using " +
                         kFallbackCodePage + " instead\n");
}

// ICU converters keep state and are not thread-safe, so each thread keeps
// its own few, by the name they were asked for.
class ConverterCache {
 public:
  UConverter& Get(const std::string& name) {
    auto found = std::find_if(mEntries.begin(), mEntries.end(),
                              [&](const Entry& entry) { return entry.first == name; });
    if (found != mEntries.end()) return *found->second;
    // Drops the entry opened first, not the one unused longest: a ninth name closes the first
    // converter even if it was just used. A reference to it from an earlier Get then dangles, so
    // finish with a converter before asking for another name.
    if (mEntries.size() == kCapacity) mEntries.erase(mEntries.begin());
    // Stored under the name asked for even when the fallback was opened, so an unknown code page
    // is not tried again while its entry lasts.
    mEntries.emplace_back(name, OpenOrFallBack(name));
    return *mEntries.back().second;
  }

 private:
  using Entry = std::pair<std::string, ConverterPtr>;
  static constexpr size_t kCapacity = 8;

  static ConverterPtr OpenOrFallBack(const std::string& name) {
    if (!name.empty()) {
      if (ConverterPtr converter = OpenConverter(name)) return converter;
      ReportUnknownCodePage(name);
    }
    ConverterPtr fallback = OpenConverter(kFallbackCodePage);
    if (!fallback) throw std::runtime_error("ICU has no UTF-8 converter");
    return fallback;
  }

  std::vector<Entry> mEntries;
};

UConverter& ConverterFor(std::string_view codePage) {
  thread_local ConverterCache cache;
  return cache.Get(std::string(codePage));
}

UTF16String ToUnicode(UConverter& converter, std::string_view narrow) {
  const int32_t length = Host::detail::IcuLength(narrow.size());
  // Starts at one unit per byte plus room for the terminator, which the returned count leaves out.
  // On overflow ICU reports the full length, so the second pass fits; it starts again from the
  // first byte because ucnv_toUChars resets the converter.
  UTF16String result(narrow.size() + 1, u'\0');
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t needed =
        ucnv_toUChars(&converter, reinterpret_cast<UChar*>(result.data()),
                      Host::detail::IcuLength(result.size()), narrow.data(), length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      result.assign(static_cast<size_t>(needed) + 1, u'\0');
      continue;
    }
    if (U_FAILURE(status)) throw std::runtime_error("code page conversion to UTF-16 failed");
    result.resize(static_cast<size_t>(needed));
    return result;
  }
}

std::string FromUnicode(UConverter& converter, std::u16string_view text) {
  const int32_t length = Host::detail::IcuLength(text.size());
  // The largest byte count per UTF-16 unit does not include a byte order mark. One unit in ICU's
  // "UTF-16" gets 1 * 2 + 1 = 3 bytes but needs 4, so the retry allocates 5.
  std::string result(text.size() * ucnv_getMaxCharSize(&converter) + 1, '\0');
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t needed =
        ucnv_fromUChars(&converter, result.data(), Host::detail::IcuLength(result.size()),
                        reinterpret_cast<const UChar*>(text.data()), length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      result.assign(static_cast<size_t>(needed) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) throw std::runtime_error("UTF-16 conversion to a code page failed");
    result.resize(static_cast<size_t>(needed));
    return result;
  }
}

}  // namespace

std::string SystemCodePage() {
  std::string name = Host::GetSetting(Host::Setting::CodePage);
  if (name.empty()) return kFallbackCodePage;
  // Opened only to test the name and closed at once; the converter cache is not touched.
  if (OpenConverter(name)) return name;
  ReportUnknownCodePage(name);
  return kFallbackCodePage;
}

UTF16String CodePageMultiByteToUnicode16(std::string_view narrow) {
  return CodePageMultiByteToUnicode16(narrow, Host::GetSetting(Host::Setting::CodePage));
}

UTF16String CodePageMultiByteToUnicode16(std::string_view narrow, std::string_view codePage) {
  // Empty text returns before the converter lookup, so it opens nothing and reports no unknown
  // code page.
  if (narrow.empty()) return {};
  return ToUnicode(ConverterFor(codePage), narrow);
}

std::string Unicode16ToCodePageMultiByte(std::u16string_view text) {
  return Unicode16ToCodePageMultiByte(text, Host::GetSetting(Host::Setting::CodePage));
}

std::string Unicode16ToCodePageMultiByte(std::u16string_view text, std::string_view codePage) {
  if (text.empty()) return {};
  return FromUnicode(ConverterFor(codePage), text);
}

std::string ToMultiByte(std::u16string_view text) { return Unicode16ToCodePageMultiByte(text); }

}  // namespace XKT::StringUtils
