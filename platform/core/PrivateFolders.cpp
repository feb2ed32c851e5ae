#include "Host/PrivateFolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace Host {
namespace {

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes one folder; one that is there (made meanwhile by another process
// too) counts as made.
std::string MakeOne(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && IsFolder(path))) return {};
  return "cannot create the folder " + path + ": " + std::strerror(errno);
}

}  // namespace

std::string CreatePrivateFolders(const std::string& folder) {
  if (folder.empty() || IsFolder(folder)) return {};
  // Each parent in turn, from the top: a component that exists is passed.
  for (size_t end = folder.find('/', 1); end != std::string::npos; end = folder.find('/', end + 1)) {
    if (folder[end - 1] == '/') continue;
    const std::string parent = folder.substr(0, end);
    if (IsFolder(parent)) continue;
    if (std::string failure = MakeOne(parent); !failure.empty()) return failure;
  }
  if (folder.back() == '/') return {};
  return MakeOne(folder);
}

}  // namespace Host
