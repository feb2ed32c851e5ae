/*
 * Turns the command-line arguments of one command into host settings and a list of files, then
 * inspects the files one after the other. RunInspect drives it: ParseOptions reads the arguments
 * into an InspectOptions without touching the host, ApplySettings hands the chosen values to the
 * host, and InspectFile does the reading and printing. The settings are process-wide, so they have
 * to be in place before the first file is read. Problems with the arguments end the run before
 * that point, while a file that fails just changes the exit status.
 */
#include "PropertyListCommand.h"

#include <optional>

#include "FileReport.h"
#include "Host/Settings.h"
#include "XKT/StringUtils.h"

namespace plugharbor_tool {
namespace {

struct InspectOptions {
  // Empty means the option was not given, so the host's own default stays; an empty text that was
  // given is still applied.
  std::optional<std::string> language;
  std::optional<std::string> codePage;
  bool help = false;
  std::vector<std::string> files;
};

// Reads "--name VALUE" or "--name=VALUE" at args[index]; advances index past
// what it used. nullopt (with a message) when the value is missing.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, size_t& index,
                                       const std::string& name, std::ostream& err) {
  const std::string& arg = args[index];
  // "--language=de_DE" has "=" right after the name, so the text from position 11 on, "de_DE", is
  // the value. "--language=" yields an empty value, not a missing one.
  if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0)
    return arg.substr(name.size() + 1);
  // The next argument is taken as it stands, even when it starts with "-". Moving index here keeps
  // the caller's loop from reading it again as a file or option.
  if (index + 1 < args.size()) return args[++index];
  err << "plugharbor inspect: " << name << " needs a value\n";
  return std::nullopt;
}

bool StartsOption(const std::string& arg, const std::string& name) {
  // Asking for the "=" keeps a longer name such as "--languages" from matching; it ends up as an
  // unknown option.
  return arg == name || arg.rfind(name + "=", 0) == 0;
}

std::optional<InspectOptions> ParseOptions(const std::vector<std::string>& args, std::ostream& err) {
  InspectOptions options;
  bool onlyFiles = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as file names, and so does whatever follows "--".
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      options.files.push_back(arg);
    } else if (arg == "--") {
      onlyFiles = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (StartsOption(arg, "--language")) {
      // The condition tests whether a value came back, not whether it is empty. A repeated option
      // replaces the earlier value.
      if (!(options.language = OptionValue(args, i, "--language", err))) return std::nullopt;
    } else if (StartsOption(arg, "--codepage")) {
      if (!(options.codePage = OptionValue(args, i, "--codepage", err))) return std::nullopt;
    } else {
      err << "plugharbor inspect: unknown option " << arg << "\n";
      return std::nullopt;
    }
  }
  return options;
}

// Applies the options to the host settings; false (with a message) for a
// code page that the host does not know.
bool ApplySettings(const InspectOptions& options, std::ostream& err) {
  if (options.language) Host::SetSetting(Host::Setting::Language, *options.language);
  if (options.codePage) {
    Host::SetSetting(Host::Setting::CodePage, *options.codePage);
    // The setting is checked by reading it back: a name the host did not take over as given
    // differs here. The language has no such check.
    if (XKT::StringUtils::SystemCodePage() != *options.codePage) {
      err << "plugharbor inspect: unknown code page " << *options.codePage << "\n";
      return false;
    }
  }
  return true;
}

}  // namespace

void PrintInspectHelp(std::ostream& out) {
  out << "Usage: plugharbor inspect [OPTIONS] FILE...\n"
         "\n"
         "Prints the property list (PiPL) of each plug-in module FILE as the library reads it,\n"
         "from the file's resources, without loading the module or running any of its code.\n"
         "For an effect module (.tzx) the list comes from its translated resource file for the\n"
         "user-interface language (FILE.german, .french, .italian, .japanese) when that exists.\n"
         "\n"
         "Options:\n"
         "  --language LOCALE  user-interface language, e.g. de_DE (default: $PLUGHARBOR_LANGUAGE,\n"
         "                     else the process locale)\n"
         "  --codepage NAME    code page of the plug-ins' narrow texts, e.g. windows-1252\n"
         "                     (default: $PLUGHARBOR_CODEPAGE, else the locale's code set)\n"
         "  -h, --help         show this text\n"
         "  --                 every later argument is a file\n"
         "\n"
         "Exit status: 0 when every file had a property list, 1 when any file did not (the\n"
         "others are still inspected), 2 for a usage error.\n";
}

int RunInspect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<InspectOptions> options = ParseOptions(args, err);
  if (!options) {
    err << "Try 'plugharbor inspect --help'.\n";
    return kExitUsage;
  }
  // Help is looked at after the whole line was parsed, so an unknown option beside --help is still
  // a usage error, but before the file check, so --help needs no file.
  if (options->help) {
    PrintInspectHelp(out);
    return kExitSuccess;
  }
  if (options->files.empty()) {
    err << "plugharbor inspect: no files given\nTry 'plugharbor inspect --help'.\n";
    return kExitUsage;
  }
  if (!ApplySettings(*options, err)) return kExitUsage;

  // One failed file sets the status for good; later successes do not reset it.
  int status = kExitSuccess;
  for (const std::string& file : options->files)
    if (!InspectFile(file, out, err)) status = kExitFileFailed;
  return status;
}

}  // namespace plugharbor_tool
