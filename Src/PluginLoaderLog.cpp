#include "PluginLoaderLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Host/NoDestructor.h"
#include "Host/PrivateFolders.h"
#include "Host/Settings.h"
#include "PlugHarbor/PluginLoaderLog.h"
#include "XKT/DirectoryRegistry.h"
#include "kelpcore/Debug.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

constexpr char16_t kDocumentsFolderKey[] = u"morvanedocuments";
constexpr char16_t kLogFileName[] = u"Plugin Loading.log";
constexpr char16_t kHeader[] = u"-------- Plugin Loading Log ------------";

// The log file is the writing host's while it writes: it holds an
// exclusive flock() on it from the open to the close (the kernel drops it
// when the process ends in any way). Only the holder truncates the file, so
// a second host of the same prefix cannot cut a running host's log short;
// it writes a log of its own beside it (see OpenUnheldLog).
//
// Nothing is buffered: every write goes to the file before it returns. A
// write that fails (a full disk, say) ends the log, so that no later line
// follows a lost or partial one.
UTF16String& LogFilePath();

// The trace line of a log that a failed write ended.
void TraceLogEnded(const std::string& reason) {
  kelpcore::debug::Trace("PlugHarbor: plug-in loading log " + kelpcore::utility::UTF16to8(LogFilePath()) +
                         " ends here, a write failed: " + reason + "\n");
}

class LogFile {
 public:
  constexpr LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() { Close(); }

  bool IsOpen() const { return mDescriptor.load(std::memory_order_acquire) >= 0; }

  enum class Outcome { kOpen, kHeld, kFailed };

  // Opens the file at `path`, creating it with mode 0666 less the umask,
  // without following a link and only when it is a regular file (a pipe or
  // device planted there is not written), and takes the lock; truncates it
  // once the lock is held. kHeld when another open file holds the lock: the
  // file is left as it is. `failure` gets the reason of kFailed. A file
  // that cannot be locked at all is used without the lock.
  Outcome Open(const std::string& path, std::string& failure) {
    Close();
    int fd;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      failure = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
      return Outcome::kFailed;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      failure = "it is not a regular file";
      return Outcome::kFailed;
    }
    // A file system that cannot lock at all (some network ones) still gets
    // the log, as before locks were taken; the trace says so.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        ::close(fd);
        return Outcome::kHeld;
      }
      kelpcore::debug::Trace("PlugHarbor: plug-in loading log " + path + " cannot be locked (" +
                             std::strerror(errno) + "); another host may write it at the same time\n");
    }
    if (ftruncate(fd, 0) != 0) {
      failure = std::string("cannot empty it: ") + std::strerror(errno);
      ::close(fd);
      return Outcome::kFailed;
    }
    mDescriptor.store(fd, std::memory_order_release);
    return Outcome::kOpen;
  }

  // Safe against a close on another thread (exit() while a load still
  // writes): the descriptor is taken away before it is closed.
  void Close() {
    const int fd = mDescriptor.exchange(-1, std::memory_order_acq_rel);
    if (fd >= 0) ::close(fd);
  }

  // Writes all `size` bytes: a call cut short by a signal or by a partial
  // write goes on with the rest, so a line is never lost or split.
  void WriteAll(const char* data, size_t size) {
    while (size > 0) {
      const int fd = mDescriptor.load(std::memory_order_acquire);
      if (fd < 0) return;
      const ssize_t written = ::write(fd, data, size);
      if (written > 0) {
        data += written;
        size -= static_cast<size_t>(written);
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else {
        // For good (a full disk, an I/O error): said once, since the log
        // ends here.
        const std::string reason = written < 0 ? std::strerror(errno) : "nothing could be written";
        Close();
        TraceLogEnded(reason);
      }
    }
  }

 private:
  std::atomic<int> mDescriptor{-1};
};

// Closed at library load; closed again when the library unloads.
constinit LogFile gLogFile;
// How many times a log was started.
constinit unsigned gResets = 0;
// Made on first use and never destroyed: a load may still run on one thread
// while a plug-in ends the process on another.
UTF16String& NamePrefix() {
  static Host::NoDestructor<UTF16String> prefix;
  return *prefix;
}
UTF16String& LogFilePath() {
  static Host::NoDestructor<UTF16String> path;
  return *path;
}

// A second host of the same prefix tries "<prefix>Plugin Loading (2).log",
// then (3) and so on up to this number; one of them that no running host
// holds is truncated and used, so these files do not pile up.
constexpr int kMaxLogNumber = 16;
// While set, the log's bytes go here instead of to the file.
PluginLoaderLogSink* gSink = nullptr;

void WriteBytes(const char* data, size_t size) {
  if (gSink)
    gSink->Write(std::string_view(data, size));
  else
    gLogFile.WriteAll(data, size);
}

