// The tool over many module files in one process, beside its floor:
//   inspect FILE...  (the dump, the decoded values, the entry point's export)
//   list FOLDER      (the folder's listing and each file's list)
//   floor            open, pread the ELF header, the section table, the
//                    section names and the ".rsrc.PiPL" section, close
// Each file is a hard link to one example effect module, so every run reads
// the same warm pages. Prints the median of the rounds and the ratios.
//   bench_tool [--files N] [--rounds R]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../PropertyListSection.h"
#include "Host/Settings.h"
#include "Tool.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work) {
  const Clock::time_point start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int files = 10000;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  Host::SetSetting(Host::Setting::Language, "en_US");
  Host::SetSetting(Host::Setting::CodePage, "UTF-8");

  std::string pattern = (std::filesystem::temp_directory_path() / "plugharbor-bench-tool-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::filesystem::path folder = pattern;
  std::vector<std::string> paths;
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Effect%05d.tzx", i);
    paths.push_back((folder / name).string());
    std::error_code error;
    std::filesystem::create_hard_link(PLUGHARBOR_BENCH_MODULE, paths.back(), error);
    if (error) std::filesystem::copy_file(PLUGHARBOR_BENCH_MODULE, paths.back());
  }

  std::vector<std::string> inspectArgs = {"inspect"};
  inspectArgs.insert(inspectArgs.end(), paths.begin(), paths.end());
  const std::vector<std::string> listArgs = {"list", folder.string()};
  std::ofstream sink("/dev/null");
  auto run = [&](const std::vector<std::string>& args) {
    if (plugharbor_tool::RunTool(args, sink, sink) != 0) {
      std::fprintf(stderr, "plugharbor %s failed\n", args[0].c_str());
      std::exit(1);
    }
    sink.flush();
  };

  std::vector<double> floor, inspect, list;
  for (int round = 0; round < rounds + 1; ++round) {  // the first round warms up
    size_t bytes = 0;
    const double f = Seconds([&] {
      for (const std::string& path : paths) bytes += benchfloor::ReadPropertyListSection(path).size();
    });
    if (bytes == 0) return 1;
    const double i = Seconds([&] { run(inspectArgs); });
    const double l = Seconds([&] { run(listArgs); });
    if (round == 0) continue;
    floor.push_back(f);
    inspect.push_back(i);
    list.push_back(l);
  }
  std::filesystem::remove_all(folder);

  const double f = Median(floor);
  auto report = [&](const char* what, const std::vector<double>& times) {
    const double t = Median(times);
    std::printf("%-7s %6d files: %8.1f ms (%5.2f us/file)  floor %8.1f ms (%5.2f us/file)  ratio %.2f\n", what, files,
                t * 1e3, t * 1e6 / files, f * 1e3, f * 1e6 / files, t / f);
  };
  report("inspect", inspect);
  report("list", list);
  return 0;
}
