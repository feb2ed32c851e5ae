// Writing to the plug-in loading log. The loader runs on one thread, and so
// do these functions: they take no lock. Each write is one write(2) from a
// buffer of the call's own, so writes share nothing but the open file.
// Before the first ML::ResetPluginLoaderLog, and while the log file could
// not be opened, writes go nowhere.
#pragma once

#include <span>
#include <string_view>

#include "kelpcore/StringTypes.h"

namespace ML {

// The prefix given to the last ML::ResetPluginLoaderLog (empty before).
const UTF16String& PluginLoaderLogNamePrefix();

// The file the next ML::ResetPluginLoaderLog opens: the "morvanedocuments"
// folder, the prefix and "Plugin Loading.log" (no separator added).
UTF16String PluginLoaderLogPath(const UTF16String& namePrefix);

// The file the log is being written to since the last
// ML::ResetPluginLoaderLog (it stays named after ClosePluginLoaderLog):
// PluginLoaderLogPath, or a numbered log beside it when another host was
// writing that one; empty when no log could be opened.
const UTF16String& PluginLoaderLogFilePath();

// Every text written below may come from outside (a path, a file name):
// control characters (U+0000 to U+001F, U+007F to U+009F) and the line and
// paragraph separators U+2028, U+2029 are written escaped, "\n", "\r",
// "\t", "\xNN" or "\uNNNN", so that a text can neither end a line nor
// start one. Line ends are written only as line ends (the counts below).
// Backslashes are written as they are: a file name rarely holds one, and
// as no text can hold a line end, every line still begins with one of the
// loader's own texts and cannot be forged.

// Appends the text in UTF-8 and flushes.
void WritePluginLoaderLog(std::u16string_view text);
// Appends `count` line ends and flushes.
void WritePluginLoaderLogLineEnd(int count = 1);

// Appends the text in UTF-8 and `lineEnds` line ends with one write, and
// flushes: the line is in the file when the call returns.
void WritePluginLoaderLogLine(std::u16string_view text, int lineEnds = 1);
// The same for a line given in pieces (for instance "Loading " and a path):
// writes exactly what the line made of the pieces joined would write, with
// one write, without joining them first.
void WritePluginLoaderLogLine(std::span<const std::u16string_view> pieces, int lineEnds = 1);

// How many times ML::ResetPluginLoaderLog started a log: tells one log from
// the next.
unsigned PluginLoaderLogResets();

// Closes the log file (the library is unloading, or a test is done).
void ClosePluginLoaderLog();

// Replaces the name prefix (which names the plug-in cache) without starting
// a log.
void SetPluginLoaderLogNamePrefix(const UTF16String& namePrefix);

// Where a redirected log's bytes go: each write's bytes, a whole line (or
// line end) at a time, exactly as they would reach the file.
class PluginLoaderLogSink {
 public:
  virtual void Write(std::string_view bytes) = 0;
  // What was written so far must reach its place now: plug-in code is
  // about to run, and may end the process.
  virtual void Flush() {}

 protected:
  ~PluginLoaderLogSink() = default;
};

// Called just before plug-in code runs (a module is opened): a redirected
// log's sink gets everything written so far to its place. The log file
// itself keeps nothing back, so there is nothing to do for it.
void FlushPluginLoaderLogBeforePluginCode();

// While it lives, everything written to the log goes to `sink` instead of
// the log file (which stays as it is, open or not): a prescan keeps its own
// log, and its workers hand their lines to it. Redirects nest.
class PluginLoaderLogRedirect {
 public:
  explicit PluginLoaderLogRedirect(PluginLoaderLogSink& sink);
  ~PluginLoaderLogRedirect();
  PluginLoaderLogRedirect(const PluginLoaderLogRedirect&) = delete;
  PluginLoaderLogRedirect& operator=(const PluginLoaderLogRedirect&) = delete;

 private:
  PluginLoaderLogSink* mOuter;
};

}  // namespace ML
