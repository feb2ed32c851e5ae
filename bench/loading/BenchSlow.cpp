// A base module for the benchmark's folders of plug-ins that set themselves
// up when loaded, as real ones do: its constructor works for 1 ms. Its
// property list names it "Bench-000000000", stamped per file like
// BenchModule.cpp's.
#include <PlugHarbor/SDK/PluginKit.h>

#include <chrono>

namespace sdk = PlugHarbor::SDK;

PLUGHARBOR_PIPL(sdk::Kind(sdk::kKindVideoFilter), sdk::Name("Bench-000000000"),
                sdk::MatchName("Bench-000000000"), sdk::Category("Benchmark"),
                sdk::Version(0x00010000), sdk::EntryPoint("BenchMain"));

__attribute__((constructor)) static void SetUp() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
  volatile unsigned work = 0;
  while (std::chrono::steady_clock::now() < until) work = work + 1;
}

PLUGHARBOR_ENTRY_POINT(BenchMain) { return 0; }
