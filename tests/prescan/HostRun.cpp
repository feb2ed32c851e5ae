/*
 * Starts a child program with its standard output on a pipe, gathers what it prints until the
 * stream ends or the time limit passes, then reaps it and turns the text into reports. RunHost
 * does the work in that order, and the queries on HostRun read only what it stored. A run that
 * could not be started comes back with the default status and no reports.
 */
#include "HostRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "TestEnvironment.h"

namespace prescantest {
namespace {

// Keeps only lines of five tab-separated fields that begin with P or L. An empty reason still
// counts as a field, so "P, from disk, Good1.mvr, (empty), 1" is kept, while "prescan 0" has a
// single field and is skipped.
std::vector<HostReport> ParseReports(const std::string& out) {
  std::vector<HostReport> reports;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    if (fields.size() != 5 || (fields[0] != "P" && fields[0] != "L")) continue;
    reports.push_back({fields[0] == "P", fields[1], fields[2], fields[3], std::stoi(fields[4])});
  }
  return reports;
}

}  // namespace

bool HostRun::exitedNormally() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Later reports win over earlier ones. The pointer leads into reports, so it is valid only as long
// as this HostRun; it is null when nothing matches.
const HostReport* HostRun::Find(const std::string& file, bool prescan) const {
  const HostReport* found = nullptr;
  for (const HostReport& report : reports)
    if (report.file == file && report.prescan == prescan) found = &report;
  return found;
}

HostRun RunHost(const std::string& mode, const std::vector<std::string>& extra, std::chrono::seconds limit) {
  HostRun run;
  std::vector<std::string> environment = phtest::HostProgramEnvironment();
  environment.insert(environment.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  // These pointers lead into the strings of environment, which must not change until the spawn is
  // done.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string program = std::string(PLUGHARBOR_TEST_BIN_DIR) + "/prescan_host";
  std::string argument = mode;
  char* argv[] = {program.data(), argument.data(), nullptr};
  int output[2];
  // Close-on-exec keeps both pipe ends out of the child; only the copy that dup2 makes as its
  // standard output stays open there.
  if (pipe2(output, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, read would never report the end of the stream.
  close(output[1]);
  if (spawned != 0) {
    close(output[0]);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd polled{output[0], POLLIN, 0};
    // Less than one millisecond left is cut to 0 and counts as the limit reached.
    if (left.count() <= 0 || poll(&polled, 1, static_cast<int>(left.count())) == 0) {
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t count = read(output[0], buffer, sizeof buffer);
    if (count <= 0) break;
    run.out.append(buffer, static_cast<size_t>(count));
  }
  close(output[0]);
  // After the kill above, the status holds a signal, so exitedNormally is false.
  waitpid(pid, &run.status, 0);
  run.reports = ParseReports(run.out);
  return run;
}

}  // namespace prescantest
