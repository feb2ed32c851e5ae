// Recorders for the host hooks that the crash guard calls, and the base
// fixture of the crash guard tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PlugHarbor/SDKErrors.h"
#include "kelpcore/Exceptions.h"

namespace crashtest {

struct Dialog {
  std::string title;
  std::string message;
};

// Replaces the assertion dialog while it lives: records every dialog and
// answers `answer`.
class DialogRecorder {
 public:
  explicit DialogRecorder(int answer = 1);
  ~DialogRecorder();
  DialogRecorder(const DialogRecorder&) = delete;
  DialogRecorder& operator=(const DialogRecorder&) = delete;
  std::vector<Dialog> Dialogs() const;
};

// Replaces the exception filter while it lives. It answers `answer` for
// every guard except one whose function was named with PassOn, for which it
// answers "go on searching", and records the last question it was asked.
// Async-signal-safe, like a filter must be.
class FilterRecorder {
 public:
  explicit FilterRecorder(kelpcore::utility::exceptions::FilterDisposition answer =
                              kelpcore::utility::exceptions::FilterDisposition::ExecuteHandler);
  ~FilterRecorder();
  FilterRecorder(const FilterRecorder&) = delete;
  FilterRecorder& operator=(const FilterRecorder&) = delete;

  void PassOn(const char* function);
  int Calls() const;
  uint32_t LastCode() const;
  std::string LastFile() const;
  int LastLine() const;
  // Every function asked about, in order, joined by " / ".
  std::string FunctionsAsked() const;
};

// Each test starts with dialogs shown, an empty event buffer, no last error
// text and a dialog recorder that answers 1.
class CrashGuardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  std::vector<ML::SDKErrors::Event> Events() const;
  DialogRecorder mDialogs;
};

// Stops a death test's child from writing a core file.
void DisableCoreDumps();

}  // namespace crashtest
