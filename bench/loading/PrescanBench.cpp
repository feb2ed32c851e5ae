// A host's first start made safe, beside its floor, interleaved in one run:
// a prescan of uncached modules in 1, 2, 4 and 8 worker processes followed
// by LoadAllPlugins (which then restores every file), against the
// sequential cold floor (one process walks the tree, dlopens each file,
// reads its property-list section, writes the log lines and the cache's
// values with bare SQLite). Two kinds of module: stamped copies of a module
// that does nothing when loaded, and of one whose constructor works for
// 1 ms, as plug-ins that set themselves up do. The start after the prescan
// is also timed alone (on a copy of the prescanned store) to show where the
// time goes.
//
//   bench_prescan [--files 1000,10000] [--rounds 3] [--workers 1,2,4,8]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "BenchNames.h"
#include "BenchRuns.h"

namespace {

namespace fs = std::filesystem;
using loadingbench::Count;
using loadingbench::Generate;
using loadingbench::Median;
using loadingbench::ParseList;
using loadingbench::SpawnAndWait;

void RemoveStore(const fs::path& path) {
  loadingbench::RemoveStore(path);
  fs::remove_all(path.string() + "-loading");
}

struct Setup {
  fs::path bin, work, plugins, store, floorStore;
  std::vector<std::string> Environment(const fs::path& userStore, int workers) const {
    std::vector<std::string> environment = loadingbench::HostEnvironment(plugins, work, userStore);
    environment.push_back("PLUGHARBOR_PRESCAN_WORKERS=" + std::to_string(workers));
    return environment;
  }
};

double Least(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double Most(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

void CopyStore(const fs::path& from, const fs::path& to) {
  RemoveStore(to);
  for (const char* suffix : {"", "-wal"})
    if (fs::exists(from.string() + suffix))
      fs::copy_file(from.string() + suffix, to.string() + suffix, fs::copy_options::overwrite_existing);
}

void Measure(const Setup& setup, const char* kind, int files, int rounds, const std::vector<int>& workerCounts) {
  const std::string scan = (setup.bin / "bench_loading_scan").string();
  const std::string coldFloor = (setup.bin / "bench_loading_floor_cold").string();
  const std::string floorLog = (setup.work / "floor.log").string();
  const fs::path startStore = setup.work / "start.sqlite";

  std::vector<double> floor;
  std::vector<std::vector<double>> prescanned(workerCounts.size()), startAlone(workerCounts.size());
  for (int round = 0; round < rounds; ++round) {
    RemoveStore(setup.floorStore);
    floor.push_back(SpawnAndWait({coldFloor, setup.plugins.string(), floorLog, setup.floorStore.string()}, {}));
    for (size_t w = 0; w < workerCounts.size(); ++w) {
      RemoveStore(setup.store);
      prescanned[w].push_back(SpawnAndWait({scan, "--prescan"}, setup.Environment(setup.store, workerCounts[w])));
      const std::string log = loadingbench::ReadLoadingLog(setup.work);
      if (Count(log, "The plugin was successfully loaded from the registry.") != static_cast<size_t>(files)) {
        std::fprintf(stderr, "the start after the prescan did not restore every file\n");
        std::exit(1);
      }
      CopyStore(setup.store, startStore);
      startAlone[w].push_back(SpawnAndWait({scan}, setup.Environment(startStore, workerCounts[w])));
    }
  }
  const double f = Median(floor);
  std::printf("%-8s %6d files: cold floor %8.1f ms (%7.1f us/file) [%.1f-%.1f ms]\n", kind, files, f * 1e3,
              f * 1e6 / files, Least(floor) * 1e3, Most(floor) * 1e3);
  for (size_t w = 0; w < workerCounts.size(); ++w) {
    const double p = Median(prescanned[w]), s = Median(startAlone[w]);
    // The spread of the ratio: each round's prescan against the median floor.
    std::printf("%-8s %6d files: %d workers: prescan + start %8.1f ms (%7.1f us/file) ratio %.2f [%.2f-%.2f]; "
                "of it the start %7.1f ms\n",
                kind, files, workerCounts[w], p * 1e3, p * 1e6 / files, p / f, Least(prescanned[w]) / f,
                Most(prescanned[w]) / f, s * 1e3);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {1000, 10000};
  std::vector<int> workers = {1, 2, 4, 8};
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--files") == 0) sizes = ParseList(argv[i + 1]);
    if (std::strcmp(argv[i], "--workers") == 0) workers = ParseList(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  std::printf("cores online: %ld\n", sysconf(_SC_NPROCESSORS_ONLN));
  Setup setup;
  setup.bin = fs::canonical("/proc/self/exe").parent_path();
  std::string pattern = (fs::temp_directory_path() / "plugharbor-prescan-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  setup.work = pattern;
  setup.store = setup.work / "user.sqlite";
  setup.floorStore = setup.work / "floor.sqlite";
  const std::pair<const char*, const char*> kinds[] = {{"stamped", PLUGHARBOR_BENCH_MODULE},
                                                       {"1ms-ctor", PLUGHARBOR_BENCH_SLOW_MODULE}};
  for (const auto& [kind, module] : kinds)
    for (int files : sizes) {
      setup.plugins = setup.work / ("plugins-" + std::string(kind) + "-" + std::to_string(files));
      Generate(setup.plugins, files, module);
      Measure(setup, kind, files, rounds, workers);
      fs::remove_all(setup.plugins);
    }
  fs::remove_all(setup.work);
  return 0;
}
