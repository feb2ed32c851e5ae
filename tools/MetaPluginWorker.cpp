#include "MetaPluginWorker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>

#include "PiPLFormat.h"
#include "PlugHarbor/GuardedCalls.h"
#include "PlugHarbor/MetaPluginModule.h"
#include "PlugHarbor/SDKErrors.h"
#include "Posix/FunctionSymbol.h"
#include "Posix/ZeroedPages.h"
#include "XKT/ElfResources.h"
#include "XKT/Language.h"
#include "XKT/Module.h"
#include "XKT/PathUtils.h"
#include "kelpcore/Debug.h"
#include "kelpcore/Exceptions.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace exceptions = kelpcore::utility::exceptions;

// ---- The worker's side -------------------------------------------------------

// The code of the last fault the guard was asked about. Written in the
// signal handler, so a lock-free atomic.
std::atomic<uint32_t> gLastFault{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// The host's default filter, which also remembers the code.
exceptions::FilterDisposition RecordingFilter(uint32_t code, const char*, int, const char*) {
  switch (code) {
    case exceptions::kExceptionAccessViolation:
    case exceptions::kExceptionIllegalInstruction:
    case exceptions::kExceptionIntegerDivideByZero:
    case exceptions::kExceptionFloatingPoint:
      gLastFault.store(code, std::memory_order_relaxed);
      return exceptions::FilterDisposition::ExecuteHandler;
    default:
      return exceptions::FilterDisposition::ContinueSearch;
  }
}

// The crash report's dialog has nobody to answer it in the worker; its text
// is taken from the SDK error the report records.
int SilentDialog(const char*, const char*) { return 1; }

std::string Hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t value : bytes) {
    text += kDigits[value >> 4];
    text += kDigits[value & 0xF];
  }
  return text;
}

// Writes JSON lines to the pipe, each whole. A failed write (the tool has
// gone) ends the worker.
class LineWriter {
 public:
  explicit LineWriter(int fd) : mFd(fd) {}

  void Send(const json& line) {
    std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
    text += '\n';
    for (size_t sent = 0; sent < text.size();) {
      const ssize_t written = write(mFd, text.data() + sent, text.size() - sent);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) _exit(4);
      sent += static_cast<size_t>(written);
    }
  }

 private:
  int mFd;
};

// Makes the host's calls into one meta-plug-in, reporting each.
class WorkerCalls {
 public:
  WorkerCalls(LineWriter& writer, ML::MetaPluginEntryPoint entry, UTF16String fileName)
      : mWriter(writer), mEntry(entry), mFileName(std::move(fileName)) {}

  // Announces the call, makes it under the guard and sends its answer with
  // what `details` adds after a call that did not fault (it is given the
  // result). Returns the result (kMetaPluginCallFaulted after a caught
  // fault, as the host sees it).
  int32_t Call(int32_t selector, void* parameter, uint32_t index, bool withBuffer,
               const std::function<void(int32_t result, json& answer)>& details = {}) {
    mWriter.Send({{"e", "call"}, {"selector", selector}, {"index", index}, {"buffer", withBuffer}});
    gLastFault.store(0, std::memory_order_relaxed);
    const int32_t result = ML::CallMetaPluginModuleGuarded(selector, mEntry, parameter, mFileName);
    const uint32_t fault = gLastFault.load(std::memory_order_relaxed);
    json answer = {{"e", "answer"}, {"result", result}, {"fault", fault}};
    if (fault != 0) answer["report"] = kelpcore::utility::UTF16to8(ML::SDKErrors::GetSDKErrorString());
    if (details && fault == 0) details(result, answer);
    mWriter.Send(answer);
    return result;
  }

 private:
  LineWriter& mWriter;
  ML::MetaPluginEntryPoint mEntry;
  UTF16String mFileName;
};

