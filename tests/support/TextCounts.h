// Counting in texts that tests read back (logs, traces).
#pragma once

#include <cstddef>
#include <string>

namespace phtest {

// How often `what` occurs in `text` (occurrences may overlap).
inline size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

}  // namespace phtest
