/*
 * Reports a failed check to the host's contract dialog first and then throws in either case, so
 * callers can rely on it not returning.
 */
#include "Contract.h"

#include "kelpcore/Errors.h"

namespace ML {

void FailInputContract(const char* condition, const char* file, int line) {
  if (kelpcore::debug::BreakAfterContractDialog(condition, file, line) &&
      kelpcore::debug::IsDebuggerAttached()) {
    kelpcore::debug::DebugBreak();
  }
  kelpcore::config::ThrowError(
      0, u"$$$/kelpcore/utility/Error/Contract/InputContractViolation="
         u"An input contract violation has occurred!");
}

}  // namespace ML