// The host's sequence after a start-up that the meta-plug-in accepted
// (ML::MetaPluginModule and ML::MetaPluginLoader): the count, the
// description of each index up to the host's bound, the list of each
// plug-in described (by its own index) until the lists pass the host's
// budget, the shut-down.
void RunAcceptedMetaPlugin(WorkerCalls& calls) {
  uint32_t count = 0;
  const int32_t counted = calls.Call(ML::kMetaPluginSelector_GetPluginCount, &count, 0, false,
                                     [&count](int32_t, json& answer) { answer["count"] = count; });
  const uint32_t asked = counted == 0 ? std::min(count, ML::kMaxPluginsPerMetaPlugin) : 0;
  std::vector<uint32_t> described;
  for (uint32_t index = 0; index < asked; ++index) {
    MVRPGetPluginParam record{.index = index, .type = 0, .privateData1 = 0, .privateData2 = 0};
    const int32_t result =
        calls.Call(ML::kMetaPluginSelector_GetPlugin, &record, index, false, [&record](int32_t, json& answer) {
          answer["type"] = record.type;
          answer["private1"] = record.privateData1;
          answer["private2"] = record.privateData2;
        });
    if (result == 0) described.push_back(index);
  }
  // The bytes of the lists so far, each at the length its records take.
  size_t listBytes = 0;
  for (uint32_t index : described) {
    // Past the budget the host asks for no more lists.
    if (listBytes > ML::kMetaPluginPropertyListBudget) break;
    MVRPGetPiPLParam request{.index = index, .buffer = nullptr, .size = 0};
    const int32_t sized = calls.Call(ML::kMetaPluginSelector_GetPiPL, &request, index, false,
                                     [&request](int32_t, json& answer) { answer["size"] = request.size; });
    if (sized != 0 || request.size == 0 || request.size > XKT::kMaxElfReadSize) continue;
    // As the host: fresh pages, read within the size of the first answer
    // whatever the second wrote, and kept at the length the records take.
    // A list that passes the budget is measured but not kept, so not sent.
    const uint32_t size = request.size;
    const ML::posix::ZeroedPages buffer(size);
    request.buffer = buffer.data();
    calls.Call(ML::kMetaPluginSelector_GetPiPL, &request, index, true, [&](int32_t result, json& answer) {
      answer["size"] = request.size;
      if (result != 0) return;  // the host keeps nothing of a failed answer
      const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(buffer.data()), size);
      const size_t length = ML::pipl::PropertyListLength(bytes);
      listBytes += length;
      answer["length"] = length;
      if (listBytes <= ML::kMetaPluginPropertyListBudget) answer["list"] = Hex(bytes.first(length));
    });
  }
  calls.Call(ML::kMetaPluginSelector_Shutdown, nullptr, 0, false);
}

void RunWorker(const std::string& path, LineWriter& writer) {
  exceptions::SetFilterHook(&RecordingFilter);
  kelpcore::debug::SetAssertDialogHook(&SilentDialog);

  writer.Send({{"e", "loading"}});
  XKT::ObjectPtr<XKT::Module> module;
  std::string whyNot;
  const UTF16String modulePath = kelpcore::utility::UTF8to16(path);
  const bool loaded = XKT::Module::Load(modulePath, module, whyNot) >= 0;
  writer.Send({{"e", "loaded"}, {"ok", loaded}, {"why", whyNot}});
  if (!loaded) return;
  void* const symbol = module->GetProcAddress("MVMetaPlugin");
  // The host never calls a symbol of that name that is no function.
  std::string notCallable;
  const bool callable = symbol && ML::posix::IsCallableFunction(symbol, notCallable);
  writer.Send({{"e", "entry"}, {"found", symbol != nullptr}, {"callable", callable}, {"why", notCallable}});
  if (callable) {
    WorkerCalls calls(writer, reinterpret_cast<ML::MetaPluginEntryPoint>(symbol),
                      XKT::PathUtils::GetFilePart(module->GetPath()));
    // Guarded as every later call: after a fault the host unloads the
    // module without a shut-down call.
    uint16_t language = XKT::GetLanguageID();
    if (calls.Call(ML::kMetaPluginSelector_Startup, &language, 0, false) == 0) RunAcceptedMetaPlugin(calls);
  }
  writer.Send({{"e", "unloading"}});
  module.reset();
}

