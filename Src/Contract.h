// Input contracts: a violated precondition is reported to the host's contract
// dialog (breaking into an attached debugger when the dialog asks for it) and
// then thrown as the host's input-contract error.
#pragma once

namespace ML {

// `condition` is the failed condition's text, `file` and `line` name the
// check's place as the host's report shows it. Throws
// kelpcore::config::HostError (error level 0).
[[noreturn]] void FailInputContract(const char* condition, const char* file, int line);

// Checks `condition`; on failure reports its text with the given place.
#define ML_INPUT_CONTRACT(condition, file, line) \
  do {                                           \
    if (!(condition)) ::ML::FailInputContract(#condition, file, line); \
  } while (false)

}  // namespace ML
