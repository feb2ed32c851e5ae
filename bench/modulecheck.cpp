// What the check before dlopen costs a module file, beside its floor: a bare
// open, one pread of the first kilobyte and close (the check adds an fstat
// and its arithmetic). Each round checks the same 1000 copies of the example
// effect module, so that no single file stays hot in the caches.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ModuleCopies.h"
#include "XKT/ModuleFileCheck.h"

namespace {

constexpr int kFiles = 1000;

using Modules = bench::ModuleCopies;

const Modules& TheModules() {
  static const Modules modules(PLUGHARBOR_BENCH_MODULE, kFiles);
  return modules;
}

void BM_FloorOpenPreadClose(benchmark::State& state) {
  const Modules& modules = TheModules();
  char buffer[1024];
  size_t next = 0;
  for (auto _ : state) {
    const int fd = open(modules.paths[next].c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(pread(fd, buffer, sizeof buffer, 0));
    close(fd);
    next = (next + 1) % modules.paths.size();
  }
}
BENCHMARK(BM_FloorOpenPreadClose);

void BM_CheckModuleFile(benchmark::State& state) {
  const Modules& modules = TheModules();
  size_t next = 0;
  for (auto _ : state) {
    const XKT::ModuleFileFinding finding = XKT::CheckModuleFile(modules.paths[next]);
    if (!finding.Loadable()) state.SkipWithError(finding.reason.c_str());
    next = (next + 1) % modules.paths.size();
  }
}
BENCHMARK(BM_CheckModuleFile);

}  // namespace
