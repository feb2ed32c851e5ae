// The system's directory listing, as the plug-in scan uses it.
//
// A listing holds every entry of one folder except "." and "..", sorted by
// case-folded name (ties by code units), so load order is reproducible.
// Symbolic links are followed: an entry describes what its link leads to,
// and an entry whose link leads nowhere is left out. Names that are not
// valid UTF-8 cannot be named in a UTF-16 path and are left out as well.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "kelpcore/StringTypes.h"

namespace XKT {

// Identifies a file or folder on this system (device and inode), so that a
// walk can tell that two paths lead to one folder.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

struct DirectoryEntry {
  UTF16String name;
  bool isDirectory = false;
  // The last-write time as a Windows file time: 100-nanosecond intervals
  // since 1601-01-01 UTC.
  uint64_t lastWriteTime = 0;
  FileIdentity identity;
};

// Replaces `out` with the entries of `folder`. Returns false, with `out`
// empty, when the folder cannot be listed (missing, not a folder,
// unreadable, an empty path).
bool ListDirectory(const UTF16String& folder, std::vector<DirectoryEntry>& out);

// The identity of what `path` leads to; false when nothing is there.
bool GetFileIdentity(const UTF16String& path, FileIdentity& out);

// A POSIX time (seconds and nanoseconds since 1970-01-01 UTC) as a Windows
// file time. Times before 1601 give 0.
uint64_t PosixTimeToFileTime(int64_t seconds, int64_t nanoseconds);

}  // namespace XKT
