// What the crash guard costs a call that does not fault, beside its floor (a
// bare call of the same function), and what its installed handlers cost code
// that never faults. The guarded call's overhead must stay under 1 us.
#include <pthread.h>
#include <signal.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "PlugHarbor/GuardedCalls.h"

namespace {

extern "C" __attribute__((noinline)) int32_t PluginEntry() {
  benchmark::ClobberMemory();
  return 0;
}

extern "C" __attribute__((noinline)) int32_t MetaPluginEntry(int32_t selector, void* parameter) {
  benchmark::DoNotOptimize(parameter);
  return selector;
}

const UTF16String kName = u"Bench.mvr";

// Work that never faults: a sum over one buffer that both runs share.
void SumBuffer(benchmark::State& state) {
  static const std::vector<uint32_t> values(1 << 20, 1);
  for (auto _ : state) benchmark::DoNotOptimize(std::accumulate(values.begin(), values.end(), 0u));
}

// Registered first: runs before any guard has installed the handlers.
void BM_WorkBeforeHandlersInstalled(benchmark::State& state) { SumBuffer(state); }
BENCHMARK(BM_WorkBeforeHandlersInstalled)->Unit(benchmark::kMicrosecond);

void BM_BareCall(benchmark::State& state) {
  ML::ComModuleEntryPoint entry = &PluginEntry;
  benchmark::DoNotOptimize(entry);
  for (auto _ : state) benchmark::DoNotOptimize(entry());
}
BENCHMARK(BM_BareCall);

void BM_ComGuardedCall(benchmark::State& state) {
  for (auto _ : state) ML::CallComModuleGuarded(&PluginEntry, kName);
}
BENCHMARK(BM_ComGuardedCall);

void BM_MetaGuardedCall(benchmark::State& state) {
  int32_t block = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(ML::CallMetaPluginModuleGuarded(3, &MetaPluginEntry, &block, kName));
}
BENCHMARK(BM_MetaGuardedCall);
BENCHMARK(BM_MetaGuardedCall)->Threads(8)->UseRealTime();

// The host's own guard around a render-like call, as a host writes it.
void BM_HostGuardedCall(benchmark::State& state) {
  int32_t block = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(ML::CallPluginGuarded([&] { block = MetaPluginEntry(3, &block); }, "Effect", kName));
}
BENCHMARK(BM_HostGuardedCall);
BENCHMARK(BM_HostGuardedCall)->Threads(8)->UseRealTime();

// A host worker thread that blocks every signal: the guard opens the fault
// signals for the call and closes them again after it.
void BM_MetaGuardedCallOnThreadBlockingEverySignal(benchmark::State& state) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int32_t block = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(ML::CallMetaPluginModuleGuarded(3, &MetaPluginEntry, &block, kName));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
BENCHMARK(BM_MetaGuardedCallOnThreadBlockingEverySignal);

// The system calls alone: one mask change that also reads the mask (what
// every guarded call costs), and a pair (what a thread that blocks the fault
// signals pays).
void BM_SignalMaskChange(benchmark::State& state) {
  sigset_t none, before;
  sigemptyset(&none);
  for (auto _ : state) pthread_sigmask(SIG_UNBLOCK, &none, &before);
}
BENCHMARK(BM_SignalMaskChange);

void BM_WorkAfterHandlersInstalled(benchmark::State& state) {
  ML::CallComModuleGuarded(&PluginEntry, kName);
  SumBuffer(state);
}
BENCHMARK(BM_WorkAfterHandlersInstalled)->Unit(benchmark::kMicrosecond);

}  // namespace
