#include "kelpcore/Debug.h"
#include "Host/NoDestructor.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "Host/Settings.h"

namespace kelpcore::debug {
namespace {

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool NameEnables(std::string_view name, std::string_view category, bool includeParents) {
  if (name == "*" || name == category) return true;
  return includeParents && category.size() > name.size() && category.starts_with(name) &&
         category[name.size()] == '.';
}

// One entry of the category list: "name" or "name:level". An entry whose
// level is not a number enables nothing.
bool EntryEnables(std::string_view entry, std::string_view category, int level,
                  bool includeParents) {
  std::string_view name = entry;
  int highestLevel = -1;
  if (const size_t colon = entry.rfind(':'); colon != std::string_view::npos) {
    name = Trim(entry.substr(0, colon));
    const std::string_view levelText = Trim(entry.substr(colon + 1));
    const auto [end, error] =
        std::from_chars(levelText.data(), levelText.data() + levelText.size(), highestLevel);
    if (error != std::errc() || end != levelText.data() + levelText.size()) return false;
  }
  if (name.empty() || !NameEnables(name, category, includeParents)) return false;
  return highestLevel < 0 || level <= highestLevel;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// The trace sink follows the TraceFile setting; a file that cannot be opened
// sends the lines to standard error.
class TraceSink {
 public:
  void Write(std::string_view line) {
    std::lock_guard lock(mMutex);
    FollowSettings();
    FILE* out = mFile ? mFile.get() : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
  }

 private:
  void FollowSettings() {
    const unsigned changeCount = Host::SettingsChangeCount();
    if (mOpened && changeCount == mChangeCount) return;
    mOpened = true;
    mChangeCount = changeCount;
    std::string path = Host::GetSetting(Host::Setting::TraceFile);
    if (mFile && path == mPath) return;
    mPath = std::move(path);
    mFile.reset(mPath.empty() ? nullptr : std::fopen(mPath.c_str(), "ab"));
  }

  std::mutex mMutex;
  bool mOpened = false;
  unsigned mChangeCount = 0;
  std::string mPath;
  std::unique_ptr<FILE, FileCloser> mFile;
};

TraceSink& Sink() {
  static Host::NoDestructor<TraceSink> sink;
  return *sink;
}

int DefaultAssertDialog(const char* title, const char* utf8Message) {
  std::fprintf(stderr, "%s: %s\n", title ? title : "", utf8Message ? utf8Message : "");
  return 1;
}

std::atomic<AssertDialogHook> gAssertDialogHook{&DefaultAssertDialog};

}  // namespace

bool TraceEnabled(std::string_view category, int level, bool includeParents) {
  const std::string list = Host::GetSetting(Host::Setting::TraceCategories);
  std::string_view rest = list;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view entry = Trim(rest.substr(0, comma));
    if (EntryEnables(entry, category, level, includeParents)) return true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return false;
}

int32_t TraceChangeCount() {
  // Kept non-negative so that -1 can stand for "never asked".
  return static_cast<int32_t>(Host::SettingsChangeCount() & 0x7FFFFFFFu);
}

void Trace(std::string_view utf8Line) { Sink().Write(utf8Line); }

void SetAssertDialogHook(AssertDialogHook hook) {
  gAssertDialogHook.store(hook ? hook : &DefaultAssertDialog, std::memory_order_release);
}

int DisplayAssert(const char* title, const char* utf8Message) {
  return gAssertDialogHook.load(std::memory_order_acquire)(title, utf8Message);
}

}  // namespace kelpcore::debug
