// Parsing a typical property list of about 300 bytes and reading its seven
// values. Goal: at least one million lists per second on one core.
#include <benchmark/benchmark.h>

#include "../tests/pipl/PiPLBuilder.h"
#include "Host/Settings.h"
#include "PlugHarbor/PiPL.h"

namespace {

std::vector<char> TypicalList() {
  using namespace ML;
  piplbuild::PiPLBuilder builder;
  builder.Integer(kPiPLKey_Kind, kPiPLKind_Effect)
      .Pascal(kPiPLKey_Name, "Gaussian Sharpen")
      .Pascal(kPiPLKey_MatchName, "VLTR Gaussian Sharpen")
      .Pascal(kPiPLKey_Category, "Blur & Sharpen")
      .Integer(kPiPLKey_Version, 0x00020001)
      .Integer(kPiPLKey_SpecVersion, 13)
      .CString(kPiPLKey_EntryPoint, "EffectMain")
      .FilterInfo(1, 2, 0, 2)
      .Property(0x654F4C41, {0x11, 0x22, 0x33, 0x44});  // a property nobody reads
  return builder.Chars();
}

void BM_ParseAndReadSevenValues(benchmark::State& state) {
  Host::SetSetting(Host::Setting::Language, "en_US");
  Host::SetSetting(Host::Setting::CodePage, "UTF-8");
  const std::vector<char> list = TypicalList();
  for (auto _ : state) {
    auto pipl = ML::PiPL::Create(list);
    benchmark::DoNotOptimize(pipl->GetName());
    benchmark::DoNotOptimize(pipl->GetMatchName());
    benchmark::DoNotOptimize(pipl->GetCategory());
    benchmark::DoNotOptimize(pipl->GetKind());
    benchmark::DoNotOptimize(pipl->GetVersion());
    benchmark::DoNotOptimize(pipl->GetSpecVersion());
    benchmark::DoNotOptimize(pipl->GetEntryPointName());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(list.size()));
  state.counters["list_bytes"] = static_cast<double>(list.size());
}
BENCHMARK(BM_ParseAndReadSevenValues);

// The same in a German installation, where the category runs through the
// replacement rows.
void BM_ParseGermanCategory(benchmark::State& state) {
  Host::SetSetting(Host::Setting::Language, "de_DE");
  Host::SetSetting(Host::Setting::CodePage, "UTF-8");
  const std::vector<char> list = TypicalList();
  for (auto _ : state) benchmark::DoNotOptimize(ML::PiPL::Create(list)->GetCategory());
  state.SetItemsProcessed(state.iterations());
  Host::SetSetting(Host::Setting::Language, "en_US");
}
BENCHMARK(BM_ParseGermanCategory);

}  // namespace
