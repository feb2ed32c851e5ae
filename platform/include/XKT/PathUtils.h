// File path helpers. Paths use "/" as separator.
#pragma once

#include <string_view>

#include "kelpcore/StringTypes.h"

namespace XKT::PathUtils {

// The last path component with its extension ("Blur.tzx" of "/p/Blur.tzx").
UTF16String GetFilePart(const UTF16String& path);
// The text from the last "." of the last component, with the dot; empty when
// the last component has no dot.
UTF16String GetExtensionPart(const UTF16String& path);
// The same parts as views into `path`, for callers that only compare or
// copy them: they stay valid while the text `path` views does.
std::u16string_view GetFilePartView(std::u16string_view path);
std::u16string_view GetExtensionPartView(std::u16string_view path);
// Everything up to and including the last "/"; empty when there is none.
UTF16String GetFullDirectoryPart(const UTF16String& path);
// The path with exactly one trailing "/" ("/" for the root); an empty path
// stays empty, so that it never turns into the root folder.
UTF16String AddTrailingSlash(const UTF16String& path);
// True when a file or folder exists at the path (links followed).
bool ExistsOnDisk(const UTF16String& path);
// True when the path names a folder.
bool IsDirectory(const UTF16String& path);

}  // namespace XKT::PathUtils
