// The guard that hosts put around their own calls into plug-in code, used
// as a host uses it: through the shipped libplugharbor.so and its exported
// headers only, from threads that block every signal.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlugHarbor/GuardedCalls.h"
#include "PlugHarbor/SDKErrors.h"
#include "kelpcore/Debug.h"
#include "kelpcore/Errors.h"
#include "kelpcore/Exceptions.h"
#include "kelpcore/Text.h"

namespace hostguard {
namespace {

using Entry = int32_t (*)();

// Plugin() fills these fields by position and casts each symbol to its field's type. Reordering
// the fields without reordering that list would compile and call the wrong function, because three
// of them share one type.
struct Fixture {
  Entry returnNormally;
  Entry nullPointer;
  Entry rendezvousThenFault;
  void (*setRendezvousParties)(int parties);
};

// The faulting fixture plug-in, mapped for the whole test process.
const Fixture& Plugin() {
  // A function-local static is initialized once even when several threads arrive together. The
  // module is never closed, so the pointers stay valid until the process ends.
  static const Fixture fixture = [] {
    void* module = dlopen(HOSTGUARD_FAULTING_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      ADD_FAILURE() << dlerror();
      // ADD_FAILURE only records the message and carries on, so the abort is what keeps a null
      // handle from reaching dlsym.
      std::abort();
    }
    auto get = [module](const char* name) {
      void* symbol = dlsym(module, name);
      if (symbol == nullptr) std::abort();
      return symbol;
    };
    return Fixture{reinterpret_cast<Entry>(get("ReturnNormally")), reinterpret_cast<Entry>(get("FaultNullPointer")),
                   reinterpret_cast<Entry>(get("RendezvousThenFault")),
                   reinterpret_cast<void (*)(int)>(get("SetRendezvousParties"))};
  }();
  return fixture;
}

// Guards gDialogs, since dialogs may be recorded while several threads fault at once.
std::mutex gDialogMutex;
std::vector<std::string> gDialogs;
// The filter's records are atomics rather than data under a mutex, because a filter has to be
// async-signal-safe and so can't take a lock.
std::atomic<int> gFiltered{0};
std::atomic<const char*> gFilterFunction{nullptr};

int RecordDialog(const char*, const char* message) {
  std::lock_guard lock(gDialogMutex);
  gDialogs.emplace_back(message);
  return 1;
}

kelpcore::utility::exceptions::FilterDisposition RecordFilter(uint32_t, const char*, int, const char* function) {
  ++gFiltered;
  gFilterFunction = function;
  return kelpcore::utility::exceptions::FilterDisposition::ExecuteHandler;
}

// Runs `work` on a new thread that blocks every signal, as hosts start their
// worker threads; answers whether the thread's mask was still all blocked
// after the work.
template <class Work>
bool OnThreadBlockingEverySignal(Work work) {
  bool maskKept = false;
  std::thread thread([&] {
    // What the thread blocks: every signal the system lets it block.
    sigset_t all, blocked, after;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &blocked);
    // Reads the mask back, replacing the old mask that the line above stored. The system leaves
    // some signals, such as SIGKILL, unblocked, so comparing against `all` would report a
    // difference the guard didn't cause.
    pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    work();
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    // Starts from whether SIGSEGV really was blocked, so a true answer also proves that the work
    // ran under the intended condition.
    maskKept = sigismember(&blocked, SIGSEGV) == 1;
    for (int signal = 1; signal < NSIG; ++signal)
      if (sigismember(&blocked, signal) != sigismember(&after, signal)) maskKept = false;
  });
  // The join also makes the thread's write to maskKept visible here.
  thread.join();
  return maskKept;
}

class HostGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ML::SDKErrors::ClearEventBuffer(false);
    {
      std::lock_guard lock(gDialogMutex);
      gDialogs.clear();
    }
    gFiltered = 0;
    kelpcore::debug::SetAssertDialogHook(&RecordDialog);
    kelpcore::utility::exceptions::SetFilterHook(&RecordFilter);
  }
  void TearDown() override {
    kelpcore::utility::exceptions::SetFilterHook(nullptr);
    kelpcore::debug::SetAssertDialogHook(nullptr);
  }
  static std::vector<std::string> EventTexts() {
    // Event texts are UTF-16 and are converted to UTF-8, so tests can compare them with plain
    // string literals.
    std::vector<ML::SDKErrors::Event> events;
    ML::SDKErrors::GetEventBuffer(events);
    std::vector<std::string> texts;
    for (const auto& event : events) texts.push_back(kelpcore::utility::UTF16to8(event.text));
    return texts;
  }
  static std::vector<std::string> Dialogs() {
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::lock_guard lock(gDialogMutex);
    return gDialogs;
  }
};

