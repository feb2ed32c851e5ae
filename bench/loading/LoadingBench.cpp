// Whole-process starts of a host on generated plug-in folders, beside their
// floors, interleaved in one run:
//   warm start (every file cached and recognised) vs. two bare range scans
//   that read every key and value of the same cache in the cold floor's
//   layout, then a walk that stats each file and writes the same log lines;
//   cold start (empty cache) vs. a walk that dlopens, dlsyms and dlcloses
//   each file, reads its property-list section, writes the same log lines
//   and the same values with bare prepared SQLite statements;
//   both starts again without loading markers (the host setting
//   IgnoreCrashedPlugins off), for what the markers cost.
// Every file is a real module with its own property list, stamped from one
// compiled base by rewriting the digits of its name in place. Each case runs
// with modules that keep no values of their own and with modules that keep
// three (--module-values). Ratios are the median of the rounds with the
// lowest and highest round's ratio beside it; peak memory is the high-water
// mark of each program's own resident set (VmHWM, which each reports at its
// end), and its growth per file is the slope between consecutive sizes.
//
//   bench_loading [--files 1000,10000] [--module-values 0,3] [--rounds 5] [--keep 1]
// With --keep 1 the generated folders and stores stay, and their folder is
// printed, so that one start can be looked at on its own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "BenchNames.h"
#include "BenchRuns.h"
#include "PeakMemory.h"

namespace {

namespace fs = std::filesystem;

using loadingbench::Count;
using loadingbench::Generate;
using loadingbench::Median;
using loadingbench::ParseList;
using loadingbench::RemoveStore;

struct RunResult {
  double seconds;
  double peakKiB;  // the program's own peak resident set
};

fs::path gPeakFile;  // where the programs report their peak memory

// Runs the program with these extra environment entries; wall time from
// spawn to exit and its peak memory.
RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<std::string> env(environment);
  env.push_back(std::string(loadingbench::kPeakFileVariable) + "=" + gPeakFile.string());
  fs::remove(gPeakFile);
  const double seconds = loadingbench::SpawnAndWait(argv, env);
  double peak = -1;
  std::ifstream(gPeakFile) >> peak;
  return {seconds, peak};
}

struct Runs {
  std::vector<double> seconds, peaks;
  void Add(const RunResult& run) {
    seconds.push_back(run.seconds);
    peaks.push_back(run.peakKiB);
  }
};

struct Setup {
  fs::path bin;
  fs::path work;
  fs::path plugins;
  fs::path warmStore, coldStore, floorStore, warmFloorStore;
  std::vector<std::string> Environment(const fs::path& store) const {
    return loadingbench::HostEnvironment(plugins, work, store);
  }
  std::string Log() const { return loadingbench::ReadLoadingLog(work); }
};

// Peak memory (KiB, medians) of one case at one size.
struct Peaks {
  double warm = 0, warmFloor = 0, cold = 0;
};

