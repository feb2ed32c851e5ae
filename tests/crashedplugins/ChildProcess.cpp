/*
 * Starts a program with its standard input and output on pipes, keeps what it prints and collects
 * its wait status. Finish reads to end of file before it waits, so a child with much output cannot
 * block on a full pipe. The destructor closes the input first, so a child waiting for input can
 * end.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>


#include "TestEnvironment.h"

namespace loadingtest {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& extra) {
  std::vector<std::string> environment = phtest::HostProgramEnvironment();
  environment.insert(environment.end(), extra.begin(), extra.end());
  // These pointers lead into the strings' own buffers, so environment must not change until the
  // spawn is done.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> args = arguments;
  args[0] = std::string(PLUGHARBOR_TEST_BIN_DIR) + "/" + args[0];
  std::vector<char*> argv;
  for (std::string& argument : args) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int input[2], output[2];
  // Without close-on-exec the child would inherit the write end of its own input and never see end
  // of file; the dup2 copies lose the flag.
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  if (posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) mPid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  mInput = input[1];
  mOutput = output[0];
}

ChildProcess::~ChildProcess() {
  EndInput();
  Finish();
}

void ChildProcess::EndInput() {
  if (mInput >= 0) close(mInput);
  mInput = -1;
}

void ChildProcess::Kill() {
  if (mPid > 0) kill(mPid, SIGKILL);
}

int ChildProcess::Finish() {
  char buffer[4096];
  for (ssize_t count; mOutput >= 0 && (count = read(mOutput, buffer, sizeof buffer)) > 0;)
    mOut.append(buffer, static_cast<size_t>(count));
  if (mOutput >= 0) close(mOutput);
  mOutput = -1;
  int status = -1;
  // Once reaped, the pid may be reused, so it is forgotten; a second Finish returns -1.
  if (mPid > 0 && waitpid(mPid, &status, 0) == mPid) mPid = -1;
  return status;
}

bool KilledBySigkill(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

}  // namespace loadingtest
