// Whole hosts (loading_host, built against libplugharbor.so) started as
// separate processes with the settings of a loading test's sandbox.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace loadingtest {

struct HostLaunch {
  // The plug-in folder ("plugins.localized"), the documents folder and the
  // user store.
  std::string plugins;
  std::string documents;
  std::string userStore;
  std::string machineStore;
  // More "NAME=value" entries, each replacing one of the same name.
  std::vector<std::string> environment;
  // Run as the unprivileged user 65534 (setpriv; the caller checks that it
  // can, with WhyNoUnprivilegedHost).
  bool unprivileged = false;
  // A command line that runs the host: its words, then the host's path.
  std::vector<std::string> wrapper;
};

class HostProcess {
 public:
  explicit HostProcess(const HostLaunch& launch);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Waits up to `seconds` for it to end; its exit status, -1 when it had to
  // be killed or did not exit normally. Its standard output is kept.
  int Wait(int seconds);
  bool Running();
  const std::string& Output() const { return mOutput; }

 private:
  void Drain();
  pid_t mPid = -1;
  int mPipe = -1;
  std::string mOutput;
};

// Why hosts cannot run as the unprivileged user here, or "" when they can.
std::string WhyNoUnprivilegedHost();

// The path of a built test program.
std::string TestProgram(const std::string& name);

}  // namespace loadingtest
