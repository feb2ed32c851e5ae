// The base of the benchmark's generated plug-in folders: a module whose
// property list names it "Bench-000000000". Each generated file is a copy
// with those digits replaced, in place, by its own number.
#include <PlugHarbor/SDK/PluginKit.h>

namespace sdk = PlugHarbor::SDK;

PLUGHARBOR_PIPL(sdk::Kind(sdk::kKindVideoFilter), sdk::Name("Bench-000000000"),
                sdk::MatchName("Bench-000000000"), sdk::Category("Benchmark"),
                sdk::Version(0x00010000), sdk::EntryPoint("BenchMain"));

PLUGHARBOR_ENTRY_POINT(BenchMain) { return 0; }
