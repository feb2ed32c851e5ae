// A host program of the build, started as a child process with this
// process's host settings, to run a start of its own on the same plug-in
// folders and registry store.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace loadingtest {

// A program of the build (in the test binaries' folder) started with this
// process's settings and `extra` environment entries. Its standard input is
// a pipe that stays open until EndInput; its standard output is kept.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& extra);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return mPid > 0; }
  void EndInput();
  // Ends it with SIGKILL, as a user or a watchdog ends a host that hangs.
  void Kill();
  // Reads its output to the end and waits for it; the wait status.
  int Finish();
  const std::string& Out() const { return mOut; }

 private:
  pid_t mPid = -1;
  int mInput = -1;
  int mOutput = -1;
  std::string mOut;
};

bool KilledBySigkill(int status);

}  // namespace loadingtest
