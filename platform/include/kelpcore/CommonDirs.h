// The shared plug-in folders, from the host settings.
#pragma once

#include "kelpcore/StringTypes.h"

namespace kelpcore::filesupport::commondirs {

class Directory {
 public:
  explicit Directory(UTF16String path) : mPath(std::move(path)) {}
  // The folder's path, ending with "/" (empty when none is configured).
  const UTF16String& FullPath() const { return mPath; }

 private:
  UTF16String mPath;
};

// The machine-wide plug-in folder.
Directory AllUserPluginsDir();
// The current user's plug-in folder.
Directory UserPluginsDir();

}  // namespace kelpcore::filesupport::commondirs