// The forked worker: never returns, and never runs the tool's exit handlers
// or flushes the stream buffers it inherited.
[[noreturn]] void WorkerMain(const std::string& path, int readEnd, int writeEnd) {
  close(readEnd);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  LineWriter writer(writeEnd);
  try {
    RunWorker(path, writer);
    writer.Send({{"e", "done"}});
  } catch (const std::exception& error) {
    writer.Send({{"e", "error"}, {"what", error.what()}});
    _exit(3);
  } catch (...) {
    writer.Send({{"e", "error"}, {"what", "an exception that is not a std::exception"}});
    _exit(3);
  }
  _exit(0);
}

// ---- The tool's side ---------------------------------------------------------

std::optional<std::vector<uint8_t>> Unhex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return bytes;
}

// A member of a line, checked for its type: the worker runs foreign code,
// which may write anything to the pipe.
template <class T>
T Field(const json& line, const char* name, T fallback = T{}) {
  const auto found = line.find(name);
  if (found == line.end()) return fallback;
  if constexpr (std::is_same_v<T, bool>) {
    return found->is_boolean() ? found->template get<bool>() : fallback;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return found->is_string() ? found->template get<std::string>() : fallback;
  } else {
    return found->is_number_integer() ? static_cast<T>(found->template get<int64_t>()) : fallback;
  }
}

// Builds the run from the worker's lines as they come.
class RunBuilder {
 public:
  explicit RunBuilder(MetaPluginRun& run) : mRun(run) {}

  void Feed(std::string_view bytes) {
    mPending.append(bytes);
    size_t start = 0;
    for (size_t end; (end = mPending.find('\n', start)) != std::string::npos; start = end + 1)
      Take(std::string_view(mPending).substr(start, end - start));
    mPending.erase(0, start);
  }
  bool SawDone() const { return mDone; }
  const std::string& WorkerError() const { return mError; }

 private:
  void Take(std::string_view text) {
    const json line = json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object()) return;
    const std::string event = Field<std::string>(line, "e");
    if (event == "loading") {
      mRun.loadStarted = true;
    } else if (event == "loaded") {
      mRun.loadFinished = true;
      mRun.loaded = Field<bool>(line, "ok");
      mRun.loadFailure = Field<std::string>(line, "why");
    } else if (event == "entry") {
      mRun.entryPointFound = Field<bool>(line, "found");
      mRun.entryPointCallable = Field<bool>(line, "callable");
      mRun.entryPointNotCallable = Field<std::string>(line, "why");
    } else if (event == "call") {
      MetaPluginCall call;
      call.selector = Field<int32_t>(line, "selector");
      call.index = Field<uint32_t>(line, "index");
      call.withBuffer = Field<bool>(line, "buffer");
      mRun.calls.push_back(std::move(call));
    } else if (event == "answer" && !mRun.calls.empty() && !mRun.calls.back().finished) {
      TakeAnswer(line, mRun.calls.back());
    } else if (event == "unloading") {
      mRun.unloadStarted = true;
    } else if (event == "error") {
      mError = Field<std::string>(line, "what");
    } else if (event == "done") {
      mDone = true;
    }
  }

  static void TakeAnswer(const json& line, MetaPluginCall& call) {
    call.finished = true;
    call.result = Field<int32_t>(line, "result");
    call.faultCode = Field<uint32_t>(line, "fault");
    call.crashReport = Field<std::string>(line, "report");
    call.count = Field<uint32_t>(line, "count");
    call.record = {.index = call.index,
                   .type = Field<int32_t>(line, "type"),
                   .privateData1 = Field<uint32_t>(line, "private1"),
                   .privateData2 = Field<uint32_t>(line, "private2")};
    call.size = Field<uint32_t>(line, "size");
    call.length = Field<uint64_t>(line, "length");
    if (auto list = Unhex(Field<std::string>(line, "list"))) call.list = std::move(*list);
  }

  MetaPluginRun& mRun;
  std::string mPending;
  bool mDone = false;
  std::string mError;
};

