// Internal view of the crash report's suppression flag.
#pragma once

namespace ML::detail {

// True once a crash report dialog was answered with 2 or 4.
bool CrashReportDialogsSuppressed();
// Shows dialogs again. Only for tests, which need a fresh flag per case; the
// library itself never resets it.
void ResetCrashReportSuppressionForTesting();

}  // namespace ML::detail
