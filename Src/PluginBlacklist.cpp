/*
 * Holds two process-wide lists, one of plug-in file names and one of format entries, and matches
 * plug-in files against such names. Entries are appended as given, duplicates included, from
 * callers' vectors or from text files with one entry per line. Names are compared exactly, so case
 * counts.
 */
#include "PluginBlacklist.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "PlugHarbor/PluginLoading.h"
#include "XKT/PathUtils.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

// The longest line a blacklist file may hold, in bytes.
constexpr size_t kMaxLineBytes = 1023;

// Never destroyed (see Host/NoDestructor.h): plug-in code may end the
// process on one thread while another still uses it.
std::vector<UTF16String>& gPluginBlacklist = *new std::vector<UTF16String>;
std::vector<UTF16String>& gPluginFormatBlacklist = *new std::vector<UTF16String>;

// A line as text mode gives it: a CR that ends the line belongs to its line
// end.
std::string_view WithoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

const std::vector<UTF16String>& PluginBlacklist() { return gPluginBlacklist; }
// The same vector as PluginBlacklist, so entries appended through this reference show up there at
// once.
std::vector<UTF16String>& PluginBlacklistForLoading() { return gPluginBlacklist; }

void AddPluginsToBlacklist(const std::vector<UTF16String>& names) {
  gPluginBlacklist.insert(gPluginBlacklist.end(), names.begin(), names.end());
}

void AddPluginFormatsToBlacklist(const std::vector<UTF16String>& entries) {
  gPluginFormatBlacklist.insert(gPluginFormatBlacklist.end(), entries.begin(), entries.end());
}

void ReadBlacklistFile(const UTF16String& path, std::vector<UTF16String>& blacklist) {
  if (!XKT::PathUtils::ExistsOnDisk(path)) return;
  // Binary mode can leave a CR before the LF, which WithoutLineEnd then strips.
  std::ifstream file(kelpcore::utility::UTF16to8(path), std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    std::string_view text = WithoutLineEnd(line);
    // The rest of an overlong line is dropped, not read as another entry.
    if (text.size() > kMaxLineBytes) text = text.substr(0, kMaxLineBytes);
    UTF16String entry = kelpcore::utility::UTF8to16(text);
    if (!entry.empty()) blacklist.push_back(std::move(entry));
  }
}

std::vector<PluginFileEntry> RemoveBlacklistedFiles(std::vector<PluginFileEntry>& files,
                                                    const std::vector<UTF16String>& blacklist) {
  std::vector<PluginFileEntry> removed;
  if (blacklist.empty()) return removed;
  const auto listed = [&blacklist](const PluginFileEntry& entry) {
    const std::u16string_view name = XKT::PathUtils::GetFilePartView(entry.path);
    return std::find(blacklist.begin(), blacklist.end(), name) != blacklist.end();
  };
  // Stable, so the kept and the removed files both stay in their original order; the removed ones
  // must be moved out before the erase.
  const auto kept = std::stable_partition(files.begin(), files.end(), [&](const PluginFileEntry& entry) {
    return !listed(entry);
  });
  std::move(kept, files.end(), std::back_inserter(removed));
  files.erase(kept, files.end());
  return removed;
}

bool IsPluginFormatBlacklisted(const UTF16String& fileName, int32_t index) {
  for (const UTF16String& entry : gPluginFormatBlacklist) {
    // The last dot splits name from index: "Foo.dll.3" blocks index 3 of "Foo.dll".
    const size_t dot = entry.rfind(u'.');
    if (dot == UTF16String::npos) continue;
    uint32_t number = 0;
    if (!kelpcore::utility::StringToNumber(std::u16string_view(entry).substr(dot + 1), number))
      continue;
    // Widened to 64 bits so that 4294967295 in an entry cannot equal an index of -1.
    if (static_cast<int64_t>(number) != index) continue;
    if (XKT::PathUtils::GetFilePartView(std::u16string_view(entry).substr(0, dot)) == fileName) return true;
  }
  return false;
}

}  // namespace ML
