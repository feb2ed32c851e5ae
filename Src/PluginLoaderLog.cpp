#include "PluginLoaderLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PlugHarbor/PluginLoaderLog.h"
#include "XKT/DirectoryRegistry.h"
#include "kelpcore/Debug.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

constexpr char16_t kDocumentsFolderKey[] = u"morvanedocuments";
constexpr char16_t kLogFileName[] = u"Plugin Loading.log";
constexpr char16_t kHeader[] = u"-------- Plugin Loading Log ------------";

// The open log file. Nothing is buffered: every write goes to the file
// before it returns. A write that fails (a full disk, say) ends the log, so
// that no later line follows a lost or partial one.
class LogFile {
 public:
  constexpr LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() { Close(); }

  bool IsOpen() const { return mDescriptor >= 0; }

  // Creates or truncates the file, mode 0666 less the umask. Answers the
  // reason on failure, else "". An open that a signal cuts short (it can
  // wait, on a pipe or a network file) is made again.
  std::string Open(const std::string& path) {
    Close();
    do {
      mDescriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (mDescriptor < 0 && errno == EINTR);
    if (mDescriptor < 0) return std::strerror(errno);
    return {};
  }

  void Close() {
    if (mDescriptor < 0) return;
    ::close(mDescriptor);
    mDescriptor = -1;
  }

  // Writes all `size` bytes: a call cut short by a signal or by a partial
  // write goes on with the rest, so a line is never lost or split.
  void WriteAll(const char* data, size_t size) {
    while (size > 0 && mDescriptor >= 0) {
      const ssize_t written = ::write(mDescriptor, data, size);
      if (written > 0) {
        data += written;
        size -= static_cast<size_t>(written);
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else {
        Close();
      }
    }
  }

 private:
  int mDescriptor = -1;
};

// Closed at library load; closed again when the library unloads.
constinit LogFile gLogFile;
UTF16String gNamePrefix;

// Lines that fit are narrowed into a buffer of this size on the stack;
// longer ones are converted on the heap.
constexpr size_t kLineBufferSize = 1024;
// Up to this many line ends are put after the text without counting them.
constexpr size_t kQuickLineEnds = 2;

// Creates the folder the log goes to, with its parents, when it is missing
// (the documents folder does not exist on a fresh install). Folders get the
// usual mode, 0777 less the umask. Answers the reason on failure, else "".
std::string CreateLogFolder(const std::string& logPath) {
  const std::filesystem::path folder = std::filesystem::path(logPath).parent_path();
  if (folder.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return "cannot create the folder " + folder.string() + ": " + error.message();
  return {};
}

void TraceLogOutcome(const std::string& logPath, const std::string& failure) {
  if (failure.empty())
    kelpcore::debug::Trace("PlugHarbor: plug-in loading log: " + logPath + "\n");
  else
    kelpcore::debug::Trace("PlugHarbor: plug-in loading log not written to " + logPath + ": " +
                           failure + "\n");
}

// Copies the text into `out` a byte per unit in one pass; false when it is
// not plain ASCII (then `out` holds nothing of use).
bool NarrowAscii(std::u16string_view text, char* out) {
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
    __m128i seen = _mm_setzero_si128();
    size_t done = 0;
    for (; done + 16 <= size; done += 16) {
      const __m128i low = load(done), high = load(done + 8);
      seen = _mm_or_si128(seen, _mm_or_si128(low, high));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(low, high));
    }
    if (done + 8 <= size) {
      const __m128i block = load(done);
      seen = _mm_or_si128(seen, block);
      store(done, block);
      done += 8;
    }
    if (done < size) {
      const __m128i block = load(size - 8);
      seen = _mm_or_si128(seen, block);
      store(size - 8, block);
    }
    const __m128i nonAscii = _mm_and_si128(seen, _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(nonAscii, _mm_setzero_si128())) == 0xFFFF;
  }
#endif
  uint32_t seen = 0;
  for (size_t i = 0; i < size; ++i) {
    seen |= in[i];
    out[i] = static_cast<char>(in[i]);
  }
  return seen < 0x80;
}

// The pieces joined, converted to UTF-8 as one text (a surrogate pair split
// between two pieces reads as the pair), with `ends` line ends, written
// with one write. Kept out of line so that the ASCII path stays lean.
[[gnu::noinline]] void WriteConverted(std::span<const std::u16string_view> pieces, size_t ends) {
  std::string line;
  if (pieces.size() == 1) {
    line = kelpcore::utility::UTF16to8(pieces[0]);
  } else {
    UTF16String joined;
    for (std::u16string_view piece : pieces) joined += piece;
    line = kelpcore::utility::UTF16to8(joined);
  }
  line.append(ends, '\n');
  gLogFile.WriteAll(line.data(), line.size());
}

void WriteLine(std::span<const std::u16string_view> pieces, int lineEnds) {
  if (!gLogFile.IsOpen()) return;
  const size_t ends = static_cast<size_t>(std::max(lineEnds, 0));
  size_t size = ends;
  for (std::u16string_view piece : pieces) size += piece.size();
  // Plain ASCII lines, nearly all of them, are narrowed into a buffer on the
  // stack; anything else is converted.
  if (size <= kLineBufferSize) {
    char buffer[kLineBufferSize + kQuickLineEnds];
    char* end = buffer;
    bool ascii = true;
    for (std::u16string_view piece : pieces) {
      ascii &= NarrowAscii(piece, end);
      end += piece.size();
    }
    if (ascii) {
      if (ends <= kQuickLineEnds)
        std::memset(end, '\n', kQuickLineEnds);
      else
        std::memset(end, '\n', ends);
      gLogFile.WriteAll(buffer, size);
      return;
    }
  }
  WriteConverted(pieces, ends);
}

}  // namespace

const UTF16String& PluginLoaderLogNamePrefix() { return gNamePrefix; }

UTF16String PluginLoaderLogPath(const UTF16String& namePrefix) {
  return XKT::DirectoryRegistry::FindDirectory(kDocumentsFolderKey) + namePrefix + kLogFileName;
}

void ResetPluginLoaderLog(const UTF16String& namePrefix) {
  gNamePrefix = namePrefix;
  // A log still open from an earlier load is closed first, so that the file
  // always holds the latest run rather than the first one.
  ClosePluginLoaderLog();
  const std::string path = kelpcore::utility::UTF16to8(PluginLoaderLogPath(namePrefix));
  std::string failure = CreateLogFolder(path);
  if (failure.empty()) failure = gLogFile.Open(path);
  TraceLogOutcome(path, failure);
  WritePluginLoaderLogLine(kHeader, 2);
}

void WritePluginLoaderLog(std::u16string_view text) { WriteLine({&text, 1}, 0); }

void WritePluginLoaderLogLineEnd(int count) { WriteLine({}, count); }

void WritePluginLoaderLogLine(std::u16string_view text, int lineEnds) { WriteLine({&text, 1}, lineEnds); }

void WritePluginLoaderLogLine(std::span<const std::u16string_view> pieces, int lineEnds) {
  WriteLine(pieces, lineEnds);
}

void ClosePluginLoaderLog() { gLogFile.Close(); }

}  // namespace ML