TEST_F(HostGuardTest, FaultOnAThreadThatBlocksEverySignalIsReportedAndAnsweredFalse) {
  bool faulted = true, returned = false;
  int32_t result = 0;
  EXPECT_TRUE(OnThreadBlockingEverySignal([&] {
    faulted = !ML::CallPluginGuarded([] { Plugin().nullPointer(); }, "Effect", u"Blur \u00e9.tzx");
    returned = ML::CallPluginGuarded([&] { result = Plugin().returnNormally(); }, "Effect", u"Blur.tzx");
  }));
  EXPECT_TRUE(faulted);
  EXPECT_TRUE(returned);
  // The fixture returns its running call count, 1 on the first call, so any positive value shows
  // that the function ran, whichever tests came before.
  EXPECT_GT(result, 0) << "the normal call ran";
  // The accented letter checks that the UTF-16 module name reaches both the event and the dialog
  // intact as UTF-8. One entry in each also shows that the normal call reported nothing.
  const std::string message = "A low-level exception occurred in: Blur \u00e9.tzx (Effect)";
  EXPECT_EQ(EventTexts(), std::vector<std::string>{message});
  EXPECT_EQ(Dialogs(), std::vector<std::string>{message});
  EXPECT_EQ(gFiltered.load(), 1);
  // The filter is told the guard's own function name, not the "Effect" label given by the caller.
  EXPECT_STREQ(gFilterFunction.load(), "ML::CallPluginGuarded");
}

// The plain form: a function and its context.
TEST_F(HostGuardTest, FunctionAndContextFormPassesTheContextThrough) {
  int calls = 0;
  EXPECT_TRUE(ML::CallPluginGuarded([](void* context) { ++*static_cast<int*>(context); }, &calls, "Render",
                                    u"Host"));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(EventTexts().empty());
  // A null function is a caller's error and throws, instead of giving the false that stands for a
  // fault.
  EXPECT_THROW(ML::CallPluginGuarded(nullptr, nullptr, "Render", u"Host"), kelpcore::config::HostError);
}

TEST_F(HostGuardTest, InnerGuardTakesTheFaultAndTheOuterCallGoesOn) {
  bool innerFaulted = false, outerReturned = false;
  EXPECT_TRUE(OnThreadBlockingEverySignal([&] {
    outerReturned = ML::CallPluginGuarded(
        [&] { innerFaulted = !ML::CallPluginGuarded([] { Plugin().nullPointer(); }, "Inner", u"In.mvr"); },
        "Outer", u"Out.mvr");
  }));
  EXPECT_TRUE(innerFaulted);
  EXPECT_TRUE(outerReturned);
  // The single event names the inner module; the outer call returns normally and adds none.
  EXPECT_EQ(EventTexts(), std::vector<std::string>{"A low-level exception occurred in: In.mvr (Inner)"});
}

TEST_F(HostGuardTest, FaultsOnManyBlockingThreadsAtOnceAreEachCaught) {
  constexpr int kThreads = 4;
  // Must come before the threads start, because it resets the arrival count to 0. The fourth
  // arrival then releases all four threads to fault together.
  Plugin().setRendezvousParties(kThreads);
  std::atomic<int> faulted{0}, masksKept{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      if (OnThreadBlockingEverySignal([&] {
            if (!ML::CallPluginGuarded([] { Plugin().rendezvousThenFault(); }, "Render", u"Twin")) ++faulted;
          }))
        ++masksKept;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(faulted.load(), kThreads);
  EXPECT_EQ(masksKept.load(), kThreads);
  // Four threads give four events although their texts are identical, so equal reports aren't
  // merged.
  EXPECT_EQ(EventTexts().size(), static_cast<size_t>(kThreads));
}

}  // namespace
}  // namespace hostguard
