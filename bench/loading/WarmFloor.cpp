// The floor of a warm start: walk the tree, stat each file and write the
// log lines that a start with every file cached writes.
//   bench_loading_floor_warm <root> <log file>
#include "FloorCommon.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  loadingbench::LogFile log(argv[2]);
  log.RootLines(argv[1]);
  loadingbench::Walk(argv[1], [&log](const loadingbench::FoundFile& file) {
    log.Line("Loading " + file.path + "\n");
    for (const char* line : loadingbench::kWarmLines) log.Line(line);
    log.Line("\n");
  });
  return 0;
}
