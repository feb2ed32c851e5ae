// A folder of copies of one module file under /tmp, for benchmarks that
// read many distinct files so that no single one stays hot in the caches.
// The folder goes with the object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct ModuleCopies {
  std::filesystem::path folder;
  std::vector<std::string> paths;  // "Effect<n>.tzx" in the folder

  ModuleCopies(const std::filesystem::path& source, int count) {
    char pattern[] = "/tmp/plugharbor-bench-XXXXXX";
    folder = mkdtemp(pattern);
    for (int i = 0; i < count; ++i) {
      paths.push_back((folder / ("Effect" + std::to_string(i) + ".tzx")).string());
      std::filesystem::copy_file(source, paths.back());
    }
  }
  ~ModuleCopies() { std::filesystem::remove_all(folder); }
  ModuleCopies(const ModuleCopies&) = delete;
  ModuleCopies& operator=(const ModuleCopies&) = delete;
};

}  // namespace bench
