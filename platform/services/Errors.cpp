/*
 * Throws errors that carry a localized message with its key and values, and routes contract
 * violations to a replaceable hook. The hook starts as a report to standard error, and its result
 * goes back to the caller. DebugBreak traps only when /proc names a tracer.
 */
#include "kelpcore/Errors.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

#include "kelpcore/Localizer.h"
#include "kelpcore/Text.h"

namespace kelpcore::config {

// The base is built before the members, so message is still whole for the UTF-8 copy when mMessage
// later takes it by move.
HostError::HostError(int level, UTF16String key, UTF16String message, std::vector<UTF16String> values)
    : XKT::Exception(utility::UTF16to8(message)),
      mLevel(level),
      mKey(std::move(key)),
      mMessage(std::move(message)),
      mValues(std::move(values)) {}

void ThrowError(int level, std::u16string_view messageKey, std::vector<UTF16String> values) {
  UTF16String message = Localizer::Get().Localize(messageKey);
  throw HostError(level, UTF16String(messageKey), std::move(message), std::move(values));
}

}  // namespace kelpcore::config

namespace kelpcore::debug {
namespace {

const char* OrPlaceholder(const char* text) { return text ? text : "?"; }

bool ReportContractToStandardError(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "Contract violation: %s (%s:%d)\n", OrPlaceholder(condition),
               OrPlaceholder(file), line);
  return false;
}

std::atomic<ContractDialogHook> gContractDialogHook{&ReportContractToStandardError};

// The "TracerPid:" field of /proc/self/status; 0 when there is no tracer
// or the file cannot be read.
long TracerPid() {
  std::ifstream status("/proc/self/status");
  std::string line;
  constexpr std::string_view kField = "TracerPid:";
  while (std::getline(status, line)) {
    // rfind from position 0 matches only at the start of the line.
    if (line.rfind(kField, 0) != 0) continue;
    try {
      // stol skips the blanks after the colon: "TracerPid:  412" gives 412.
      return std::stol(line.substr(kField.size()));
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

}  // namespace

void SetContractDialogHook(ContractDialogHook hook) {
  // Null restores the default report, so the loaded hook can be called unchecked.
  gContractDialogHook.store(hook ? hook : &ReportContractToStandardError);
}

bool BreakAfterContractDialog(const char* condition, const char* file, int line) {
  return gContractDialogHook.load()(condition, file, line);
}

bool IsDebuggerAttached() { return TracerPid() != 0; }

void DebugBreak() {
  // Untraced, SIGTRAP would by default end the process.
  if (IsDebuggerAttached()) raise(SIGTRAP);
}

}  // namespace kelpcore::debug
