// What a report costs, alone and from 8 threads at once, below the bound and
// with the buffer full, and while a slow listener runs on another thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "LifecycleSteps.h"
#include "PlugHarbor/SDKErrors.h"
#include "XKT/Messaging.h"

namespace {

using namespace ML::SDKErrors;

const UTF16String kText = u"The effect could not render the frame at 00:01:02:03.";
const UTF16String kDetails = u"Out of memory while allocating the intermediate buffer.";

// Empties the buffer and drops the change messages that reports queued.
void Drain() {
  ClearEventBuffer(false);
  XKT::StationUtils::FlushPostedMessagesOnUIThread();
}

// Reports into a buffer that always has room: every 100 reports the buffer is
// emptied and the queued messages delivered (outside the timing).
void BM_ReportBelowBound(benchmark::State& state) {
  ML::InitializeSDKErrors();
  if (state.thread_index() == 0) Drain();
  size_t reports = 0;
  for (auto _ : state) {
    SetSDKWarningString(kText, kDetails);
    if (state.threads() == 1 && ++reports == kMaxEvents) {
      state.PauseTiming();
      Drain();
      reports = 0;
      state.ResumeTiming();
    }
  }
  if (state.thread_index() == 0) Drain();
}
BENCHMARK(BM_ReportBelowBound);

// The buffer full: the report only replaces the last text.
void BM_ReportIntoFullBuffer(benchmark::State& state) {
  if (state.thread_index() == 0) {
    ML::InitializeSDKErrors();
    Drain();
    for (size_t i = 0; i < kMaxEvents; ++i) SetSDKWarningString(kText, kDetails);
  }
  for (auto _ : state) SetSDKWarningString(kText, kDetails);
  if (state.thread_index() == 0) Drain();
}
BENCHMARK(BM_ReportIntoFullBuffer);
BENCHMARK(BM_ReportIntoFullBuffer)->Threads(8)->UseRealTime();

// 8 threads report, 12 reports each per round (96, below the bound). With
// argument 1 the user-interface thread meanwhile delivers their change
// messages to a listener that takes 1 ms each time; the reports must not wait
// for it, so both variants should take about as long. Every round checks that
// no event was lost. The time includes starting the 8 threads.
void BM_EightReporters(benchmark::State& state) {
  const bool slowListener = state.range(0) != 0;
  ML::InitializeSDKErrors();
  Drain();
  XKT::ListenerID listener = 0;
  if (slowListener)
    listener = XKT::StationRegistry::AddListener(SDKEventStation(), [](const XKT::Message&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  std::atomic<bool> stop{false};
  std::thread uiThread([&] {
    while (!stop) XKT::StationUtils::FlushPostedMessagesOnUIThread();
  });
  for (auto _ : state) {
    std::thread reporters[8];
    for (auto& reporter : reporters)
      reporter = std::thread([] {
        for (int i = 0; i < 12; ++i) SetSDKErrorString(kText, kDetails);
      });
    for (auto& reporter : reporters) reporter.join();
    state.PauseTiming();
    std::vector<Event> events;
    GetEventBuffer(events);
    if (events.size() != 96) state.SkipWithError("an event was lost");
    ClearEventBuffer(false);
    state.ResumeTiming();
  }
  stop = true;
  uiThread.join();
  if (listener) XKT::StationRegistry::RemoveListener(listener);
  Drain();
  state.SetItemsProcessed(state.iterations() * 96);
}
BENCHMARK(BM_EightReporters)->ArgName("slowListener")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