Peaks Measure(const Setup& setup, int files, int moduleValues, int rounds) {
  const std::string scan = (setup.bin / "bench_loading_scan").string();
  const std::string warmFloor = (setup.bin / "bench_loading_floor_warm").string();
  const std::string coldFloor = (setup.bin / "bench_loading_floor_cold").string();
  const std::string floorLog = (setup.work / "floor.log").string();
  const std::string values = std::to_string(moduleValues);

  // A host that ran twice before: the second run wrote the cache version.
  RemoveStore(setup.warmStore);
  for (int i = 0; i < 3; ++i) Run({scan, values}, setup.Environment(setup.warmStore));
  // The warm floor's cache, written once by the cold floor.
  RemoveStore(setup.warmFloorStore);
  Run({coldFloor, setup.plugins.string(), floorLog, setup.warmFloorStore.string(), values}, {});
  const size_t restored = Count(setup.Log(), "The plugin was successfully loaded from the registry.");
  if (restored != static_cast<size_t>(files)) {
    std::fprintf(stderr, "warm start restored %zu of %d files\n", restored, files);
    std::exit(1);
  }

  // Starts with and without loading markers take turns at going first.
  const auto environment = [&setup](const fs::path& store, bool markers) {
    std::vector<std::string> entries = setup.Environment(store);
    if (!markers) entries.push_back("PLUGHARBOR_IGNORE_CRASHED_PLUGINS=0");
    return entries;
  };
  Runs warm, warmBase, cold, coldBase, warmUnmarked, coldUnmarked;
  for (int round = 0; round < rounds; ++round) {
    warmBase.Add(Run({warmFloor, setup.plugins.string(), floorLog, setup.warmFloorStore.string()}, {}));
    for (bool markers : {round % 2 == 0, round % 2 != 0})
      (markers ? warm : warmUnmarked).Add(Run({scan, values}, environment(setup.warmStore, markers)));
    RemoveStore(setup.floorStore);
    coldBase.Add(Run({coldFloor, setup.plugins.string(), floorLog, setup.floorStore.string(), values}, {}));
    for (bool markers : {round % 2 == 0, round % 2 != 0}) {
      RemoveStore(setup.coldStore);
      (markers ? cold : coldUnmarked).Add(Run({scan, values}, environment(setup.coldStore, markers)));
    }
  }
  const std::string coldLog = setup.Log();
  if (Count(coldLog, "This plugin was recognized by loader ") != static_cast<size_t>(files)) {
    std::fprintf(stderr, "cold start did not recognise every file\n");
    std::exit(1);
  }
  const auto report = [files, moduleValues](const char* what, const Runs& lib, const Runs& floor) {
    const double l = Median(lib.seconds), f = Median(floor.seconds);
    std::vector<double> ratios;
    for (size_t i = 0; i < lib.seconds.size(); ++i) ratios.push_back(lib.seconds[i] / floor.seconds[i]);
    std::printf("%-5s %6d files, %d module values: library %8.1f ms (%6.1f us/file)  floor %8.1f ms "
                "(%6.1f us/file)  ratio %.2f (rounds %.2f-%.2f)  peak %.0f KiB (floor %.0f KiB)\n",
                what, files, moduleValues, l * 1e3, l * 1e6 / files, f * 1e3, f * 1e6 / files, l / f,
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                Median(lib.peaks), Median(floor.peaks));
  };
  report("warm", warm, warmBase);
  report("cold", cold, coldBase);
  const auto markers = [files](const char* what, const Runs& with, const Runs& without) {
    std::printf("%-5s %6d files: loading markers cost %+5.1f%% (%8.1f ms with, %8.1f ms without)\n", what, files,
                (Median(with.seconds) / Median(without.seconds) - 1) * 100, Median(with.seconds) * 1e3,
                Median(without.seconds) * 1e3);
  };
  markers("warm", warm, warmUnmarked);
  markers("cold", cold, coldUnmarked);
  std::fflush(stdout);
  return {Median(warm.peaks), Median(warmBase.peaks), Median(cold.peaks)};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {1000, 10000};
  std::vector<int> moduleValues = {0, 3};
  int rounds = 5;
  bool keep = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--files") == 0) sizes = ParseList(argv[i + 1]);
    if (std::strcmp(argv[i], "--module-values") == 0) moduleValues = ParseList(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--keep") == 0) keep = std::atoi(argv[i + 1]) != 0;
  }
  Setup setup;
  setup.bin = fs::canonical("/proc/self/exe").parent_path();
  std::string pattern = (fs::temp_directory_path() / "plugharbor-loading-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  setup.work = pattern;
  setup.warmStore = setup.work / "warm.sqlite";
  setup.coldStore = setup.work / "cold.sqlite";
  setup.floorStore = setup.work / "floor.sqlite";
  setup.warmFloorStore = setup.work / "warm-floor.sqlite";
  gPeakFile = setup.work / "peak";
  std::map<int, std::vector<std::pair<int, Peaks>>> peaks;  // by module values, in size order
  for (int files : sizes) {
    setup.plugins = setup.work / ("plugins-" + std::to_string(files));
    Generate(setup.plugins, files, PLUGHARBOR_BENCH_MODULE);
    for (int values : moduleValues) peaks[values].emplace_back(files, Measure(setup, files, values, rounds));
    if (!keep) fs::remove_all(setup.plugins);
  }
  // Memory per file above a fixed base: the slope between two sizes.
  for (const auto& [values, bySize] : peaks)
    for (size_t i = 1; i < bySize.size(); ++i) {
      const double files = bySize[i].first - bySize[i - 1].first;
      const Peaks& low = bySize[i - 1].second;
      const Peaks& high = bySize[i].second;
      std::printf("peak memory per file, %d module values, %d to %d files: warm %.2f KiB (floor %.2f KiB), "
                  "cold %.2f KiB\n",
                  values, bySize[i - 1].first, bySize[i].first, (high.warm - low.warm) / files,
                  (high.warmFloor - low.warmFloor) / files, (high.cold - low.cold) / files);
    }
  if (keep) {
    std::printf("kept %s\n", setup.work.c_str());
    return 0;
  }
  fs::remove_all(setup.work);
  return 0;
}
