// Running the plugharbor tool in-process for the tests: its exit status and
// everything it wrote.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "Tool.h"

namespace phtest {

struct ToolOutcome {
  int status;
  std::string out;
  std::string err;
};

inline ToolOutcome RunTool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = plugharbor_tool::RunTool(args, out, err);
  return {status, out.str(), err.str()};
}

// True when `text` holds `part`.
inline bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace phtest
