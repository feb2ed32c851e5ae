#include "PluginFileList.h"

#include <algorithm>

#include "XKT/PathUtils.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

constexpr char16_t kSeparator = u'/';
// The largest size_t, which no index into the type list can reach, so it never equals a real type.
constexpr size_t kNoType = static_cast<size_t>(-1);

bool IsAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

// Full case folding lower-cases ASCII letters and changes nothing else of
// ASCII, so an ASCII extension equals a folded type exactly when it has its
// length and each unit, lower-cased, equals the type's.
bool AsciiFoldsTo(std::u16string_view extension, std::u16string_view folded) {
  // The length test also keeps folded[i] within bounds in the loop below.
  if (extension.size() != folded.size()) return false;
  for (size_t i = 0; i < extension.size(); ++i) {
    char16_t c = extension[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    if (c != folded[i]) return false;
  }
  return true;
}

// The first folded type that the name's extension equals ignoring case, or
// kNoType.
size_t MatchingType(std::u16string_view name, const std::vector<UTF16String>& foldedTypes) {
  const std::u16string_view extension = XKT::PathUtils::GetExtensionPartView(name);
  // The ASCII path needs no folded copy of the extension. Other text must be folded in full even
  // when all types are ASCII, since some non-ASCII characters fold to ASCII: the Kelvin sign
  // U+212A becomes "k".
  if (IsAscii(extension)) {
    for (size_t t = 0; t < foldedTypes.size(); ++t)
      if (AsciiFoldsTo(extension, foldedTypes[t])) return t;
    return kNoType;
  }
  const UTF16String folded = kelpcore::utility::FoldCase(extension);
  const auto found = std::find(foldedTypes.begin(), foldedTypes.end(), folded);
  return found == foldedTypes.end() ? kNoType : static_cast<size_t>(found - foldedTypes.begin());
}

UTF16String JoinPath(std::u16string_view folder, std::u16string_view name) {
  UTF16String path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder).push_back(kSeparator);
  path.append(name);
  return path;
}

}  // namespace

struct PluginFileList::ScanState {
  bool recurse = false;
  std::vector<UTF16String> foldedTypes;
  // For each type, the first type that folds to the same text: a file of
  // that extension is taken once for each of them.
  std::vector<size_t> firstEqualType;
  // Holds identities rather than paths, so a folder reached again through a link under another
  // name is still recognised.
  std::set<XKT::FileIdentity> entered;
};

void PluginFileList::AddFileType(const UTF16String& type) {
  if (std::find(fileTypes.begin(), fileTypes.end(), type) == fileTypes.end())
    fileTypes.push_back(type);
}

void PluginFileList::ScanDirectory(const UTF16String& folder, bool recurse) {
  ScanState state;
  state.recurse = recurse;
  state.foldedTypes.reserve(fileTypes.size());
  state.firstEqualType.reserve(fileTypes.size());
  for (const UTF16String& type : fileTypes) {
    state.foldedTypes.push_back(kelpcore::utility::FoldCase(type));
    const std::vector<UTF16String>& folded = state.foldedTypes;
    // The search covers the type just pushed, so it always finds something. Types ".a", ".b", ".A"
    // give the indexes 0, 1, 0.
    const auto first = std::find(folded.begin(), folded.end(), folded.back());
    state.firstEqualType.push_back(static_cast<size_t>(first - folded.begin()));
  }
  ScanFolder(folder, state);
}

// The walk keeps one folder open at a time, whatever the depth: each folder
// is read whole and closed before anything below it is entered. The folders
// on the way down keep only their listings, on a stack of the walk's own
// (not the call stack), each with the place of its next sub-folder.
struct PluginFileList::OpenFolder {
  UTF16String path;
  XKT::DirectoryListing listing;
  size_t next = 0;
};

bool PluginFileList::EnterFolder(UTF16String folder, ScanState& state, std::vector<OpenFolder>& path) {
  XKT::DirectoryListing listing;
  {
    XKT::OpenDirectory directory(folder);
    XKT::FileIdentity identity;
    if (!directory.GetIdentity(identity) || !state.entered.insert(identity).second) return false;
    if (!directory.Read(listing)) return false;
  }
  AppendFiles(folder, listing, state);
  if (state.recurse) path.push_back({std::move(folder), std::move(listing), 0});
  return true;
}

void PluginFileList::ScanFolder(const UTF16String& folder, ScanState& state) {
  std::vector<OpenFolder> path;
  EnterFolder(folder, state, path);
  while (!path.empty()) {
    OpenFolder& current = path.back();
    const std::vector<XKT::DirectoryListing::Entry>& entries = current.listing.Entries();
    while (current.next < entries.size()) {
      const XKT::DirectoryListing::Entry& entry = entries[current.next];
      if (entry.isDirectory && !current.listing.Name(entry).starts_with(u'.')) break;
      ++current.next;
    }
    if (current.next == entries.size()) {
      path.pop_back();
      continue;
    }
    UTF16String subFolder = JoinPath(current.path, current.listing.Name(entries[current.next++]));
    EnterFolder(std::move(subFolder), state, path);  // `current` may move from here on
  }
}

void PluginFileList::AppendFiles(std::u16string_view folder, const XKT::DirectoryListing& listing,
                                 const ScanState& state) {
  const std::vector<XKT::DirectoryListing::Entry>& entries = listing.Entries();
  // One slot per entry. Folders keep kNoType and so are passed over by the appending loop.
  std::vector<size_t> types(entries.size(), kNoType);
  size_t found = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].isDirectory) continue;
    types[i] = MatchingType(listing.Name(entries[i]), state.foldedTypes);
    if (types[i] != kNoType) ++found;
  }
  if (found == 0) return;
  // Grows geometrically even when called folder by folder.
  if (files.capacity() < files.size() + found)
    files.reserve(std::max(files.size() + found, 2 * files.capacity()));

  // Types form the outer loop because their order outranks the listing's: with types ".y", ".x"
  // and a listing of "1.x", "2.y", the result is "2.y", "1.x".
  for (size_t t = 0; t < state.foldedTypes.size(); ++t) {
    // MatchingType reports only the first equal type, so a later one must look for that index.
    // With types ".a" and ".A", both rounds look for 0 and the file is appended twice.
    const size_t type = state.firstEqualType[t];
    for (size_t i = 0; i < entries.size(); ++i)
      if (types[i] == type)
        files.push_back({JoinPath(folder, listing.Name(entries[i])), entries[i].lastWriteTime});
  }
}

void KeepOnlyNamedFiles(std::vector<PluginFileEntry>& files, const std::vector<UTF16String>& names) {
  if (names.empty() || files.empty()) return;
  std::erase_if(files, [&names](const PluginFileEntry& entry) {
    const std::u16string_view name = XKT::PathUtils::GetFilePartView(entry.path);
    return std::find(names.begin(), names.end(), name) == names.end();
  });
}

}  // namespace ML
