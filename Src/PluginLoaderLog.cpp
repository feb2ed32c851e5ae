#include "PluginLoaderLog.h"

#include <fstream>

#include "PlugHarbor/PluginLoaderLog.h"
#include "XKT/DirectoryRegistry.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

constexpr char16_t kDocumentsFolderKey[] = u"morvanedocuments";
constexpr char16_t kLogFileName[] = u"Plugin Loading.log";
constexpr char kHeader[] = "-------- Plugin Loading Log ------------";

// Closed at library load; closed again when the library unloads.
std::ofstream gLogStream;
UTF16String gNamePrefix;

}  // namespace

const UTF16String& PluginLoaderLogNamePrefix() { return gNamePrefix; }

UTF16String PluginLoaderLogPath(const UTF16String& namePrefix) {
  return XKT::DirectoryRegistry::FindDirectory(kDocumentsFolderKey) + namePrefix + kLogFileName;
}

void ResetPluginLoaderLog(const UTF16String& namePrefix) {
  gNamePrefix = namePrefix;
  // A log still open from an earlier load is closed first, so that the file
  // always holds the latest run rather than the first one.
  ClosePluginLoaderLog();
  gLogStream.clear();
  gLogStream.open(kelpcore::utility::UTF16to8(PluginLoaderLogPath(namePrefix)),
                  std::ios::out | std::ios::trunc);
  if (!gLogStream.is_open()) {
    gLogStream.setstate(std::ios::failbit);
    return;
  }
  gLogStream << kHeader;
  WritePluginLoaderLogLineEnd(2);
}

void WritePluginLoaderLog(std::u16string_view text) {
  if (!gLogStream.is_open()) return;
  gLogStream << kelpcore::utility::UTF16to8(text);
  gLogStream.flush();
}

void WritePluginLoaderLogLineEnd(int count) {
  if (!gLogStream.is_open()) return;
  for (int i = 0; i < count; ++i) gLogStream << '\n';
  gLogStream.flush();
}

void ClosePluginLoaderLog() {
  if (gLogStream.is_open()) gLogStream.close();
}

}  // namespace ML
