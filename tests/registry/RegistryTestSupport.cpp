/*
 * Looks into store files through separate SQLite connections and runs the helper program as a
 * child process. A helper's standard output comes back through a pipe that is split into lines,
 * and its exit status is collected by polling with a deadline. Callers that want both must read
 * the output to its end before waiting, because a helper blocked on a full pipe cannot exit.
 */
#include "RegistryTestSupport.h"

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "RegistryRecord.h"

extern char** environ;

namespace regtest {

UTF16String Wide(const std::string& ascii) { return UTF16String(ascii.begin(), ascii.end()); }

std::string Narrow(const UTF16String& ascii) {
  std::string text;
  // Each unit at or above 0x80 becomes one '?', so a surrogate pair shows as two.
  for (char16_t unit : ascii) text += unit < 0x80 ? static_cast<char>(unit) : '?';
  return text;
}

long long CountStoredValues(const std::string& storePath) {
  sqlite3* db = nullptr;
  // Stays -1 until the query is prepared; a store without values then gives 0.
  long long count = -1;
  if (sqlite3_open_v2(storePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT vals FROM keys", -1, &statement, nullptr) == SQLITE_OK) {
      count = 0;
      while (sqlite3_step(statement) == SQLITE_ROW) {
        // SQLite keeps the blob valid only until the next step, so the record is read to its end
        // within this pass.
        XKT::registry::RecordReader reader(sqlite3_column_blob(statement, 0), sqlite3_column_bytes(statement, 0));
        XKT::registry::RecordEntry entry;
        while (reader.Next(entry)) ++count;
        if (reader.Malformed()) return -2;
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return count;
}

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";
// Clearing the supplementary groups matters: root's groups could otherwise still grant access to
// files.
const char* const kUnprivileged[] = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};

}  // namespace

HelperProcess::HelperProcess(const std::vector<std::string>& arguments, HelperUser user) {
  const std::string helper = std::string(PLUGHARBOR_TEST_BIN_DIR) + "/registry_helper";
  std::vector<char*> argv;
  if (user == HelperUser::kUnprivileged)
    for (const char* word : kUnprivileged) argv.push_back(const_cast<char*>(word));
  argv.push_back(const_cast<char*>(helper.c_str()));
  // The first word is the program to spawn: setpriv, with the helper as its argument, or the
  // helper itself.
  const std::string program = argv.front();
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int pipeEnds[2];
  // Both members stay -1, so ReadLine reports the end and Wait returns -1.
  if (pipe(pipeEnds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  if (posix_spawn(&mPid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) mPid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end, reading would never reach the end of the output.
  close(pipeEnds[1]);
  mOutput = pipeEnds[0];
}

HelperProcess::~HelperProcess() {
  if (mPid > 0) Kill();
  if (mOutput >= 0) close(mOutput);
}

// One read may bring several lines or part of one. After "ab\ncd" the caller gets "ab", and "cd"
// waits in mPending for its newline.
bool HelperProcess::ReadLine(std::string& line) {
  for (;;) {
    const size_t end = mPending.find('\n');
    if (end != std::string::npos) {
      line = mPending.substr(0, end);
      mPending.erase(0, end + 1);
      return true;
    }
    char buffer[4096];
    const ssize_t got = mOutput < 0 ? 0 : read(mOutput, buffer, sizeof buffer);
    if (got <= 0) return false;  // an unfinished last line is dropped
    mPending.append(buffer, static_cast<size_t>(got));
  }
}

int HelperProcess::Wait(int seconds) {
  if (mPid <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(mPid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      Kill();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The child is reaped and its pid may be reused, so the destructor must not signal it. A second
  // Wait returns -1.
  mPid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void HelperProcess::Kill() {
  if (mPid <= 0) return;
  kill(mPid, SIGKILL);
  int status = 0;
  // Reaps the killed child, which would otherwise remain a zombie.
  waitpid(mPid, &status, 0);
  mPid = -1;
}

int RunHelper(const std::vector<std::string>& arguments) {
  std::string ignored;
  return RunHelper(arguments, HelperUser::kSame, ignored);
}

int RunHelper(const std::vector<std::string>& arguments, HelperUser user, std::string& output) {
  HelperProcess helper(arguments, user);
  output.clear();
  std::string line;
  while (helper.ReadLine(line)) output += line + "\n";
  // The 60 seconds start only once the output has ended.
  return helper.Wait(60);
}

std::string WhyNoUnprivilegedHelper() {
  if (geteuid() != 0) return "the tests do not run as root, so they cannot switch to another user";
  if (access(kSetpriv, X_OK) != 0) return std::string(kSetpriv) + " is missing";
  std::string output;
  // ReadLine strips the newline and RunHelper puts it back, hence "65534\n".
  if (RunHelper({"-", "whoami"}, HelperUser::kUnprivileged, output) != 0 || output != "65534\n")
    return "setpriv could not run the helper as user 65534";
  return "";
}

}  // namespace regtest
