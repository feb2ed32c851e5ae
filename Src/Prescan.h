// The prescan behind ML::PlugHarbor::PrescanPlugins, for callers that name
// the roots themselves (the plugharbor tool scans the folders it is given).
#pragma once

#include <optional>
#include <vector>

#include "kelpcore/StringTypes.h"

namespace ML {

struct PrescanRequest {
  UTF16String namePrefix;
  // The roots to scan, each as ML::LoadPlugins scans a root; nothing: the
  // host's roots and the VST folder, as LoadAllPlugins finds them.
  std::optional<std::vector<UTF16String>> roots;
  std::vector<UTF16String> loadLastNames;
  std::vector<UTF16String> onlyNames;
};

// PrescanPlugins' work and result for `request`.
int32_t Prescan(const PrescanRequest& request);

// The prescan's log: beside the loading log, [prefix] "Plugin Prescan.log".
UTF16String PrescanLogPath(const UTF16String& namePrefix);

}  // namespace ML
