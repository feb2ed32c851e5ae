#include "PluginFileList.h"

#include <algorithm>

#include "XKT/PathUtils.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

constexpr char16_t kSeparator = u'/';

// Full case folding lower-cases ASCII letters and changes nothing else of
// ASCII, so plain extensions need no call into ICU.
UTF16String FoldedExtension(const UTF16String& name) {
  UTF16String extension = XKT::PathUtils::GetExtensionPart(name);
  if (!std::all_of(extension.begin(), extension.end(), [](char16_t c) { return c < 0x80; }))
    return kelpcore::utility::FoldCase(extension);
  for (char16_t& c : extension)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  return extension;
}

}  // namespace

void PluginFileList::AddFileType(const UTF16String& type) {
  if (std::find(fileTypes.begin(), fileTypes.end(), type) == fileTypes.end())
    fileTypes.push_back(type);
}

void PluginFileList::ScanDirectory(const UTF16String& folder, bool recurse) {
  std::vector<UTF16String> foldedTypes;
  foldedTypes.reserve(fileTypes.size());
  for (const UTF16String& type : fileTypes) foldedTypes.push_back(kelpcore::utility::FoldCase(type));
  std::set<XKT::FileIdentity> entered;
  ScanFolder(folder, recurse, foldedTypes, entered);
}

void PluginFileList::ScanFolder(const UTF16String& folder, bool recurse,
                                const std::vector<UTF16String>& foldedTypes,
                                std::set<XKT::FileIdentity>& entered) {
  XKT::FileIdentity identity;
  if (!XKT::GetFileIdentity(folder, identity) || !entered.insert(identity).second) return;
  std::vector<XKT::DirectoryEntry> entries;
  if (!XKT::ListDirectory(folder, entries)) return;

  std::vector<UTF16String> extensions;
  extensions.reserve(entries.size());
  for (const XKT::DirectoryEntry& entry : entries)
    extensions.push_back(entry.isDirectory ? UTF16String() : FoldedExtension(entry.name));

  for (const UTF16String& type : foldedTypes) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].isDirectory || extensions[i] != type) continue;
      files.push_back({folder + kSeparator + entries[i].name, entries[i].lastWriteTime});
    }
  }
  if (!recurse) return;
  for (const XKT::DirectoryEntry& entry : entries) {
    if (!entry.isDirectory || entry.name.starts_with(u'.')) continue;
    ScanFolder(folder + kSeparator + entry.name, recurse, foldedTypes, entered);
  }
}

}  // namespace ML
