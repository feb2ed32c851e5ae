// What a report costs, alone and from 8 threads at once, below the bound and
// with the buffer full, and while a slow listener runs on another thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <barrier>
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

// A pool of 8 reporter threads; each round every one makes 12 reports
// (96 events, below the bound) while the benchmark thread waits. Starting
// threads stays out of the timing.
class ReporterPool {
 public:
  ReporterPool() {
    for (auto& thread : mThreads)
      thread = std::thread([this] {
        for (;;) {
          mStart.arrive_and_wait();
          if (mStop) return;
          for (int i = 0; i < kReportsEach; ++i) SetSDKErrorString(kText, kDetails);
          mDone.arrive_and_wait();
        }
      });
  }
  ~ReporterPool() {
    mStop = true;
    mStart.arrive_and_wait();
    for (auto& thread : mThreads) thread.join();
  }
  void RunRound() {
    mStart.arrive_and_wait();
    mDone.arrive_and_wait();
  }

  static constexpr int kThreads = 8;
  static constexpr int kReportsEach = 12;

 private:
  std::thread mThreads[kThreads];
  std::barrier<> mStart{kThreads + 1};
  std::barrier<> mDone{kThreads + 1};
  std::atomic<bool> mStop{false};
};

// With argument 1 the user-interface thread meanwhile delivers the change
// messages to a listener that takes 1 ms each time; reports must not wait
// for it, so both variants should take about as long. Every round checks
// that no event was lost.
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
    while (!stop) {
      XKT::StationUtils::FlushPostedMessagesOnUIThread();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  {
    ReporterPool pool;
    constexpr size_t kRoundEvents = ReporterPool::kThreads * ReporterPool::kReportsEach;
    for (auto _ : state) {
      pool.RunRound();
      state.PauseTiming();
      std::vector<Event> events;
      GetEventBuffer(events);
      if (events.size() != kRoundEvents) state.SkipWithError("an event was lost");
      ClearEventBuffer(false);
      state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRoundEvents);
  }
  // Without the listener the messages still queued are delivered at once.
  if (listener) XKT::StationRegistry::RemoveListener(listener);
  stop = true;
  uiThread.join();
  Drain();
}
BENCHMARK(BM_EightReporters)
    ->ArgName("slowListener")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
