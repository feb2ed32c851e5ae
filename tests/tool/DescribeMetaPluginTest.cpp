// "plugharbor inspect" on meta-plug-ins: without --run-meta no code of the
// file runs; with it a worker process makes the host's calls, and whatever
// the meta-plug-in does there (fault, crash, hang) the tool reports it and
// goes on.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ModuleFixtures.h"
#include "TestEnvironment.h"
#include "ToolRun.h"

namespace {

using phtest::Holds;
using phtest::RunTool;

std::string Shapes() { return PLUGHARBOR_EXAMPLES_DIR "/Shapes.mvrp"; }
std::string ToolFixture(const std::string& name) { return PLUGHARBOR_TOOL_FIXTURE_DIR "/" + name; }

class DescribeMetaPlugin : public testing::Test {
 protected:
  phtest::ScopedLanguage mLanguage{"en_US"};
  phtest::TempDir mDir;

  // Trap.mvr ends the process that loads it; here named as a meta-plug-in.
  std::string Trap() const {
    const std::filesystem::path path = mDir.Path() / "Trap.mvrp";
    if (!std::filesystem::exists(path)) phtest::CopyFixture("Trap.mvr", path);
    return path.string();
  }
};

TEST_F(DescribeMetaPlugin, WithoutRunMetaSaysWhereItsPlugInsAreAndRunsNothing) {
  const phtest::ToolOutcome run = RunTool({"inspect", Shapes()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "File:\t" + Shapes() +
                         "\nMeta-plug-in:\tits plug-ins and their property lists appear only when its code "
                         "runs, which inspect does not do; --run-meta runs it in a worker process\n"
                         "Entry point:\tMVMetaPlugin, exported\n\n");

  // Loading Trap would end this process.
  const phtest::ToolOutcome trap = RunTool({"inspect", Trap()});
  EXPECT_EQ(trap.status, 0);
  EXPECT_TRUE(Holds(trap.out, "Entry point:\tMVMetaPlugin, not exported\nWarning:\tthe module does not export "
                              "MVMetaPlugin in its dynamic symbol table: the host skips it\n"))
      << trap.out;
  EXPECT_EQ(RunTool({"inspect", "--strict", Trap()}).status, 1);

  const nlohmann::json files = nlohmann::json::parse(RunTool({"inspect", "--json", Shapes()}).out);
  EXPECT_EQ(files[0]["metaPlugin"], true);
  EXPECT_EQ(files[0]["entryPoint"], (nlohmann::json{{"name", "MVMetaPlugin"}, {"exported", true}}));
  EXPECT_EQ(files[0]["run"], nullptr);

  // Only ".mvrp" exactly makes a meta-plug-in: the host loads this one as a
  // module and finds no list.
  const std::filesystem::path upper = mDir.Path() / "Shapes.MVRP";
  std::filesystem::copy_file(Shapes(), upper);
  const phtest::ToolOutcome shouting = RunTool({"inspect", upper.string()});
  EXPECT_EQ(shouting.status, 1);
  EXPECT_EQ(shouting.err, "plugharbor inspect: " + upper.string() +
                              ": has no property list; only the extension \".mvrp\" in lower case makes a "
                              "meta-plug-in, so the host loads this file as an ordinary module\n");
}

TEST_F(DescribeMetaPlugin, RunMetaShowsTheTableAndTheListsItAnswers) {
  const phtest::ToolOutcome run = RunTool({"inspect", "--run-meta", Shapes()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Holds(run.out, "Entry point:\tMVMetaPlugin, exported\nStart-up:\t0 (accepted)\nPlug-ins:\t3\n"
                             "Shut-down:\t0\nWorker:\tfinished\n\n"
                             "Plug-in:\t0, type 1 (0x00000001), private data 0x00000001 0x00000000\n"
                             "Name:\tCircle\nMatchName:\tExample Shapes Circle\nKind:\t1198420596 (Gnrt, other)\n"
                             "Version:\t65536 (0x00010000)\n"))
      << run.out;
  EXPECT_TRUE(Holds(run.out, "Plug-in:\t2, type 2 (0x00000002), private data 0x00000000 0x00000000\nName:\tIris\n"));
  EXPECT_FALSE(Holds(run.out, "Warning"));

  const phtest::ToolOutcome json = RunTool({"inspect", "--run-meta", "--json", Shapes()});
  const nlohmann::json shapes = nlohmann::json::parse(json.out)[0];
  const nlohmann::json& table = shapes["run"];
  EXPECT_EQ(table["worker"]["outcome"], "finished");
  EXPECT_EQ(table["startup"], (nlohmann::json{{"finished", true}, {"result", 0}, {"fault", nullptr}}));
  EXPECT_EQ(table["count"]["value"], 3);
  ASSERT_EQ(table["plugins"].size(), 3u);
  const nlohmann::json& iris = table["plugins"][2];
  EXPECT_EQ(iris["type"], 2);
  EXPECT_EQ(iris["kept"], true);
  EXPECT_EQ(iris["list"]["name"], "Iris");
  EXPECT_EQ(iris["list"]["kind"]["code"], "Trns");
  EXPECT_EQ(shapes["warnings"], nlohmann::json::array());
  EXPECT_FALSE(shapes.contains("error"));
}

// Every fault the host guards costs the plug-in it happened in, and is a
// warning; one in the start-up call, which the host does not guard, fails.
TEST_F(DescribeMetaPlugin, RunMetaReportsEachFaultTheGuardCaught) {
  const std::string faulting = ToolFixture("MetaFaulting.mvrp");
  const phtest::ToolOutcome run = RunTool({"inspect", "--run-meta", faulting});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string report = "reported as \"A low-level exception occurred in: MetaFaulting.mvrp (MetaPlugin)\"";
  EXPECT_TRUE(Holds(run.out, "Plug-in:\t0, type 7 (0x00000007), private data 0x00000000 0x00000000\n"
                             "Name:\t$$$/PlugHarborTest/Unnamed\n"));
  EXPECT_TRUE(Holds(run.out, "Warning:\tthe name \"$$$/PlugHarborTest/Unnamed\" is a text key without a default"));
  EXPECT_TRUE(Holds(run.out, "Plug-in:\t1 (left out by the host)\nWarning:\tits description faulted (access "
                             "violation, 0xC0000005; " + report + "): the host leaves the plug-in out\n\n"))
      << run.out;
  EXPECT_TRUE(Holds(run.out, "Plug-in:\t2, type 7 (0x00000007), private data 0x00000000 0x00000000\nList:\t(none)\n"
                             "Warning:\tthe property-list request faulted (access violation, 0xC0000005; " +
                             report + "): the host keeps no list\n"))
      << run.out;
  EXPECT_EQ(RunTool({"inspect", "--run-meta", "--strict", faulting}).status, 1);

  const nlohmann::json table = nlohmann::json::parse(RunTool({"inspect", "--run-meta", "--json", faulting}).out)[0]["run"];
  EXPECT_EQ(table["plugins"][1]["description"]["fault"]["code"], 0xC0000005u);
  EXPECT_EQ(table["plugins"][1]["kept"], false);
  EXPECT_EQ(table["plugins"][2]["listRequests"][1]["fault"]["text"], "access violation, 0xC0000005");
  EXPECT_EQ(table["plugins"][2]["list"], nullptr);

  const phtest::ToolOutcome german = RunTool({"inspect", "--run-meta", "--language", "de_DE", faulting});
  EXPECT_EQ(german.status, 1);
  EXPECT_EQ(german.err, "plugharbor inspect: " + faulting +
                            ": the meta-plug-in faulted in the start-up call (access violation, 0xC0000005): the "
                            "host makes that call without the guard, so the fault would take the host down\n");
  EXPECT_TRUE(Holds(german.out, "Plug-ins:\tnot made\n"));
}

TEST_F(DescribeMetaPlugin, RunMetaSurvivesAWorkerThatCrashesOrHangs) {
  const struct {
    std::string path;
    std::vector<std::string> options;
    std::string worker;
    std::string failure;
  } cases[] = {
      {Trap(), {}, "crashed while the module was loaded, running its constructors (killed by signal 6 (Aborted))",
       "the worker crashed while the module was loaded, running its constructors (killed by signal 6 (Aborted)): "
       "the host would crash the same way"},
      {ToolFixture("MetaHanging.mvrp"), {"--timeout", "1"}, "timed out during the count call (stopped after 1 s)",
       "the worker was still running during the count call and was stopped after 1 s: the host would hang"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.path);
    std::vector<std::string> args = {"inspect", "--run-meta"};
    args.insert(args.end(), testCase.options.begin(), testCase.options.end());
    args.push_back(testCase.path);
    args.push_back(Shapes());  // still described
    const phtest::ToolOutcome run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "plugharbor inspect: " + testCase.path + ": " + testCase.failure + "\n");
    EXPECT_TRUE(Holds(run.out, "\nWorker:\t" + testCase.worker + "\n")) << run.out;
    EXPECT_TRUE(Holds(run.out, "Name:\tIris\n"));
  }
}

}  // namespace
