// What reading a module's property list costs, beside its floor: opening the
// file and reading the section with one pread, its place known beforehand.
// Each round reads the same 1000 copies of the example effect module.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ModuleCopies.h"
#include "XKT/ElfResources.h"
#include "kelpcore/Text.h"

namespace {

// Both benchmarks go through one shared set of copies, built on first use, so they open identical
// files. The setup parses the source once for the section's offset and size. The floor hands these
// straight to pread, while the measured class has to find the section in each file itself. Both
// report files as items, which makes their rates comparable.
constexpr int kFiles = 1000;

struct Modules : bench::ModuleCopies {
  std::vector<UTF16String> widePaths;
  off_t offset = 0;  // of the property list in every copy
  size_t size = 0;

  Modules() : ModuleCopies(PLUGHARBOR_BENCH_MODULE, kFiles) {
    const std::filesystem::path source = PLUGHARBOR_BENCH_MODULE;
    std::ifstream in(source, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const XKT::ElfResourceTable table = XKT::ParseElfResources(bytes);
    for (const XKT::ElfResourceSection& section : table.sections)
      if (section.type == "PiPL") {
        offset = section.content.data() - bytes.data();
        size = section.content.size();
        break;
      }
    if (size == 0) std::abort();
    for (const std::string& path : paths) widePaths.push_back(kelpcore::utility::UTF8to16(path));
  }
};

const Modules& TheModules() {
  // Built once, when a benchmark first asks before its timed loop; destruction at normal exit
  // removes the folder.
  static const Modules modules;
  return modules;
}

void BM_FloorOpenPreadClose(benchmark::State& state) {
  const Modules& modules = TheModules();
  std::vector<uint8_t> buffer(modules.size);
  for (auto _ : state)
    for (const std::string& path : modules.paths) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      benchmark::DoNotOptimize(pread(fd, buffer.data(), buffer.size(), modules.offset));
      close(fd);
    }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_FloorOpenPreadClose)->Unit(benchmark::kMicrosecond);

void BM_ReadPropertyListResource(benchmark::State& state) {
  const Modules& modules = TheModules();
  for (auto _ : state)
    for (const UTF16String& path : modules.widePaths) {
      // A new object per path keeps its construction and destruction inside the measured time.
      XKT::ElfResourceFile file(path);
      const uint8_t* data = nullptr;
      size_t size = 0;
      benchmark::DoNotOptimize(file.FindResource(u"PiPL", data, size));
    }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ReadPropertyListResource)->Unit(benchmark::kMicrosecond);

}  // namespace
