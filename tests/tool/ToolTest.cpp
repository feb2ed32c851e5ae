// The tool's dispatch: the version, help for the tool and for each command,
// and usage errors, each one line on standard error with exit status 2.
#include <gtest/gtest.h>

#include "ModuleFixtures.h"
#include "TestEnvironment.h"
#include "ToolRun.h"

namespace {

using phtest::Holds;
using phtest::RunTool;

TEST(Tool, TellsItsVersionAndHelpForEveryCommand) {
  const phtest::ToolOutcome version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "plugharbor " PLUGHARBOR_VERSION_TEXT "\n");

  const phtest::ToolOutcome help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Holds(help.out, "Usage: plugharbor [OPTIONS] SUBCOMMAND")) << help.out;
  // The line break and spaces around the name match the command's own entry in the list; the bare
  // word could also turn up in a description.
  for (const std::string command : {"list", "inspect", "scan", "cache"}) EXPECT_TRUE(Holds(help.out, "\n  " + command + " "));
  const std::vector<std::string> commands[] = {{"list"},          {"inspect"},         {"scan"},  {"cache"},
                                               {"cache", "list"}, {"cache", "show"},   {"cache", "export"},
                                               {"cache", "import"}, {"cache", "clear"}};
  // Each command is taken by copy, because --help is appended to it.
  for (std::vector<std::string> command : commands) {
    const std::string name = command.size() == 1 ? command[0] : command[0] + " " + command[1];
    SCOPED_TRACE(name);
    // Help must win over missing arguments: inspect needs a FILE, yet with --help alone it has to
    // end with status 0 and an empty error stream.
    command.push_back("--help");
    const phtest::ToolOutcome commandHelp = RunTool(command);
    EXPECT_EQ(commandHelp.status, 0);
    EXPECT_EQ(commandHelp.err, "");
    EXPECT_TRUE(Holds(commandHelp.out, "Usage: plugharbor " + name + " [OPTIONS]")) << commandHelp.out;
  }
}

TEST(Tool, UsageErrorsAreOneLineAndExitTwo) {
  // These tests do not use ToolSandbox, so the language is fixed here.
  phtest::ScopedLanguage language("en_US");
  // The file exists, so in the cases that pass it the error can come only from the option beside
  // it.
  const std::string blur = phtest::ModuleFixture("Blur.tzx").string();
  // The start of each line shows how far parsing got: "plugharbor:" as long as no command was
  // recognized, "plugharbor inspect:" afterwards, with the help hint naming the same command. The
  // locale de/../DE must be turned down as unknown and not be followed as a path.
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{}, "plugharbor: A subcommand is required (see 'plugharbor --help')"},
      {{"frob"}, "plugharbor: unknown command frob (see 'plugharbor --help')"},
      {{"--frob"}, "plugharbor: unknown option --frob (see 'plugharbor --help')"},
      {{"inspect"}, "plugharbor inspect: FILE is required (see 'plugharbor inspect --help')"},
      {{"inspect", "--verbose", blur},
       "plugharbor inspect: The following argument was not expected: --verbose (see 'plugharbor inspect --help')"},
      {{"inspect", blur, "--language"},
       "plugharbor inspect: --language: 1 required LOCALE missing (see 'plugharbor inspect --help')"},
      {{"inspect", "--language", "xx_YY", blur},
       "plugharbor inspect: unknown language xx_YY (see 'plugharbor inspect --help')"},
      {{"inspect", "--language", "de/../DE", blur},
       "plugharbor inspect: unknown language de/../DE (see 'plugharbor inspect --help')"},
      {{"inspect", "--codepage", "no-such-code-page", blur},
       "plugharbor inspect: unknown code page no-such-code-page (see 'plugharbor inspect --help')"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.line);
    const phtest::ToolOutcome run = RunTool(testCase.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The comparison covers the whole error stream, so a second line, such as a usage text, would
    // fail the test.
    EXPECT_EQ(run.err, testCase.line + "\n");
  }
  // Known languages in any of their spellings are no error.
  const std::string trap = phtest::ModuleFixture("Trap.mvr").string();
  // The spellings differ on purpose: underscore or hyphen between language and country, and one
  // with a code page suffix.
  for (const std::string locale : {"en_GB", "de_AT.UTF-8", "fr-CA", "ja_JP"})
    EXPECT_EQ(RunTool({"inspect", "--language", locale, trap}).status, 0) << locale;
}

}  // namespace
