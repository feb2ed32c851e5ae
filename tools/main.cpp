// plugharbor: the command-line tool of the PlugHarbor plug-in host library.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "Tool.h"

int main(int argc, char** argv) {
  // The standard streams buffer on their own rather than line by line
  // through C's stdio, so a long listing costs few writes.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = plugharbor_tool::RunTool(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
  std::cout.flush();
  return status;
}
