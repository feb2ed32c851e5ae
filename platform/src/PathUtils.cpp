/*
 * Splits UTF-16 paths at the last "/" and asks the file system what a path names. The splitting
 * works on the text alone and goes through FileStart, so the directory part followed by the file
 * part gives the path back.
 */
#include "XKT/PathUtils.h"

#include <sys/stat.h>

#include "kelpcore/Text.h"

namespace XKT::PathUtils {
namespace {

constexpr char16_t kSeparator = u'/';

size_t FileStart(const UTF16String& path) {
  size_t slash = path.rfind(kSeparator);
  return slash == UTF16String::npos ? 0 : slash + 1;
}

bool Stat(const UTF16String& path, struct stat& info) {
  // `info` is filled only on success, so test the result before reading it.
  return !path.empty() && stat(kelpcore::utility::UTF16to8(path).c_str(), &info) == 0;
}

}  // namespace

UTF16String GetFilePart(const UTF16String& path) { return path.substr(FileStart(path)); }

UTF16String GetExtensionPart(const UTF16String& path) {
  size_t start = FileStart(path);
  size_t dot = path.rfind(u'.');
  // A dot in a folder name does not count: in "a.b/c" it is at 1 and the file starts at 4, so the
  // result is empty.
  return dot == UTF16String::npos || dot < start ? UTF16String() : path.substr(dot);
}

UTF16String GetFullDirectoryPart(const UTF16String& path) { return path.substr(0, FileStart(path)); }

UTF16String AddTrailingSlash(const UTF16String& path) {
  // An empty path names no folder; a trailing "/" would make it the root.
  if (path.empty()) return {};
  size_t end = path.find_last_not_of(kSeparator);
  // Nothing but slashes: "//" becomes "/".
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
