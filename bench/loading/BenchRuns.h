// What the whole-process benchmarks share: the generated plug-in folders,
// the host settings of a start, the removal of a store, one timed run of a
// program, the statistics, and the reading of their options and logs.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "BenchNames.h"
#include "XKT/ElfResources.h"

extern char** environ;

namespace loadingbench {

namespace fs = std::filesystem;

inline constexpr int kFilesPerFolder = 100;

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where in the base module the digits of the property list's texts lie.
inline std::vector<size_t> DigitOffsets(const std::vector<uint8_t>& image) {
  const XKT::ElfResourceTable table = XKT::ParseElfResources(image);
  std::vector<size_t> offsets;
  for (const XKT::ElfResourceSection& section : table.sections) {
    if (section.type != "PiPL") continue;
    const std::string_view content(reinterpret_cast<const char*>(section.content.data()), section.content.size());
    const size_t base = static_cast<size_t>(section.content.data() - image.data());
    for (size_t at = content.find(kNameDigits); at != std::string_view::npos; at = content.find(kNameDigits, at + 1))
      offsets.push_back(base + at + std::strlen("Bench-"));
  }
  return offsets;
}

// Copies of the base module in folders of kFilesPerFolder, each with the
// digits of its property list's texts set to its own number.
inline void Generate(const fs::path& root, int files, const fs::path& baseModule) {
  std::vector<uint8_t> image = ReadFile(baseModule);
  const std::vector<size_t> offsets = DigitOffsets(image);
  if (offsets.empty()) {
    std::fprintf(stderr, "no property list in %s\n", baseModule.c_str());
    std::exit(1);
  }
  for (int i = 0; i < files; ++i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%09d", i);
    for (size_t offset : offsets) std::memcpy(&image[offset], digits, 9);
    char folder[32], name[32];
    std::snprintf(folder, sizeof folder, "set%03d", i / kFilesPerFolder);
    std::snprintf(name, sizeof name, "Bench%09d.mvr", i);
    fs::create_directories(root / folder);
    std::ofstream(root / folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
}

// The store's file with its write-ahead log and shared memory.
inline void RemoveStore(const fs::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

// Runs the program with these extra environment entries (the caller's own
// PLUGHARBOR_ variables left out) and answers the seconds of wall time from
// spawn to exit. A program that fails ends the benchmark.
inline double SpawnAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<std::string> env(environment);
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, "PLUGHARBOR_", 11) != 0) env.emplace_back(*entry);
  std::vector<char*> args, envp;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) {
    std::perror(args[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", args[0], status);
    std::exit(1);
  }
  return seconds;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// How often `what` occurs in `text`.
inline size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The host settings of a start that finds its plug-ins in `plugins`, keeps
// its cache in `userStore` and everything else in `work`.
inline std::vector<std::string> HostEnvironment(const fs::path& plugins, const fs::path& work,
                                                const fs::path& userStore) {
  return {"PLUGHARBOR_PLUGINS_LOCALIZED=" + plugins.string(),
          "PLUGHARBOR_PLUGINS_NONLOCALIZED=",
          "PLUGHARBOR_DOCUMENTS_DIR=" + (work / "Documents").string() + "/",
          "PLUGHARBOR_USER_REGISTRY=" + userStore.string(),
          "PLUGHARBOR_MACHINE_REGISTRY=" + (work / "machine.sqlite").string(),
          "PLUGHARBOR_ALL_USER_PLUGINS_DIR=" + (work / "none").string(),
          "PLUGHARBOR_USER_PLUGINS_DIR=" + (work / "none").string(),
          "PLUGHARBOR_TRANSLATIONS_DIR=",
          "PLUGHARBOR_APPLICATION_TYPE=1",
          "PLUGHARBOR_LANGUAGE=en_US",
          "PLUGHARBOR_TRACE_FILE=/dev/null"};
}

// The loading log that a start with HostEnvironment(..., work, ...) wrote.
inline std::string ReadLoadingLog(const fs::path& work) {
  std::ifstream in(work / "Documents" / "Plugin Loading.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A comma-separated list of numbers, as the options take them.
inline std::vector<int> ParseList(const std::string& text) {
  std::vector<int> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) items.push_back(std::stoi(item));
  return items;
}

}  // namespace loadingbench
