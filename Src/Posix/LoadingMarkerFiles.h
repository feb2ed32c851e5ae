// Loading markers on disk: small files, one per loading process, in a
// folder beside the user registry store ("<store>-loading"), that say which
// module file the process is loading from disk at this moment.
//
// A marker survives the process being killed: it is written with one
// write() before the module is opened and unmade with a one-byte write over
// its start when the file's outcome is known, so what the kernel holds when
// the process dies is what the next start reads. It is not synced to the disk (a marker
// is not meant to survive a power loss), so it costs no disk flush.
//
// Whether the process that wrote a marker still runs is told by a lock, not
// by its process id: the writer holds an exclusive flock() on its marker
// file for as long as the file exists, and the kernel drops the lock when
// the process ends in any way. A reader that gets a shared lock without
// waiting knows that the writer has ended; process ids that are reused, or
// that belong to another pid namespace sharing the folder, do not matter.
// Readers never wait for a lock and never block each other.
//
// The folder holds nothing but these files; a reader that does not know
// them never looks there, so the registry store is unchanged by them.
//
// Markers are records that change what a start does, so only this user's
// count: the folder is made with mode 0700, a folder that belongs to another
// user or that others may write in is neither read (one trace line says so)
// nor written, and a marker file that is not a regular file owned by this
// process's effective user is passed over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelpcore/StringTypes.h"

namespace ML {

// What a marker says: the process `processID` is loading `filePath`, whose
// last-write time (a Windows file time) is `lastWriteTime`, for the plug-in
// cache at the registry path `cacheKeyPath` (base key and cache path).
struct LoadingMarker {
  uint32_t processID = 0;
  uint64_t lastWriteTime = 0;
  UTF16String cacheKeyPath;
  UTF16String filePath;
  friend bool operator==(const LoadingMarker&, const LoadingMarker&) = default;
};

// The bytes of a marker file, and back. The marker ends with a checksum of
// its fields; bytes after it (the tail of an earlier, longer marker) do not
// count. Bytes that do not begin with one complete marker (empty, unmade,
// cut short by a write that did not finish) decode to nothing.
std::string EncodeLoadingMarker(const LoadingMarker& marker);
std::optional<LoadingMarker> DecodeLoadingMarker(std::string_view bytes);

// The marker folder of the user registry store named by the host settings;
// empty when no store is named.
std::string LoadingMarkerFolder();

// This process's marker file in `folder`. The file (and the folder, when
// missing) is made by the first Write; it is removed when the object goes.
// A folder that cannot be written makes Write answer false and leaves no
// file; loading goes on without markers then.
class OwnLoadingMarkerFile {
 public:
  explicit OwnLoadingMarkerFile(std::string folder);
  ~OwnLoadingMarkerFile();
  OwnLoadingMarkerFile(const OwnLoadingMarkerFile&) = delete;
  OwnLoadingMarkerFile& operator=(const OwnLoadingMarkerFile&) = delete;

  // Replaces the file's content with `bytes` (an encoded marker). False when
  // the file cannot be made or written; the reason is in Failure().
  bool Write(std::string_view bytes);
  // Unmakes the marker: this process is loading nothing from disk now.
  void Clear();
  // Why the last Write failed; empty when it did not.
  const std::string& Failure() const { return mFailure; }

 private:
  bool Open();

  std::string mFolder;
  std::string mPath;
  int mFile = -1;
  std::string mFailure;
};

// A marker left in `file` by a process that has ended.
struct LeftLoadingMarker {
  std::string file;
  LoadingMarker marker;
};

// The markers in `folder` whose writers have ended, in file-name order.
// Marker files of ended processes that hold no complete marker are removed
// on the way; the files of running processes are neither read nor changed.
// Nothing when the folder is not this user's alone; files of other users
// are left out.
std::vector<LeftLoadingMarker> ReadMarkersOfEndedProcesses(const std::string& folder);

// Removes a marker file that ReadMarkersOfEndedProcesses reported.
void RemoveLoadingMarkerFile(const std::string& file);

}  // namespace ML