// Lines that fit are narrowed into a buffer of this size on the stack;
// longer ones are converted on the heap.
constexpr size_t kLineBufferSize = 1024;
// Up to this many line ends are put after the text without counting them.
constexpr size_t kQuickLineEnds = 2;

// Creates the folder the log goes to, with its parents, when it is missing
// (the documents folder does not exist on a fresh install). Folders made
// here are the user's alone (mode 0700). Answers the reason on failure,
// else "".
std::string CreateLogFolder(const std::string& logPath) {
  return Host::CreatePrivateFolders(std::filesystem::path(logPath).parent_path().string());
}

void TraceLogOutcome(const std::string& logPath, const std::string& failure) {
  if (failure.empty())
    kelpcore::debug::Trace("PlugHarbor: plug-in loading log: " + logPath + "\n");
  else
    kelpcore::debug::Trace("PlugHarbor: plug-in loading log not written to " + logPath + ": " +
                           failure + "\n");
}

// "<folder><prefix>Plugin Loading (<number>).log".
std::string NumberedLogPath(const UTF16String& namePrefix, int number) {
  std::string path = kelpcore::utility::UTF16to8(PluginLoaderLogPath(namePrefix));
  path.insert(path.size() - std::string_view(".log").size(), " (" + std::to_string(number) + ")");
  return path;
}

// Opens the log at `path` or, when another host holds it, the first
// numbered log beside it that none holds; says on the trace which file this
// host writes, and why when it writes none. Answers the path written.
std::string OpenUnheldLog(const UTF16String& namePrefix, const std::string& path) {
  std::string failure = CreateLogFolder(path);
  if (!failure.empty()) {
    TraceLogOutcome(path, failure);
    return {};
  }
  LogFile::Outcome outcome = gLogFile.Open(path, failure);
  if (outcome != LogFile::Outcome::kHeld) {
    TraceLogOutcome(path, failure);
    return outcome == LogFile::Outcome::kOpen ? path : std::string();
  }
  for (int number = 2; number <= kMaxLogNumber; ++number) {
    const std::string numbered = NumberedLogPath(namePrefix, number);
    outcome = gLogFile.Open(numbered, failure);
    if (outcome == LogFile::Outcome::kHeld) continue;
    if (outcome == LogFile::Outcome::kOpen) {
      kelpcore::debug::Trace("PlugHarbor: plug-in loading log: " + numbered + " (" + path +
                             " is being written by another host; process " + std::to_string(getpid()) +
                             " writes this one)\n");
      return numbered;
    }
    TraceLogOutcome(numbered, failure);
    return {};
  }
  TraceLogOutcome(path, "it and its numbered logs up to (" + std::to_string(kMaxLogNumber) +
                            ") are being written by other hosts");
  return {};
}

// Copies the text into `out` a byte per unit in one pass; false when it is
// not plain printable ASCII, when a unit is a control character or beyond
// ASCII (then `out` holds nothing of use).
bool NarrowPrintableAscii(std::u16string_view text, char* out) {
  const char16_t* in = text.data();
  const size_t size = text.size();
#if defined(__SSE2__)
  if (size >= 8) {
    // Eight units a step; the last step ends at the text's end and may copy
    // again, with the same bytes, what the step before it copied.
    const auto load = [in](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at)); };
    const auto store = [out](size_t at, __m128i block) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(block, block));
    };
    // A unit below 0x20 or equal to 0x7F is a control character; the
    // signed comparison also takes units from 0x8000 up, which are not
    // ASCII anyway.
    const __m128i space = _mm_set1_epi16(0x20), del = _mm_set1_epi16(0x7F);
    __m128i seen = _mm_setzero_si128(), control = _mm_setzero_si128();
    const auto check = [&](__m128i block) {
      seen = _mm_or_si128(seen, block);
      control = _mm_or_si128(control, _mm_or_si128(_mm_cmplt_epi16(block, space), _mm_cmpeq_epi16(block, del)));
    };
    size_t done = 0;
    for (; done + 16 <= size; done += 16) {
      const __m128i low = load(done), high = load(done + 8);
      check(low);
      check(high);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(low, high));
    }
    if (done + 8 <= size) {
      const __m128i block = load(done);
      check(block);
      store(done, block);
      done += 8;
    }
    if (done < size) {
      const __m128i block = load(size - 8);
      check(block);
      store(size - 8, block);
    }
    const __m128i nonAscii = _mm_and_si128(seen, _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(nonAscii, _mm_setzero_si128())) == 0xFFFF &&
           _mm_movemask_epi8(control) == 0;
  }
#endif
  uint32_t seen = 0;
  bool control = false;
  for (size_t i = 0; i < size; ++i) {
    seen |= in[i];
    control |= in[i] < 0x20 || in[i] == 0x7F;
    out[i] = static_cast<char>(in[i]);
  }
  return seen < 0x80 && !control;
}

