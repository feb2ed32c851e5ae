// The bare work that the floor programs share: walking the tree with
// readdir and stat, and writing each log line with one write and a flush.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>

#include "BenchNames.h"

namespace loadingbench {

struct FoundFile {
  std::string path;
  struct stat info;
};

// Calls `onFile` for every regular file below `folder`, depth first.
inline void Walk(const std::string& folder, const std::function<void(const FoundFile&)>& onFile) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    FoundFile found{folder + "/" + entry->d_name, {}};
    if (fstatat(dirfd(dir), entry->d_name, &found.info, 0) != 0) continue;
    if (S_ISDIR(found.info.st_mode))
      Walk(found.path, onFile);
    else
      onFile(found);
  }
  closedir(dir);
}

// An ASCII text of the benchmark's names as bytes.
inline std::string Narrow(const char16_t* text) {
  std::string narrow;
  for (; *text; ++text) narrow += static_cast<char>(*text);
  return narrow;
}

class LogFile {
 public:
  explicit LogFile(const std::string& path) : mFile(std::fopen(path.c_str(), "w")) {}
  ~LogFile() {
    if (mFile) std::fclose(mFile);
  }
  void Line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), mFile);
    std::fflush(mFile);
  }
  void RootLines(const std::string& root) {
    Line(kLogHeader);
    Line("Loading from root path: " + root + "\n");
    Line("Scanning for the following file types: *.mvrp, *.mvr, *.dll, *.tzx, *.q7f\n\n");
    Line("Scanning " + root + " and sub-directories\n\n");
  }

 private:
  std::FILE* mFile;
};

}  // namespace loadingbench
