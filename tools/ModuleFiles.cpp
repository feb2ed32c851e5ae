#include "ModuleFiles.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "XKT/PathUtils.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kModuleTypes[] = {u".mvrp", u".mvr", u".dll", u".tzx", u".q7f"};

struct Entry {
  UTF16String folded;
  std::string name;
  bool isFolder;
};

std::vector<Entry> SortedEntries(const fs::path& folder) {
  std::vector<Entry> entries;
  std::error_code error;
  for (const fs::directory_entry& item : fs::directory_iterator(folder, error)) {
    const std::string name = item.path().filename().string();
    const UTF16String wide = kelpcore::utility::UTF8to16(name);
    if (kelpcore::utility::UTF16to8(wide) != name) continue;
    std::error_code statError;
    const fs::file_status status = fs::status(item.path(), statError);
    if (statError || !fs::exists(status)) continue;
    entries.push_back({kelpcore::utility::FoldCase(wide), name, fs::is_directory(status)});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.folded, a.name) < std::tie(b.folded, b.name);
  });
  return entries;
}

void Collect(const std::string& folder, std::set<std::string>& entered,
             std::vector<std::string>& files) {
  std::error_code error;
  const fs::path path(folder);
  const std::vector<Entry> entries = SortedEntries(path);
  for (const char16_t* type : kModuleTypes)
    for (const Entry& entry : entries)
      if (!entry.isFolder &&
          kelpcore::utility::FoldCase(XKT::PathUtils::GetExtensionPart(kelpcore::utility::UTF8to16(entry.name))) ==
              type)
        files.push_back(folder + "/" + entry.name);
  for (const Entry& entry : entries) {
    if (!entry.isFolder || entry.name.starts_with(".")) continue;
    const std::string sub = folder + "/" + entry.name;
    const fs::path canonical = fs::canonical(sub, error);
    if (error || !entered.insert(canonical.string()).second) continue;
    Collect(sub, entered, files);
  }
}

}  // namespace

std::vector<std::string> ModuleFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::set<std::string> entered;
  std::string root = folder;
  if (root.size() > 1 && root.back() == '/') root.pop_back();
  Collect(root, entered, files);
  return files;
}

bool IsFolder(const std::string& path) {
  return XKT::PathUtils::IsDirectory(kelpcore::utility::UTF8to16(path));
}

}  // namespace plugharbor_tool
