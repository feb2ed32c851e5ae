/*
 * Starts a test host as a child process with a built environment and command line, and collects
 * its standard output through a pipe. The constructor spawns the host; Running and Wait then poll
 * it, and both empty the pipe into mOutput as they go. A positive mPid means a child not yet
 * reaped, and Wait and the destructor rely on that.
 */
#include "HostProcesses.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <thread>

extern char** environ;

namespace loadingtest {
namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

}  // namespace

std::string TestProgram(const std::string& name) { return std::string(PLUGHARBOR_TEST_BIN_DIR) + "/" + name; }

HostProcess::HostProcess(const HostLaunch& launch) {
  std::vector<std::string> env = {"PLUGHARBOR_PLUGINS_LOCALIZED=" + launch.plugins,
                                  "PLUGHARBOR_PLUGINS_NONLOCALIZED=",
                                  "PLUGHARBOR_DOCUMENTS_DIR=" + launch.documents + "/",
                                  "PLUGHARBOR_USER_REGISTRY=" + launch.userStore,
                                  "PLUGHARBOR_MACHINE_REGISTRY=" + launch.machineStore,
                                  "PLUGHARBOR_ALL_USER_PLUGINS_DIR=/nonexistent/plugharbor",
                                  "PLUGHARBOR_USER_PLUGINS_DIR=/nonexistent/plugharbor",
                                  "PLUGHARBOR_APPLICATION_TYPE=1",
                                  "PLUGHARBOR_LANGUAGE=en_US",
                                  "PLUGHARBOR_PRESCAN_WORKERS=0",
                                  "PLUGHARBOR_TRACE_FILE=/dev/null"};
  for (char** entry = environ; *entry; ++entry)
    if (std::string_view(*entry).substr(0, 11) != "PLUGHARBOR_") env.emplace_back(*entry);
  // An entry of the launch replaces one of the same name.
  for (const std::string& entry : launch.environment) {
    // The '=' stays in the name, so "HOME=/x" removes "HOME=..." but not "HOMEPAGE=...".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& held) { return held.starts_with(name); });
    env.push_back(entry);
  }
  // These pointers reach into the strings of env, so env must not change from here until the
  // spawn.
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> words = launch.wrapper;
  // setpriv goes in front of the wrapper, so the wrapper's words run as user 65534 too, not just
  // the host.
  if (launch.unprivileged) words.insert(words.begin(), {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
  words.push_back(TestProgram("loading_host"));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int ends[2];
  // Close-on-exec keeps both ends out of other spawned hosts; the dup2 copy on the child's
  // standard output survives the exec.
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  if (posix_spawnp(&mPid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) mPid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  mPipe = ends[0];
  // Lets Drain stop when the pipe is empty instead of blocking while the host lives.
  fcntl(mPipe, F_SETFL, O_NONBLOCK);
}

HostProcess::~HostProcess() {
  if (mPid > 0) {
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
  }
  if (mPipe >= 0) close(mPipe);
}

void HostProcess::Drain() {
  char buffer[4096];
  ssize_t got;
  while (mPipe >= 0 && (got = read(mPipe, buffer, sizeof buffer)) > 0) mOutput.append(buffer, static_cast<size_t>(got));
}

bool HostProcess::Running() {
  Drain();
  if (mPid <= 0) return false;
  siginfo_t info{};
  // WNOWAIT leaves an ended child unreaped, so Wait can still fetch its status; si_pid stays 0
  // while it runs.
  return waitid(P_PID, static_cast<id_t>(mPid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

int HostProcess::Wait(int seconds) {
  if (mPid <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(mPid, &status, WNOHANG) == 0) {
    // A host that fills the pipe would block in its write and never end, so it is emptied on each
    // turn.
    Drain();
    if (std::chrono::steady_clock::now() > deadline) {
      kill(mPid, SIGKILL);
      waitpid(mPid, &status, 0);
      mPid = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The process is reaped and its id may be reused, so the destructor must not signal it.
  mPid = -1;
  Drain();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string WhyNoUnprivilegedHost() {
  // Changing user and clearing groups needs root; only the first obstacle found is reported.
  if (geteuid() != 0) return "the tests do not run as root, so they cannot switch to another user";
  if (access(kSetpriv, X_OK) != 0) return std::string(kSetpriv) + " is missing";
  return "";
}

}  // namespace loadingtest
