#include "PrescanWorkers.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "LoadPluginFiles.h"
#include "LoaderHost.h"
#include "LoadingMarker.h"
#include "PluginCache.h"
#include "PluginLoaderLog.h"
#include "PrescanRecords.h"
#include "XKT/Registry.h"
#include "kelpcore/Text.h"

namespace ML::prescan {
namespace {

using Clock = std::chrono::steady_clock;
using PlugHarbor::PluginFileOutcome;
using PlugHarbor::PluginFileReport;

constexpr size_t kReadChunk = 64 * 1024;

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : mFd(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return mFd; }
  bool valid() const { return mFd >= 0; }
  void Adopt(int fd) {
    Reset();
    mFd = fd;
  }
  void Reset() {
    if (mFd >= 0) close(mFd);
    mFd = -1;
  }

 private:
  int mFd = -1;
};

// A descriptor that becomes readable when the process ends, or -1 where the
// kernel has none (then the socket's end tells instead).
int OpenProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  static_cast<void>(pid);
  return -1;
#endif
}

// Sends every byte; false when the peer is gone. Never raises SIGPIPE.
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// Whose turn it is to commit, among the workers of one prescan: a mutex in
// memory that the parent maps before it forks, shared with every worker.
// A worker whose commit is due while another one commits decides its next
// file and tries again after it, instead of waiting on the store's write
// lock: the workers' commits take turns rather than piling up behind each
// other. The turn only spaces them; the store's own lock still orders
// every commit (another host's too). A worker that dies holding the turn
// leaves it to the next taker (the mutex is robust), and one that waits
// longer than kLongestTurnWait commits without it.
class CommitTurns {
 public:
  CommitTurns() {
    void* memory = mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    if (pthread_mutex_init(static_cast<pthread_mutex_t*>(memory), &attributes) == 0)
      mMutex = static_cast<pthread_mutex_t*>(memory);
    else
      munmap(memory, sizeof(pthread_mutex_t));
    pthread_mutexattr_destroy(&attributes);
  }
  // Unmapped without being destroyed: a worker killed while holding it
  // leaves it locked, and nothing but the mapping is left to release.
  ~CommitTurns() {
    if (mMutex) munmap(mMutex, sizeof(pthread_mutex_t));
  }
  CommitTurns(const CommitTurns&) = delete;
  CommitTurns& operator=(const CommitTurns&) = delete;

  // A held turn gives itself back when it ends.
  class Turn {
   public:
    Turn() = default;
    explicit Turn(pthread_mutex_t* held) : mHeld(held), mTaken(true) {}
    Turn(Turn&& other) noexcept
        : mHeld(std::exchange(other.mHeld, nullptr)), mTaken(std::exchange(other.mTaken, false)) {}
    Turn& operator=(Turn&& other) noexcept {
      Release();
      mHeld = std::exchange(other.mHeld, nullptr);
      mTaken = std::exchange(other.mTaken, false);
      return *this;
    }
    ~Turn() { Release(); }
    explicit operator bool() const { return mTaken; }

   private:
    void Release() {
      if (mHeld) pthread_mutex_unlock(mHeld);
      mHeld = nullptr;
      mTaken = false;
    }
    pthread_mutex_t* mHeld = nullptr;
    bool mTaken = false;
  };

  // The turn when no other worker holds it; without the shared mutex,
  // always.
  Turn TryTake() { return mMutex ? Held(pthread_mutex_trylock(mMutex)) : Turn(nullptr); }

  // The turn, waited for at most kLongestTurnWait; after that, a turn
  // that holds nothing.
  Turn Take() {
    if (!mMutex) return Turn(nullptr);
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += kLongestTurnWait.count();
    Turn turn = Held(pthread_mutex_timedlock(mMutex, &until));
    return turn ? std::move(turn) : Turn(nullptr);
  }

 private:
  static constexpr std::chrono::seconds kLongestTurnWait{1};

  Turn Held(int result) {
    // The last holder died with it: the mutex guards no data to repair.
    if (result == EOWNERDEAD) result = pthread_mutex_consistent(mMutex);
    return result == 0 ? Turn(mMutex) : Turn();
  }

