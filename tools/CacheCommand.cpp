/*
 * Builds the "cache" command with its five sub-commands and carries out the one that was parsed.
 * AddCacheCommands binds the command line to a CacheOptions; after parsing, RunCache applies the
 * host options and hands over to one Run function. Listing, showing and the default export start
 * from CacheLanguageKey, whose path ends in the language, so the host options have to be in place
 * first. A file's key is first read into a CachedFile, which is then formatted as a text line or
 * as JSON. The Run functions return an exit status and write failures to the error stream.
 */
#include "CacheCommand.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "LoadingMarker.h"
#include "PiPLCreate.h"
#include "PlugHarbor/PluginCache.h"
#include "PluginCache.h"
#include "RegistryTree.h"
#include "kelpcore/Text.h"
#include "kelpcore/UTF16OutputStream.h"

namespace plugharbor_tool {
namespace {

using nlohmann::json;
using kelpcore::utility::UTF16to8;
using kelpcore::utility::UTF8to16;

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

// The cache's language key, from the registry base key down, for the prefix.
RegKeyPath CacheLanguageKey(const std::string& prefix) {
  // Starts at the user store's root with no names; the loop adds one name for each level of the
  // path.
  RegKeyPath path{XKT::kRegistryRoot_User, {}};
  const UTF16String text = XKT::GetRegistryBaseKey() + ML::PluginCacheKeyPath(UTF8to16(prefix));
  // Splits at backslashes and skips empty pieces, so a doubled or trailing backslash adds no
  // nameless level: "A\\B" with two backslashes gives A at 0 to 1, nothing at 2, then B.
  size_t begin = 0;
  for (size_t end; (end = text.find(u'\\', begin)) != UTF16String::npos; begin = end + 1)
    if (end > begin) path.names.push_back(text.substr(begin, end - begin));
  // The last piece has no backslash after it, so the loop never adds it; for this path it is the
  // language, which RunExport relies on when it drops the last name.
  if (begin < text.size()) path.names.push_back(text.substr(begin));
  return path;
}

// Keeps a value that cannot be read apart from a stored 0: the registry call returns 0 for
// success, and any other result becomes an empty optional.
std::optional<uint32_t> Number(const XKT::RegistryKey& key, const char16_t* name) {
  uint32_t value = 0;
  if (key.GetUInt32Value(name, value) != 0) return std::nullopt;
  return value;
}

// A file time as "YYYY-MM-DD HH:MM:SS UTC" (whole seconds).
std::string FileTimeText(uint64_t fileTime) {
  // The subtraction below is unsigned, so an earlier time would wrap round to a date far in the
  // future.
  if (fileTime < kUnixEpochAsFileTime) return "before 1970";
  // Ten million intervals of 100 ns make a second, and the division drops the rest:
  // 116444736015000000 leaves 15000000, which is 1 second, shown as 1970-01-01 00:00:01 UTC.
  const std::time_t seconds = static_cast<std::time_t>((fileTime - kUnixEpochAsFileTime) / 10000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // The usual text takes 23 characters and a terminator. Even the largest 64-bit file time only
  // reaches a five-digit year, which still fits.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// One file's sub key in plain values, so that the text and JSON forms are made from the same
// reading. An empty optional means that the value could not be read, which is not the same as a
// stored 0 or an empty text.
struct CachedFile {
  std::string name;
  std::optional<uint64_t> fileTime;
  std::optional<uint32_t> ignore, doNotCache, hasPipl;
  std::optional<std::string> path;  // the file the key was last written for
  bool crashedTheHost = false;  // set to Ignore because it took a host down while it loaded
  std::string reason;           // why it is set to Ignore, as the load that did so kept it
  std::vector<std::pair<std::string, std::string>> modules;  // sub key, "Plugin Factory Guid"
};

// Reads one file's key without failing: whatever is missing stays empty in the result, so a
// half-written key can still be listed.
CachedFile DescribeFileKey(const XKT::RegistryKey& key) {
  CachedFile file;
  file.name = UTF16to8(key.GetName());
  const std::optional<uint32_t> low = Number(key, u"DateLow"), high = Number(key, u"DateHigh");
  // The date is stored as two 32-bit halves and counts only when both are there. The high half is
  // widened before the shift, since shifting a 32-bit value by 32 is undefined; high 1 and low 2
  // give 4294967298.
  if (low && high) file.fileTime = uint64_t{*high} << 32 | *low;
  file.ignore = Number(key, u"Ignore");
  file.doNotCache = Number(key, u"DoNotCache");
  file.hasPipl = Number(key, u"HasPipl");
  // Set only on a successful read, so RunShow can tell a key without a path from one that holds a
  // path.
  if (UTF16String path; key.GetStringValue(ML::kCacheValuePath, path) == 0) file.path = UTF16to8(path);
  file.crashedTheHost = ML::CacheSaysCrashedTheHost(key);
  UTF16String reason;
  if (key.GetStringValue(ML::kCacheValueIgnoreReason, reason) == 0) file.reason = UTF16to8(reason);
  std::vector<XKT::RegistryKey> modules;
  key.EnumerateSubKeys(modules);
  for (const XKT::RegistryKey& module : modules) {
    UTF16String factory;
    // The result is not looked at: a module without this value is still listed, and FileLine
    // prints an empty factory as "(no factory)".
    module.GetStringValue(u"Plugin Factory Guid", factory);
    file.modules.emplace_back(UTF16to8(module.GetName()), UTF16to8(factory));
  }
  return file;
}

// A dash stands for a missing value, so that a stored 0 still shows as 0.
std::string Optional(const std::optional<uint32_t>& value) { return value ? std::to_string(*value) : "-"; }

// The JSON counterpart of Optional: null for a missing value, a number otherwise.
json OptionalJson(const std::optional<uint32_t>& value) { return value ? json(*value) : json(nullptr); }

// One tab-separated line for each file. Name, date and the three flags come first in a fixed
// order; reason, crash note and modules follow only where there are some, so a reader has to go by
// their leading words and not by column number.
std::string FileLine(const CachedFile& file) {
  std::string line = file.name + "\t" + (file.fileTime ? FileTimeText(*file.fileTime) : "no date") +
                     "\tIgnore " + Optional(file.ignore) + "\tDoNotCache " + Optional(file.doNotCache) +
                     "\tHasPipl " + Optional(file.hasPipl);
  // Escaped because a tab or line break in the reason would otherwise split the column or the
  // line.
  if (!file.reason.empty()) line += "\treason " + EscapedText(file.reason);
  if (file.crashedTheHost) line += "\tcrashed the host";
  for (const auto& [module, factory] : file.modules)
    line += "\tmodule " + module + " " + (factory.empty() ? "(no factory)" : factory);
  return line + "\n";
}

// Has the same members for every file, with null for what is missing, so that a script need not
// test whether a member exists.
json FileJson(const CachedFile& file) {
  // Made an array explicitly: a default json value is null, and a file without modules would then
  // give null instead of [].
  json modules = json::array();
  // The nested braces become an object, since nlohmann json reads a list of pairs that each begin
  // with a string as members.
  for (const auto& [module, factory] : file.modules) modules.push_back({{"name", module}, {"factory", factory}});
  return {{"name", file.name},
          {"fileTime", file.fileTime ? json(*file.fileTime) : json(nullptr)},
          {"date", file.fileTime ? json(FileTimeText(*file.fileTime)) : json(nullptr)},
          {"ignore", OptionalJson(file.ignore)},
          {"doNotCache", OptionalJson(file.doNotCache)},
          {"hasPipl", OptionalJson(file.hasPipl)},
          {"path", file.path ? json(*file.path) : json(nullptr)},
          {"crashedTheHost", file.crashedTheHost},
          {"reason", file.reason.empty() ? json(nullptr) : json(file.reason)},
          {"modules", std::move(modules)}};
}

// Names the full key that was looked for, so that a wrong prefix or language shows in the message.
int NoCache(std::ostream& err, const CLI::App& command, const RegKeyPath& path) {
  return CommandFailed(err, command, "no plug-in cache at " + FormatRegKeyPath(path));
}

// Prints the cache of one prefix and one language. A cache without files still succeeds, with just
// the heading line or an empty "files" array; only a missing language key is a failure.
int RunList(const CLI::App& command, const CacheOptions& options, std::ostream& out, std::ostream& err) {
  const RegKeyPath path = CacheLanguageKey(options.prefix);
  XKT::RegistryKey languageKey;
  if (OpenRegKey(path, languageKey) != 0) return NoCache(err, command, path);
  const std::optional<uint32_t> version = Number(languageKey, u"Version");
  std::vector<XKT::RegistryKey> fileKeys;
  languageKey.EnumerateSubKeys(fileKeys);

  if (options.json) {
    json files = json::array();
    for (const XKT::RegistryKey& key : fileKeys) files.push_back(FileJson(DescribeFileKey(key)));
    const json document = {
        {"cache", FormatRegKeyPath(path)}, {"version", OptionalJson(version)}, {"files", std::move(files)}};
    PrintJson(out, document);
    return kExitSuccess;
  }
  std::string text = "Cache:\t" + FormatRegKeyPath(path) + "\tVersion " + Optional(version) + "\n";
  for (const XKT::RegistryKey& key : fileKeys) text += FileLine(DescribeFileKey(key));
  out << text;
  return kExitSuccess;
}

// Names each key or value left out of the text on `err`; kExitFailed when
// there was one.
int ReportSkipped(std::ostream& err, const CLI::App& command, const FormattedRegText& text) {
  // Used here for the line it writes; its return value is dropped, and the status is settled once
  // below.
  for (const std::string& skipped : text.skipped) CommandFailed(err, command, skipped);
  return text.skipped.empty() ? kExitSuccess : kExitFailed;
}

// Shows one file's key twice over: as the values the tool understands, through DescribeFileKey and
// the property list, and as the plain registry text of the whole key.
int RunShow(const CLI::App& command, const CacheOptions& options, std::ostream& out, std::ostream& err) {
  RegKeyPath path = CacheLanguageKey(options.prefix);
  // Added as one name and not split at backslashes as CacheLanguageKey does with its path.
  path.names.push_back(UTF8to16(options.fileName));
  XKT::RegistryKey fileKey;
  if (OpenRegKey(path, fileKey) != 0)
    return CommandFailed(err, command, options.fileName + ": not in the plug-in cache (" + FormatRegKeyPath(path) + ")");

  std::vector<RegKey> keys;
  ReadRegKeyTree(path, keys);
  const FormattedRegText text = FormatRegText(keys, RegTextForm::kDisplay);
  const CachedFile file = DescribeFileKey(fileKey);
  std::string shown = FileLine(file);
  shown += "Path\t" + (file.path ? *file.path : "- (loaded from disk at the next start)") + "\n";
  XKT::InterfaceRef<ML::PiPL> pipl = ML::CreateEmptyPiPL();
  // Two conditions: the list must be readable from the key and must also hold something; otherwise
  // the text says there is none.
  if (pipl->ReadFromRegistry(fileKey) == 0 && !pipl->IsEmpty()) {
    kelpcore::UTF16StringOutputStream dump;
    pipl->DumpInfo(dump);
    shown += "\nProperty list in the cache:\n" + UTF16to8(dump.Text());
  } else {
    shown += "\nNo property list in the cache.\n\n";
  }
  // The registry text comes last, after the blank line that sets it off; names of keys that could
  // not be formatted go to the error stream.
  out << shown << text.bytes;
  return ReportSkipped(err, command, text);
}

// Picks the key, reads its whole tree, formats it and only then opens the output. A bad or missing
// key therefore leaves an existing output file as it was.
int RunExport(const CLI::App& command, const CacheOptions& options, std::ostream& out, std::ostream& err) {
  RegKeyPath path;
  if (options.keyPath.empty()) {
    path = CacheLanguageKey(options.prefix);
    // With the default prefix this turns plugharbor-scan.PluginCache.32 and its language into
    // plugharbor-scan.PluginCache.32 alone.
    path.names.pop_back();  // the whole cache, every language
  } else if (std::optional<RegKeyPath> given = ParseRegKeyPath(options.keyPath)) {
    path = std::move(*given);
  } else {
    return UsageError(err, command,
                      "a key must begin with HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE: " + options.keyPath);
  }
  std::vector<RegKey> keys;
  const int32_t rc = ReadRegKeyTree(path, keys);
  // Tested before the general check so that a missing key gets its own message instead of "cannot
  // read".
  if (rc == XKT::kRegistry_KeyNotFound) return CommandFailed(err, command, "no such key " + FormatRegKeyPath(path));
  if (rc < 0) return CommandFailed(err, command, "cannot read " + FormatRegKeyPath(path));
  const FormattedRegText text =
      FormatRegText(keys, options.utf8 ? RegTextForm::kUtf8File : RegTextForm::kUtf16File);
  if (options.outputFile.empty()) {
    out << text.bytes;
    return ReportSkipped(err, command, text);
  }
  // Binary mode, since the bytes already hold their byte order mark, encoding and CRLF line ends
  // and must not be translated.
  std::ofstream file(options.outputFile, std::ios::binary | std::ios::trunc);
  file << text.bytes;
  // Closed before the test because buffered bytes are written out here; a full disk may show only
  // now. A failed open also leaves the stream in a failed state, so the one test covers both.
  file.close();
  if (!file) return CommandFailed(err, command, options.outputFile + ": cannot be written");
  // The file stays in place even when keys were left out of it; the status 1 tells that it is
  // incomplete.
  return ReportSkipped(err, command, text);
}

// Works in two stages: the whole text is parsed before the registry is touched, so a syntax error
// in the last line still means that no key was written.
int RunImport(const CLI::App& command, const CacheOptions& options, std::ostream& err) {
  std::ifstream file(options.inputFile, std::ios::binary);
  if (!file) return CommandFailed(err, command, options.inputFile + ": cannot be read");
  // Read as raw bytes, because the encoding is worked out from them while parsing. The extra
  // parentheses keep the line from being taken as a function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string error;
  std::optional<std::vector<RegKey>> keys = ParseRegText(bytes, error);
  if (!keys) return CommandFailed(err, command, options.inputFile + ": " + error + "; nothing was imported");
  bool wroteAny = false;
  // There is no rollback here: wroteAny decides whether the message may promise that nothing was
  // imported.
  if (!ApplyRegKeys(*keys, error, wroteAny))
    return CommandFailed(err, command,
                         options.inputFile + ": " + error +
                             (wroteAny ? "; the import stopped there, and the keys before it may have been written"
                                       : "; nothing was imported"));
  return kExitSuccess;
}

// Silent on success. Only the registry access exception becomes a message and status 1; another
// exception would pass through to the caller.
int RunClear(const CLI::App& command, const CacheOptions& options, std::ostream& err) {
  // The prefix's loading log stays as it is: it tells what the last scan
  // did, and clearing the cache is no new start of a host.
  try {
    ML::ClearPluginCache(UTF8to16(options.prefix));
  } catch (const ML::LoadPluginsRegistryAccessException& e) {
    return CommandFailed(err, command, e.what());
  }
  return kExitSuccess;
}

}  // namespace

// The parser keeps references to the members of options and fills them while parsing, so options
// must outlive it. What is not given keeps the default from CacheOptions.
CacheCommands AddCacheCommands(CLI::App& tool, CacheOptions& options) {
  CacheCommands commands{};
  commands.cache = tool.add_subcommand("cache", "Look into, export, import or clear the plug-in cache");
  // Exactly one sub-command is needed; "cache" alone is a parse error.
  commands.cache->require_subcommand(1);
  // Declared on "cache" itself, as one prefix serves the sub-commands that work on the cache.
  commands.cache->add_option("--prefix", options.prefix,
                             "name prefix of the cache (and of its loading log); \"\" for a host started "
                             "without one (default: the tool's own, " +
                                 std::string(kToolNamePrefix) + ")")
      ->type_name("NAME");
  commands.cache->footer(
      "The cache lies in the user store below the registry base key, in\n"
      "PREFIX \"PluginCache.32\\\" LANGUAGE (the headless host leaves out the prefix).\n"
      "Exit status: 0, 1 when what is asked for does not exist or cannot be read or written, or\n"
      "a key had to be left out of an export; 2 for a usage error.");

  commands.list = commands.cache->add_subcommand("list", "The cached files: date, flags and module sub keys");
  commands.list->add_flag("--json", options.json, "print one JSON document");
  commands.show = commands.cache->add_subcommand("show", "Everything the cache holds for one file");
  commands.show->add_option("FILE-NAME", options.fileName, "the file's name, e.g. Blur.tzx")->required();
  commands.exportKey =
      commands.cache->add_subcommand("export", "Write a registry key and everything below it as .reg text");
  // Not required: left out, keyPath stays empty, which RunExport takes as the whole cache.
  commands.exportKey
      ->add_option("KEY", options.keyPath,
                   "the key, e.g. 'HKEY_LOCAL_MACHINE\\Software\\VST' (default: the whole cache)")
      ->type_name("KEY");
  commands.exportKey->add_option("-o,--output", options.outputFile, "write to this file (default: standard output)")
      ->type_name("FILE");
  commands.exportKey->add_flag("--utf8", options.utf8,
                               "write UTF-8 with a byte order mark instead of UTF-16LE with one");
  commands.exportKey->footer(
      "Writes \"Windows Registry Editor Version 5.00\" text as a registry editor writes it: UTF-16LE\n"
      "with a byte order mark and CRLF line ends (with --utf8: UTF-8 with a byte order mark, CRLF).\n"
      "A key whose name holds \"\\\" or a line break cannot be written to .reg text (an editor\n"
      "would read two keys, or a broken line): it is left out with everything below it and named\n"
      "on standard error, the rest is written, and the exit status is 1.");
  commands.importFile =
      commands.cache->add_subcommand("import", "Write the keys and values of a .reg file into the registry");
  commands.importFile
      ->add_option("FILE", options.inputFile,
                   "a .reg file: UTF-16LE with a byte order mark, UTF-8, or REGEDIT4 text in the code page")
      ->required();
  commands.importFile->footer(
      "Any key of either store may be imported, for example the VST folder:\n"
      "  Windows Registry Editor Version 5.00\n"
      "  [HKEY_LOCAL_MACHINE\\Software\\VST]\n"
      "  \"VSTPluginsPath\"=\"/usr/lib/vst\"\n"
      "A REGEDIT4 text without a byte order mark is read in the code page (--codepage).\n"
      "Expandable text hex(2), multi-strings hex(7) and hex(0) have no type in this registry and\n"
      "are refused with their line. A file with an error is not imported at all, and neither is a\n"
      "file that touches a store this process cannot write: every store is checked first.");
  commands.clear = commands.cache->add_subcommand(
      "clear", "Delete the whole cache and start it anew, as the host does when it finds an old one");
  commands.clear->footer("The prefix's loading log is left as it is.");
  // The five share one HostOptions, which cannot clash because only one of them is parsed in a
  // run.
  for (CLI::App* sub : {commands.list, commands.show, commands.exportKey, commands.importFile, commands.clear})
    AddHostOptions(*sub, options.host);
  return commands;
}

// Expects a finished parse. The host options go in just before the chosen command runs, and a bad
// one ends it with a usage error before the registry is read or changed.
int RunCache(const CacheCommands& commands, const CacheOptions& options, std::ostream& out,
             std::ostream& err) {
  for (CLI::App* sub : {commands.list, commands.show, commands.exportKey, commands.importFile, commands.clear}) {
    if (!sub->parsed()) continue;
    if (std::string problem = ApplyHostOptions(options.host); !problem.empty())
      return UsageError(err, *sub, problem);
    if (sub == commands.list) return RunList(*sub, options, out, err);
    if (sub == commands.show) return RunShow(*sub, options, out, err);
    if (sub == commands.exportKey) return RunExport(*sub, options, out, err);
    if (sub == commands.importFile) return RunImport(*sub, options, err);
    // The four others have returned by now, so this is "clear"; a sixth sub-command needs its own
    // test above this line, or it would delete the cache.
    return RunClear(*sub, options, err);
  }
  // Reached only when none of the five was parsed, which require_subcommand normally stops during
  // parsing.
  return UsageError(err, *commands.cache, "no cache command given");
}

}  // namespace plugharbor_tool