// Whether the unit would break a line, or act on a terminal, when written
// as it is: the C0 controls, DEL, the C1 controls and the line and
// paragraph separators.
bool IsEscaped(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// The text with each escaped unit written out: "\n", "\r" and "\t" for
// those three, "\xNN" for the other C0 controls and DEL, "\uNNNN" for the
// rest (lower-case hexadecimal).
void AppendEscaped(std::u16string_view text, UTF16String& out) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  for (const char16_t c : text) {
    if (!IsEscaped(c)) {
      out += c;
      continue;
    }
    out += u'\\';
    if (c == u'\n') {
      out += u'n';
    } else if (c == u'\r') {
      out += u'r';
    } else if (c == u'\t') {
      out += u't';
    } else if (c < 0x80) {
      out += u'x';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += u'u';
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    }
  }
}

// The pieces joined, escaped, converted to UTF-8 as one text (a surrogate
// pair split between two pieces reads as the pair), with `ends` line ends,
// written with one write. Kept out of line so that the ASCII path stays
// lean.
[[gnu::noinline]] void WriteConverted(std::span<const std::u16string_view> pieces, size_t ends) {
  UTF16String joined;
  size_t size = 0;
  for (std::u16string_view piece : pieces) size += piece.size();
  joined.reserve(size);
  for (std::u16string_view piece : pieces) AppendEscaped(piece, joined);
  std::string line = kelpcore::utility::UTF16to8(joined);
  line.append(ends, '\n');
  WriteBytes(line.data(), line.size());
}

void WriteLine(std::span<const std::u16string_view> pieces, int lineEnds) {
  if (!gLogFile.IsOpen() && !gSink) return;
  const size_t ends = static_cast<size_t>(std::max(lineEnds, 0));
  size_t size = ends;
  for (std::u16string_view piece : pieces) size += piece.size();
  // Plain printable ASCII lines, nearly all of them, are narrowed into a
  // buffer on the stack; anything else is escaped and converted.
  if (size <= kLineBufferSize) {
    char buffer[kLineBufferSize + kQuickLineEnds];
    char* end = buffer;
    bool ascii = true;
    for (std::u16string_view piece : pieces) {
      ascii &= NarrowPrintableAscii(piece, end);
      end += piece.size();
    }
    if (ascii) {
      if (ends <= kQuickLineEnds)
        std::memset(end, '\n', kQuickLineEnds);
      else
        std::memset(end, '\n', ends);
      WriteBytes(buffer, size);
      return;
    }
  }
  WriteConverted(pieces, ends);
}

}  // namespace

const UTF16String& PluginLoaderLogNamePrefix() { return NamePrefix(); }

UTF16String PluginLoaderLogPath(const UTF16String& namePrefix) {
  return XKT::DirectoryRegistry::FindDirectory(kDocumentsFolderKey) + namePrefix + kLogFileName;
}

void ResetPluginLoaderLog(const UTF16String& namePrefix) {
  NamePrefix() = namePrefix;
  ++gResets;
  // A log still open from an earlier load is closed first, so that the file
  // always holds the latest run rather than the first one.
  ClosePluginLoaderLog();
  LogFilePath().clear();
  if (!Host::HasHomeFolder() && XKT::DirectoryRegistry::FindDirectory(kDocumentsFolderKey).empty()) {
    kelpcore::debug::Trace("PlugHarbor: plug-in loading log not written: this user has no home folder\n");
    return;
  }
  const std::string path = kelpcore::utility::UTF16to8(PluginLoaderLogPath(namePrefix));
  LogFilePath() = kelpcore::utility::UTF8to16(OpenUnheldLog(namePrefix, path));
  WritePluginLoaderLogLine(kHeader, 2);
}

const UTF16String& PluginLoaderLogFilePath() { return LogFilePath(); }

void WritePluginLoaderLog(std::u16string_view text) { WriteLine({&text, 1}, 0); }

void WritePluginLoaderLogLineEnd(int count) { WriteLine({}, count); }

void WritePluginLoaderLogLine(std::u16string_view text, int lineEnds) { WriteLine({&text, 1}, lineEnds); }

void WritePluginLoaderLogLine(std::span<const std::u16string_view> pieces, int lineEnds) {
  WriteLine(pieces, lineEnds);
}

unsigned PluginLoaderLogResets() { return gResets; }

void ClosePluginLoaderLog() { gLogFile.Close(); }

PluginLoaderLogRedirect::PluginLoaderLogRedirect(PluginLoaderLogSink& sink) : mOuter(gSink) { gSink = &sink; }

PluginLoaderLogRedirect::~PluginLoaderLogRedirect() { gSink = mOuter; }

void SetPluginLoaderLogNamePrefix(const UTF16String& namePrefix) { NamePrefix() = namePrefix; }

void FlushPluginLoaderLogBeforePluginCode() {
  if (gSink) gSink->Flush();
}

}  // namespace ML