  pthread_mutex_t* mMutex = nullptr;
};

// ---- The worker's side ----

// A worker's commit of the cache writes it gathered is due after as many
// files or as much time as a load's batch holds, whichever comes first, and
// when it ends: the bounds keep what other hosts do not see yet, and what
// its parent must write should it end first, small. While another worker
// commits, a due commit waits for a later file, up to the longer bounds.
constexpr int kMostFilesPerCommit = 2 * kFilesPerCacheBatch;
constexpr std::chrono::milliseconds kLongestCommitInterval = 2 * kCacheBatchDuration;

// The worker's log lines go to its parent in one record with the file's
// report, or before, when plug-in code is about to run, so that the lines
// before a crash are kept.
//
// The cache writes of the files the worker decides are gathered in one
// registry batch (in memory, no write lock held while plug-in code runs)
// and committed in one short transaction now and then. Each report is
// preceded by a copy of the file's cache key, and a commit is announced (a
// kCommitted record): the parent counts a report once the writes before it
// are committed, and writes the copies itself should the worker end first.
class SocketLogSink final : public PluginLoaderLogSink {
 public:
  SocketLogSink(int fd, CommitTurns& turns) : mFd(fd), mTurns(turns) {}
  void Write(std::string_view bytes) override { mPending.append(bytes); }
  void Flush() override {
    if (!mPending.empty()) Send(EncodeLogRecord(mPending));
    mPending.clear();
  }
  // The pending lines, the file's cache key and its report, with one send,
  // and the commit when one is due.
  void SendWithReport(uint32_t index, const PluginFileReport& report, std::string_view cacheKeyRecord) {
    std::string records = mPending.empty() ? std::string() : EncodeLogRecord(mPending);
    records += cacheKeyRecord;
    records += EncodeReportRecord(index, report);
    mPending.clear();
    if (CommitTurns::Turn turn = TurnToCommit()) {
      Send(records);  // the parent may give out the next file meanwhile
      records = Commit();
      OpenBatch();
    }
    Send(records);
  }
  // Gathers the cache writes from now on.
  void OpenBatch() {
    mBatch.emplace(XKT::kRegistryRoot_User);
    mStarted = Clock::now();
    mFiles = 0;
  }
  // Commits what is gathered and says so; nothing is gathered after it.
  void CommitBatch() {
    const CommitTurns::Turn turn = mTurns.Take();
    Send(Commit());
  }

 private:
  // Counts the file just decided; the turn to commit when a commit is due
  // and no other worker is committing, or when it is overdue.
  CommitTurns::Turn TurnToCommit() {
    if (!mBatch) return {};
    ++mFiles;
    const Clock::duration gathering = Clock::now() - mStarted;
    if (mFiles < kFilesPerCacheBatch && gathering < kCacheBatchDuration) return {};
    if (CommitTurns::Turn turn = mTurns.TryTake()) return turn;
    if (mFiles < kMostFilesPerCommit && gathering < kLongestCommitInterval) return {};
    return mTurns.Take();
  }

  std::string Commit() {
    mBatch.reset();
    // Writes the store refused are kept in this process's memory, which
    // ends with it: those files are not cached.
    XKT::RegistryMemoryReport inMemory;
    return EncodeCommittedRecord(!XKT::RegistryWritesKeptInMemory(XKT::kRegistryRoot_User, inMemory));
  }

  void Send(std::string_view bytes) {
    if (!bytes.empty() && !SendAll(mFd, bytes)) _exit(1);  // the parent is gone
  }

  int mFd;
  CommitTurns& mTurns;
  std::string mPending;
  std::optional<XKT::RegistryBatch> mBatch;
  Clock::time_point mStarted;
  int mFiles = 0;
};

// The file's cache key as this worker sees it, gathered writes included.
std::string CopyOfCacheKey(uint32_t index, const PluginFileEntry& entry) {
  XKT::RegistryKey fileKey;
  return EncodeCacheKeyRecord(index, OpenPluginCacheFileKeyToRead(entry.path, fileKey) ? &fileKey : nullptr);
}

