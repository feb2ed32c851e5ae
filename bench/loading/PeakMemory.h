// A benchmark program's own peak memory: the high-water mark of its
// resident set (VmHWM), written at its end to the file named by
// LOADINGBENCH_PEAK_FILE, if set. It is the program's alone: the rusage
// of a spawned child also holds its parent's peak (the child shares the
// parent's memory until it runs its program).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace loadingbench {

inline constexpr char kPeakFileVariable[] = "LOADINGBENCH_PEAK_FILE";

inline void ReportPeakMemory() {
  const char* path = std::getenv(kPeakFileVariable);
  if (!path || !*path) return;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return;
  long kib = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  std::fclose(status);
  if (std::FILE* out = std::fopen(path, "w")) {
    std::fprintf(out, "%ld\n", kib);
    std::fclose(out);
  }
}

}  // namespace loadingbench
