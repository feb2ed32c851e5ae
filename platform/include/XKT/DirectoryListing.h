// The system's directory listing, as the plug-in scan uses it.
//
// A listing holds every entry of one folder except "." and "..", sorted by
// case-folded name (ties by code units), so load order is reproducible.
// Symbolic links are followed: an entry describes what its link leads to,
// and an entry whose link leads nowhere is left out. Names that are not
// valid UTF-8 cannot be named in a UTF-16 path and are left out as well,
// each with a line on the host trace (its bytes escaped). A folder whose
// path is longer than the system allows is not opened, with a trace line.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

// A folder's entries, sorted as described above, with every name kept in one
// buffer: listing a folder costs a few allocations, however many entries it
// holds.
class DirectoryListing {
 public:
  struct Entry {
    bool isDirectory = false;
    // The last-write time as a Windows file time: 100-nanosecond intervals
    // since 1601-01-01 UTC.
    uint64_t lastWriteTime = 0;
    FileIdentity identity;
    // Where the name lies in the listing's name buffer; see Name().
    size_t nameStart = 0;
    size_t nameLength = 0;
  };

  const std::vector<Entry>& Entries() const { return mEntries; }
  // The entry's name; valid while the listing lives and is not refilled.
  std::u16string_view Name(const Entry& entry) const {
    return std::u16string_view(mNames).substr(entry.nameStart, entry.nameLength);
  }
  void Clear() {
    mEntries.clear();
    mNames.clear();
  }

 private:
  friend class OpenDirectory;
  std::vector<Entry> mEntries;
  UTF16String mNames;
};

// A folder opened for listing (links followed). Its identity is that of the
// folder actually opened, so a walk can check it before reading anything.
class OpenDirectory {
 public:
  // Opens `folder`; an empty path, a missing path or one that is not a
  // folder gives a handle that is not open.
  explicit OpenDirectory(std::u16string_view folder);
  ~OpenDirectory();
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;

  bool IsOpen() const { return mFd >= 0; }
  // The identity of the open folder; false when it is not open.
  bool GetIdentity(FileIdentity& out) const;
  // Replaces `out` with the folder's entries. Returns false, with `out`
  // empty, when the folder is not open or cannot be read. Reads the folder
  // once: call it once per handle.
  bool Read(DirectoryListing& out);

 private:
  std::string mPath;  // UTF-8, for the trace
  int mFd = -1;
};

// A POSIX time (seconds and nanoseconds since 1970-01-01 UTC) as a Windows
// file time. Times before 1601 give 0.
uint64_t PosixTimeToFileTime(int64_t seconds, int64_t nanoseconds);

}  // namespace XKT