// The next file's index; false when the parent closed its end.
bool ReceiveIndex(int fd, uint32_t& index) {
  char bytes[sizeof index];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = recv(fd, bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  std::memcpy(&index, bytes, sizeof index);
  return true;
}

PluginFileReport DecideFile(PluginFilesLoad& load, const PluginFileEntry& entry) {
  std::vector<UTF16String> notLoaded;
  try {
    return load.LoadFile(entry, notLoaded);
  } catch (const std::exception& exception) {
    PluginFileReport report;
    report.outcome = PluginFileOutcome::kFailed;
    report.reason = kelpcore::utility::UTF8to16(exception.what());
    return report;
  } catch (...) {
    PluginFileReport report;
    report.outcome = PluginFileOutcome::kFailed;
    report.reason = u"its load ended with an exception of an unknown type";
    return report;
  }
}

[[noreturn]] void RunWorker(int fd, const std::vector<PluginFileEntry>& files, CommitTurns& turns, pid_t parent) {
  // A worker never outlives the prescan that made it (nor a parent that
  // ended before the request was made).
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  XKT::AbandonRegistryStoresInForkedChild();
  {
    SocketLogSink sink(fd, turns);
    const PluginLoaderLogRedirect redirect(sink);
    // The sink's batch is the only one: each of its ends is a commit, as
    // its kCommitted record tells the parent.
    PluginFilesLoad load(PluginFilesLoad::CacheCommits::kByCaller);
    // Inside the load's scopes, so that its loading markers go after the
    // last commit.
    sink.OpenBatch();
    uint32_t index = 0;
    while (ReceiveIndex(fd, index) && index < files.size()) {
      const PluginFileReport report = DecideFile(load, files[index]);
      sink.SendWithReport(index, report, CopyOfCacheKey(index, files[index]));
    }
    sink.CommitBatch();
    load.Finish();
  }
  // None of the host's exit handlers or destructors runs in a worker.
  _exit(0);
}

// ---- The parent's side ----

std::string SecondsText(std::chrono::milliseconds timeout) {
  char text[32];
  const double seconds = static_cast<double>(timeout.count()) / 1000.0;
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

std::string EndOfProcess(std::optional<int> status) {
  if (!status) return "it ended the prescan worker that was loading it";
  if (WIFSIGNALED(*status)) {
    const int signal = WTERMSIG(*status);
    const char* name = strsignal(signal);
    return "it ended the prescan worker that was loading it with signal " + std::to_string(signal) +
           (name ? std::string(" (") + name + ")" : std::string());
  }
  return "it ended the prescan worker that was loading it with exit status " +
         std::to_string(WEXITSTATUS(*status));
}

// A file the worker has decided whose cache writes it still gathers.
struct FinishedFile {
  uint32_t index = 0;
  std::optional<CacheKeyRecord> cacheKey;
  std::string block;
  PluginFileReport report;
};

struct Worker {
  pid_t pid = -1;
  Descriptor socket;
  Descriptor process;
  std::string input;  // bytes received that make no complete record yet
  std::string block;  // the current file's log bytes
  // The file in progress: the one held against the worker should it end or
  // fall silent. Its timeout runs from when it became the one in progress.
  std::optional<uint32_t> file;
  // Sent after `file` and waiting in the socket, so that the worker starts
  // it as soon as it reports `file`. Not started: should the worker end, it
  // goes to another worker rather than being held against the worker.
  std::optional<uint32_t> queued;
  std::optional<CacheKeyRecord> cacheKey;  // of `file`, sent before its report
  // Decided, not yet committed: reported once the worker commits, or once
  // the parent wrote their cache keys should it end first.
  std::vector<FinishedFile> uncommitted;
  Clock::time_point dispatched;
  Clock::time_point deadline;
  bool inputEnded = false;
  bool toldToEnd = false;
  bool misbehaved = false;
};

class WorkerPool {
 public:
  WorkerPool(const std::vector<PluginFileEntry>& files, const WorkerSettings& settings, PrescanSink& sink)
      : mFiles(files), mSettings(settings), mSink(sink) {}
  ~WorkerPool() {
    // Left early (an exception): the workers are ended here, and what they
    // were loading is not held against their files.
    for (const std::unique_ptr<Worker>& worker : mWorkers) {
      if (worker->pid <= 0) continue;
      Kill(*worker);
      Reap(*worker);
      RemoveLoadingMarkersOf(static_cast<uint32_t>(worker->pid));
    }
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int32_t Run() {
    const size_t wanted = std::min<size_t>(static_cast<size_t>(std::max(mSettings.workers, 1)), mFiles.size());
    for (;;) {
      // Workers that died are replaced while files are left to give out.
      while (FilesLeft() && mWorkers.size() < wanted && Start()) {
      }
      if (mWorkers.empty()) break;
      GiveOutFiles();
      WaitForEvents();
    }
    return mDone == mFiles.size() ? 0 : -1;
  }

 private:
  bool FilesLeft() const { return !mReturned.empty() || mNext < mFiles.size(); }

  // The next file to give out: one a dead worker had decided but not
  // committed, in list order, else the next of the list.
  uint32_t TakeNextFile() {
    if (!mReturned.empty()) {
      const uint32_t index = mReturned.front();
      mReturned.pop_front();
      return index;
    }
    return static_cast<uint32_t>(mNext++);
  }

  bool Start() {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return false;
    // Buffered output would be written again by a worker that calls exit().
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
      close(sockets[0]);
      close(sockets[1]);
      return false;
    }
    if (pid == 0) {
      close(sockets[0]);
      for (const std::unique_ptr<Worker>& other : mWorkers) {
        close(other->socket.get());
        if (other->process.valid()) close(other->process.get());
      }
      RunWorker(sockets[1], mFiles, mCommitTurns, parent);
    }
    close(sockets[1]);
    auto worker = std::make_unique<Worker>();
    worker->pid = pid;
    worker->socket.Adopt(sockets[0]);
    worker->process.Adopt(OpenProcessDescriptor(pid));
    mWorkers.push_back(std::move(worker));
    return true;
  }

  // Keeps every worker with a file in progress and one more queued behind
  // it, so that it never waits a round trip for its next file; a worker with
  // nothing left to do is told to end.
  void GiveOutFiles() {
    for (const std::unique_ptr<Worker>& worker : mWorkers) {
      if (worker->toldToEnd || worker->inputEnded) continue;
      if (!worker->file) {
        if (FilesLeft())
          SendFile(*worker);
        else
          TellToEnd(*worker);
      }
      if (worker->file && !worker->queued && FilesLeft()) SendFile(*worker);
    }
  }

  // The next file to the worker: in progress when it has none, else queued.
  void SendFile(Worker& worker) {
    const uint32_t index = mReturned.empty() ? static_cast<uint32_t>(mNext) : mReturned.front();
    if (!SendAll(worker.socket.get(), std::string_view(reinterpret_cast<const char*>(&index), sizeof index))) {
      // Gone; its end is seen below, through its socket when it holds a file.
      if (!worker.file) worker.misbehaved = true;
      return;
    }
    TakeNextFile();
    if (worker.file) {
      worker.queued = index;
      return;
    }
    worker.file = index;
    StartFile(worker);
  }

  // The worker's current file is in progress from now on.
  void StartFile(Worker& worker) {
    const Clock::time_point now = Clock::now();
    worker.block.clear();
    worker.dispatched = now;
    worker.deadline = now + mSettings.timeout;
  }

  void TellToEnd(Worker& worker) {
    shutdown(worker.socket.get(), SHUT_WR);
    worker.toldToEnd = true;
    worker.deadline = Clock::now() + mSettings.timeout;
  }

  void WaitForEvents() {
    std::vector<pollfd> polled;
    std::vector<Worker*> owners;
    Clock::time_point earliest = Clock::time_point::max();
    for (const std::unique_ptr<Worker>& worker : mWorkers) {
      if (!worker->inputEnded) {
        polled.push_back({worker->socket.get(), POLLIN, 0});
        owners.push_back(worker.get());
      }
      if (worker->process.valid()) {
        polled.push_back({worker->process.get(), POLLIN, 0});
        owners.push_back(worker.get());
      }
      if (worker->file || worker->toldToEnd) earliest = std::min(earliest, worker->deadline);
    }
    int timeout = -1;
    if (earliest != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
    }
    const int ready = poll(polled.data(), polled.size(), timeout);
    if (ready < 0 && errno != EINTR) return;
    for (size_t i = 0; ready > 0 && i < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      Worker& worker = *owners[i];
      if (polled[i].fd == worker.socket.get()) Receive(worker);
    }
    std::vector<Worker*> ended;
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; ready > 0 && i < polled.size(); ++i)
      if (polled[i].revents != 0 && polled[i].fd == owners[i]->process.get()) ended.push_back(owners[i]);
    for (const std::unique_ptr<Worker>& worker : mWorkers) {
      // A worker whose socket ended while it held a file can no longer
      // report it: it is ended now rather than at its deadline.
      const bool cannotReport =
          worker->inputEnded && (worker->file || !worker->uncommitted.empty() || !worker->process.valid());
      if (cannotReport || worker->misbehaved)
        ended.push_back(worker.get());
      else if ((worker->file || worker->toldToEnd) && now >= worker->deadline &&
               std::find(ended.begin(), ended.end(), worker.get()) == ended.end())
        ended.push_back(worker.get());
    }
    for (Worker* worker : ended) End(*worker, now);
    std::erase_if(mWorkers, [](const std::unique_ptr<Worker>& worker) { return worker->pid < 0; });
  }

  // Reads what the worker sent and acts on every complete record.
  void Receive(Worker& worker) {
    char chunk[kReadChunk];
    for (;;) {
      const ssize_t got = recv(worker.socket.get(), chunk, sizeof chunk, MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        worker.inputEnded = true;
        break;
      }
      if (got < 0) break;
      worker.input.append(chunk, static_cast<size_t>(got));
      if (static_cast<size_t>(got) < sizeof chunk) break;
    }
    bool malformed = false;
    while (std::optional<Record> record = TakeRecord(worker.input, malformed)) {
      if (record->type == RecordType::kLog) {
        worker.block += record->payload;
        continue;
      }
      if (record->type == RecordType::kCommitted) {
        const std::optional<bool> stored = DecodeCommittedRecord(record->payload);
        if (!stored) {
          malformed = true;
          break;
        }
        ReportCommitted(worker, *stored);
        continue;
      }
      if (record->type == RecordType::kCacheKey) {
        std::optional<CacheKeyRecord> cacheKey = DecodeCacheKeyRecord(record->payload);
        if (!cacheKey || !worker.file || cacheKey->index != *worker.file) {
          malformed = true;
          break;
        }
        worker.cacheKey = std::move(cacheKey);
        continue;
      }
      std::optional<FileReportRecord> report = DecodeReportRecord(record->payload);
      if (!report || !worker.file || report->index != *worker.file) {
        malformed = true;
        break;
      }
      FinishFile(worker, std::move(report->report));
    }
    if (malformed) worker.misbehaved = true;
  }

  // The worker may take the next file; the report waits for its commit.
  void FinishFile(Worker& worker, PluginFileReport report) {
    const uint32_t index = *worker.file;
    report.path = mFiles[index].path;
    report.prescan = true;
    worker.uncommitted.push_back({index, std::move(worker.cacheKey), std::move(worker.block), std::move(report)});
    worker.cacheKey.reset();
    worker.file = std::exchange(worker.queued, std::nullopt);
    worker.block.clear();
    // The worker reads its queued file once it has sent this report.
    if (worker.file) StartFile(worker);
  }

  // The finished files' writes left the worker: their blocks and reports
  // count now, in the order they were decided.
  void ReportCommitted(Worker& worker, bool stored) {
    std::vector<FinishedFile> finished = std::move(worker.uncommitted);
    worker.uncommitted.clear();
    for (FinishedFile& file : finished) {
      if (!stored && !IsHeadlessHost()) file.report.cacheRefused = true;
      WriteBlock(mFiles[file.index], std::move(file.block), {});
      ++mDone;
      mSink.Report(file.report);
    }
  }

  // The finished files of a worker that ended before it committed them lost
  // their cache writes with it: their keys are written here from the copies
  // it sent, and they count now, before the file it ended on. A file without
  // a copy, or whose worker sent what it must not, is decided again by
  // another worker.
  void RescueUncommitted(Worker& worker) {
    std::vector<FinishedFile> finished = std::move(worker.uncommitted);
    worker.uncommitted.clear();
    for (auto file = finished.rbegin(); file != finished.rend(); ++file) {
      if (worker.misbehaved) file->cacheKey.reset();
      if (!file->cacheKey) mReturned.push_front(file->index);
    }
    WriteCopiedKeys(finished);
    for (FinishedFile& file : finished) {
      if (!file.cacheKey) continue;
      WriteBlock(mFiles[file.index], std::move(file.block), {});
      ++mDone;
      mSink.Report(file.report);
    }
  }

  // The copies' keys, in one commit that ends before the files count: a
  // host killed while it writes them leaves no key with its values but
  // without its module keys, which a later start would restore from. A
  // commit the store refused loses every one of them.
  void WriteCopiedKeys(std::vector<FinishedFile>& finished) const {
    XKT::RegistryBatch batch(XKT::kRegistryRoot_User);
    for (FinishedFile& file : finished)
      if (file.cacheKey && !WriteCacheKey(mFiles[file.index], *file.cacheKey) && !IsHeadlessHost())
        file.report.cacheRefused = true;
    if (XKT::RegistrySucceeded(batch.Commit()) || IsHeadlessHost()) return;
    for (FinishedFile& file : finished)
      if (file.cacheKey) file.report.cacheRefused = true;
  }

  // Replaces the file's cache key with the worker's copy of it.
  static bool WriteCacheKey(const PluginFileEntry& entry, const CacheKeyRecord& copy) {
    XKT::RegistryKey language;
    if (CreatePluginCacheLanguageKey(language) < 0) return false;
    const UTF16String name = PluginCacheFileKeyName(entry.path);
    const int32_t deleted = language.DeleteSubKey(name);
    if (deleted < 0 && deleted != XKT::kRegistry_KeyNotFound) return false;
    if (!copy.present) return true;
    XKT::RegistryKey fileKey;
    return fileKey.Create(language, name) >= 0 && WriteCacheKeyCopy(copy.key, fileKey);
  }

  // The block as the worker wrote it, made whole: its "Loading " line, the
  // parent's own line, and the empty line that ends every block.
  void WriteBlock(const PluginFileEntry& entry, std::string block, const std::string& line) {
    if (block.empty()) block = "Loading " + kelpcore::utility::UTF16to8(entry.path) + "\n";
    if (!line.empty()) block += line + "\n\n";
    if (!block.ends_with("\n\n")) block += "\n";
    mSink.WriteBlock(block);
  }

  // The worker's process has ended, or must be ended now.
  void End(Worker& worker, Clock::time_point now) {
    if (worker.pid < 0) return;
    const bool overdue = (worker.file || worker.toldToEnd) && now >= worker.deadline;
    const bool endedHere = overdue || worker.misbehaved;
    const std::optional<uint32_t> inProgress = worker.file;
    Kill(worker);  // already ended, or overdue, or not to be trusted
    const std::optional<int> status = Reap(worker);
    Receive(worker);  // a report or commit sent just before it ended still counts
    ReturnUnstarted(worker, endedHere && worker.file != inProgress);
    RescueUncommitted(worker);
    if (worker.file) {
      if (overdue)
        SetToIgnore(worker, PluginFileOutcome::kHung,
                    "it did not finish loading within " + SecondsText(mSettings.timeout) + " seconds",
                    "The plugin did not finish loading within " + SecondsText(mSettings.timeout) +
                        " seconds, so it is set to Ignore until the file changes.");
      else
        SetToIgnore(worker, PluginFileOutcome::kCrashed, EndOfProcess(status),
                    "The plugin ended the prescan worker that was loading it, so it is set to Ignore until "
                    "the file changes.");
    } else {
      RemoveLoadingMarkersOf(static_cast<uint32_t>(worker.pid));
    }
    worker.pid = -1;
  }

  // The worker's queued file was never started, and neither was a file it
  // took up from a report read only now when the parent ended it: another
  // worker decides them, before the files the rescue returns, which come
  // earlier in the list.
  void ReturnUnstarted(Worker& worker, bool tookUpOnlyNow) {
    if (worker.queued) mReturned.push_front(*std::exchange(worker.queued, std::nullopt));
    if (tookUpOnlyNow && worker.file) mReturned.push_front(*std::exchange(worker.file, std::nullopt));
  }

  void SetToIgnore(Worker& worker, PluginFileOutcome outcome, const std::string& reason, const std::string& line) {
    const PluginFileEntry& entry = mFiles[*worker.file];
    PluginFileReport report;
    report.path = entry.path;
    report.outcome = outcome;
    report.reason = kelpcore::utility::UTF8to16(reason);
    report.prescan = true;
    report.duration = Clock::now() - worker.dispatched;
    const CrashKind kind = outcome == PluginFileOutcome::kHung ? CrashKind::kHung : CrashKind::kCrashed;
    if (MarkCrashed(entry, kind, report.reason)) {
      // The cache says it now; the dead worker's marker would say it again.
      RemoveLoadingMarkersOf(static_cast<uint32_t>(worker.pid));
    } else if (!IsHeadlessHost()) {
      report.cacheRefused = true;
    }
    WriteBlock(entry, worker.block, line);
    worker.file.reset();
    ++mDone;
    mSink.Report(report);
  }

  // The file's crash record, in one commit that ends before its markers go;
  // false when a value or the commit was refused (the markers then stay, to
  // tell the next start).
  static bool MarkCrashed(const PluginFileEntry& entry, CrashKind kind, std::u16string_view reason) {
    XKT::RegistryBatch batch(XKT::kRegistryRoot_User);
    const bool marked = MarkPluginFileCrashed(entry, kind, reason);
    return XKT::RegistrySucceeded(batch.Commit()) && marked;
  }

  // Through its process descriptor where there is one, so that a process
  // id that another part of the host reaped and the system gave to another
  // process is never signalled.
  static void Kill(const Worker& worker) {
#ifdef SYS_pidfd_send_signal
    if (worker.process.valid()) {
      syscall(SYS_pidfd_send_signal, worker.process.get(), SIGKILL, nullptr, 0);
      return;
    }
#endif
    if (worker.pid > 0) kill(worker.pid, SIGKILL);
  }

  // Waits for the ended (or killed) worker; its wait status, or nothing
  // when another part of the host reaped it first.
  static std::optional<int> Reap(Worker& worker) {
    int status = 0;
    for (;;) {
      const pid_t reaped = waitpid(worker.pid, &status, 0);
      if (reaped == worker.pid) return status;
      if (reaped < 0 && errno == EINTR) continue;
      return std::nullopt;
    }
  }

  const std::vector<PluginFileEntry>& mFiles;
  const WorkerSettings mSettings;
  PrescanSink& mSink;
  // Outlives every worker: the destructor reaps them first.
  CommitTurns mCommitTurns;
  std::vector<std::unique_ptr<Worker>> mWorkers;
  size_t mNext = 0;
  std::deque<uint32_t> mReturned;
  size_t mDone = 0;
};

}  // namespace

int32_t RunPrescanWorkers(const std::vector<PluginFileEntry>& files, const WorkerSettings& settings,
                          PrescanSink& sink) {
  if (files.empty()) return 0;
  WorkerPool pool(files, settings, sink);
  return pool.Run();
}

}  // namespace ML::prescan