// The read end of the worker's pipe and the worker itself, until reaped.
class Worker {
 public:
  Worker(pid_t pid, int readEnd) : mPid(pid), mFd(readEnd) {}
  ~Worker() {
    if (!mReaped) Kill();
    close(mFd);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Reads what is there within `wait`; false at the end of the pipe.
  bool Read(std::chrono::milliseconds wait, RunBuilder& builder, size_t& total) {
    pollfd ready{mFd, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(wait.count()));
    if (polled <= 0) return true;  // nothing yet, or interrupted
    return Drain(builder, total);
  }
  // Reads what the pipe holds now, without waiting; false at its end.
  bool Drain(RunBuilder& builder, size_t& total) {
    char buffer[65536];
    while (total <= kMaxWorkerOutput) {
      const ssize_t got = read(mFd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return true;  // nothing more for now
      if (got == 0) return false;
      total += static_cast<size_t>(got);
      builder.Feed(std::string_view(buffer, static_cast<size_t>(got)));
    }
    return true;
  }
  // A process that ignores SIGCHLD has its children reaped for it: then
  // the worker's status is unknown, and taken as a plain exit.
  bool Reap() {
    if (mReaped) return true;
    const pid_t reaped = waitpid(mPid, &mStatus, WNOHANG);
    if (reaped < 0 && errno == ECHILD) mStatus = 0;
    mReaped = reaped == mPid || (reaped < 0 && errno == ECHILD);
    return mReaped;
  }
  void Kill() {
    kill(mPid, SIGKILL);
    pid_t reaped;
    while ((reaped = waitpid(mPid, &mStatus, 0)) < 0 && errno == EINTR) {
    }
    if (reaped < 0) mStatus = 0;
    mReaped = true;
  }
  int Status() const { return mStatus; }

 private:
  pid_t mPid;
  int mFd;
  bool mReaped = false;
  int mStatus = 0;
};

void Nap() {
  const timespec pause{0, 10'000'000};
  nanosleep(&pause, nullptr);
}

std::string DescribeStatus(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  }
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  return "ended";
}

void Finish(MetaPluginRun& run, const RunBuilder& builder, int status) {
  if (builder.SawDone() && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.end = WorkerEnd::kFinished;
    return;
  }
  run.end = WIFSIGNALED(status) ? WorkerEnd::kCrashed : WorkerEnd::kEndedEarly;
  run.endDetail = DescribeStatus(status);
  if (!builder.WorkerError().empty()) run.endDetail += " after an exception: " + builder.WorkerError();
}

}  // namespace

MetaPluginRun RunMetaPluginInWorker(const std::string& path, std::chrono::milliseconds timeout) {
  MetaPluginRun run;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    run.endDetail = std::string("no pipe to a worker process: ") + std::strerror(errno);
    return run;
  }
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  // What this process has buffered must not be written a second time by
  // the worker, should the module's code end it with exit().
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) WorkerMain(path, fds[0], fds[1]);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    run.endDetail = std::string("no worker process: ") + std::strerror(errno);
    return run;
  }

  Worker worker(pid, fds[0]);
  RunBuilder builder(run);
  const Clock::time_point deadline = Clock::now() + timeout;
  size_t total = 0;
  for (bool open = true; !worker.Reap();) {
    if (total > kMaxWorkerOutput) {
      worker.Kill();
      run.end = WorkerEnd::kTooMuchOutput;
      run.endDetail = "stopped after it sent more than " + std::to_string(kMaxWorkerOutput >> 20) + " MiB";
      return run;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      worker.Drain(builder, total);
      worker.Kill();
      run.end = WorkerEnd::kTimedOut;
      std::ostringstream seconds;
      seconds << std::chrono::duration<double>(timeout).count();
      run.endDetail = "stopped after " + seconds.str() + " s";
      return run;
    }
    // A module may hand the pipe on to a process of its own: the end of the
    // pipe is not the end of the worker, so the worker is asked directly.
    if (open)
      open = worker.Read(std::min(left, std::chrono::milliseconds(50)), builder, total);
    else
      Nap();
  }
  worker.Drain(builder, total);
  Finish(run, builder, worker.Status());
  if (total > kMaxWorkerOutput) {
    run.end = WorkerEnd::kTooMuchOutput;
    run.endDetail = "it sent more than " + std::to_string(kMaxWorkerOutput >> 20) + " MiB";
  }
  return run;
}

}  // namespace plugharbor_tool
