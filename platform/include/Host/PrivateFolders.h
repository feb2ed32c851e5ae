// Folders that hold a user's files (the plug-in cache, the loading log, the
// loading markers) are the user's alone: what the library creates is made
// with mode 0700, so no other user can plant a file or a link in it.
#pragma once

#include <string>

namespace Host {

// Creates `folder` and each missing parent, every one with mode 0700 (less
// nothing: the umask cannot widen it). Folders that exist already are left
// as they are, links to folders among them. Answers "" on success, else the
// reason, naming the folder that could not be made. An empty path is a
// success with nothing made.
std::string CreatePrivateFolders(const std::string& folder);

}  // namespace Host
