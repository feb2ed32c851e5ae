#include "XKT/PathUtils.h"

#include <sys/stat.h>

#include "kelpcore/Text.h"

namespace XKT::PathUtils {
namespace {

constexpr char16_t kSeparator = u'/';

size_t FileStart(std::u16string_view path) {
  const size_t slash = path.rfind(kSeparator);
  return slash == std::u16string_view::npos ? 0 : slash + 1;
}

bool Stat(const UTF16String& path, struct stat& info) {
  return !path.empty() && stat(kelpcore::utility::UTF16to8(path).c_str(), &info) == 0;
}

}  // namespace

std::u16string_view GetFilePartView(std::u16string_view path) { return path.substr(FileStart(path)); }

std::u16string_view GetExtensionPartView(std::u16string_view path) {
  // The last "." of the last component: the first "." or "/" from the end.
  for (size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == u'.') return path.substr(i - 1);
    if (path[i - 1] == kSeparator) break;
  }
  return {};
}

UTF16String GetFilePart(const UTF16String& path) { return UTF16String(GetFilePartView(path)); }

UTF16String GetExtensionPart(const UTF16String& path) { return UTF16String(GetExtensionPartView(path)); }

UTF16String GetFullDirectoryPart(const UTF16String& path) { return path.substr(0, FileStart(path)); }

UTF16String AddTrailingSlash(const UTF16String& path) {
  // An empty path names no folder; a trailing "/" would make it the root.
  if (path.empty()) return {};
  size_t end = path.find_last_not_of(kSeparator);
  if (end == UTF16String::npos) return UTF16String(1, kSeparator);
  return path.substr(0, end + 1) + kSeparator;
}

bool ExistsOnDisk(const UTF16String& path) {
  struct stat info;
  return Stat(path, info);
}

bool IsDirectory(const UTF16String& path) {
  struct stat info;
  return Stat(path, info) && S_ISDIR(info.st_mode);
}

}  // namespace XKT::PathUtils
