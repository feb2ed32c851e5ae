#include "PluginLoaderLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "PlugHarbor/PluginLoaderLog.h"
#include "XKT/DirectoryRegistry.h"
#include "kelpcore/Debug.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

constexpr char16_t kDocumentsFolderKey[] = u"morvanedocuments";
constexpr char16_t kLogFileName[] = u"Plugin Loading.log";
constexpr char kHeader[] = "-------- Plugin Loading Log ------------";

// Closed at library load; closed again when the library unloads.
std::ofstream gLogStream;
UTF16String gNamePrefix;

// Creates the folder the log goes to, with its parents, when it is missing
// (the documents folder does not exist on a fresh install). Folders get the
// usual mode, 0777 less the umask. Answers the reason on failure, else "".
std::string CreateLogFolder(const std::string& logPath) {
  const std::filesystem::path folder = std::filesystem::path(logPath).parent_path();
  if (folder.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return "cannot create the folder " + folder.string() + ": " + error.message();
  return {};
}

void TraceLogOutcome(const std::string& logPath, const std::string& failure) {
  if (failure.empty())
    kelpcore::debug::Trace("PlugHarbor: plug-in loading log: " + logPath + "\n");
  else
    kelpcore::debug::Trace("PlugHarbor: plug-in loading log not written to " + logPath + ": " +
                           failure + "\n");
}

// Copies the text into `out` a byte per unit in one pass; false when it is
// not plain ASCII (then `out` holds nothing of use).
bool NarrowAscii(std::u16string_view text, char* out) {
  char16_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    seen |= text[i];
    out[i] = static_cast<char>(text[i]);
  }
  return seen < 0x80;
}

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
  const std::string path = kelpcore::utility::UTF16to8(PluginLoaderLogPath(namePrefix));
  std::string failure = CreateLogFolder(path);
  if (failure.empty()) {
    errno = 0;
    gLogStream.open(path, std::ios::out | std::ios::trunc);
    if (!gLogStream.is_open()) failure = errno ? std::strerror(errno) : "cannot open the file";
  }
  TraceLogOutcome(path, failure);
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

void WritePluginLoaderLogLine(std::u16string_view text, int lineEnds) {
  if (!gLogStream.is_open()) return;
  const size_t ends = static_cast<size_t>(std::max(lineEnds, 0));
  // Plain ASCII lines, nearly all of them, are narrowed into a buffer on the
  // stack; anything else is converted.
  char buffer[1024];
  if (text.size() + ends <= sizeof buffer && NarrowAscii(text, buffer)) {
    std::fill_n(buffer + text.size(), ends, '\n');
    gLogStream.write(buffer, static_cast<std::streamsize>(text.size() + ends));
  } else {
    std::string line = kelpcore::utility::UTF16to8(text);
    line.append(ends, '\n');
    gLogStream.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
  gLogStream.flush();
}

void ClosePluginLoaderLog() {
  if (gLogStream.is_open()) gLogStream.close();
}

}  // namespace ML
