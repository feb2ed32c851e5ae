// plugharbor: the command-line tool of the PlugHarbor plug-in host library.
#include <iostream>
#include <string>
#include <vector>

#include "PropertyListCommand.h"

namespace {

void PrintHelp(std::ostream& out) {
  out << "Usage: plugharbor COMMAND [ARGUMENTS]\n"
         "\n"
         "Commands:\n"
         "  inspect [OPTIONS] FILE...  print the property list of plug-in module files\n"
         "  help [COMMAND]             show this text, or a command's help\n"
         "\n"
         "Run 'plugharbor COMMAND --help' for a command's options.\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plugharbor_tool;
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) {
    PrintHelp(std::cerr);
    return kExitUsage;
  }
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "inspect") return RunInspect(rest, std::cout, std::cerr);
  if (command == "help" || command == "--help" || command == "-h") {
    if (!rest.empty() && rest[0] == "inspect")
      PrintInspectHelp(std::cout);
    else
      PrintHelp(std::cout);
    return kExitSuccess;
  }
  std::cerr << "plugharbor: unknown command " << command << "\n";
  PrintHelp(std::cerr);
  return kExitUsage;
}
