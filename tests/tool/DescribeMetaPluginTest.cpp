// "plugharbor inspect" on meta-plug-ins: without --run-meta no code of the
// file runs; with it a worker process makes the host's calls, and whatever
// the meta-plug-in does there (fault, crash, hang) the tool reports it and
// goes on.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "MetaPluginTable.h"
#include "ModuleFixtures.h"
#include "TestEnvironment.h"
#include "ToolRun.h"

namespace {

using phtest::Holds;
using phtest::RunTool;

// The directory macros stand directly before a string literal here and in the helpers below, so
// each must expand to a string literal itself: the compiler joins the two before any + is applied.
std::string Shapes() { return PLUGHARBOR_EXAMPLES_DIR "/Shapes.mvrp"; }
std::string ToolFixture(const std::string& name) { return PLUGHARBOR_TOOL_FIXTURE_DIR "/" + name; }
// The hostile meta-plug-ins of the library's tests (tests/metaplugins/fixtures).
std::string MetaFixture(const std::string& name) { return PLUGHARBOR_META_FIXTURE_DIR "/" + name; }

// googletest builds a new fixture object for each test, so every test has its own language scope
// and its own directory. The language matters to the results: MetaFaulting.mvrp gets through its
// start-up call in the runs without --language, but faults in it under de_DE.
class DescribeMetaPlugin : public testing::Test {
 protected:
  phtest::ScopedLanguage mLanguage{"en_US"};
  // Takes the copies that need another name, Trap.mvrp and Shapes.MVRP. As each test has its own
  // directory, neither copy can meet one left by another test.
  phtest::TempDir mDir;

  // Trap.mvr ends the process that loads it; here named as a meta-plug-in.
  std::string Trap() const {
    // The new extension is the point of the copy: ".mvrp" is what makes the tool treat the file as
    // a meta-plug-in.
    const std::filesystem::path path = mDir.Path() / "Trap.mvrp";
    // A test may call Trap() more than once; the first call makes the copy and later ones only
    // return its path.
    if (!std::filesystem::exists(path)) phtest::CopyFixture("Trap.mvr", path);
    return path.string();
  }
};

TEST_F(DescribeMetaPlugin, WithoutRunMetaSaysWhereItsPlugInsAreAndRunsNothing) {
  const phtest::ToolOutcome run = RunTool({"inspect", Shapes()});
  EXPECT_EQ(run.status, 0) << run.err;
  // Compares the whole output, not a part of it, so a start-up or worker line would fail the test.
  // The empty line at the end closes the report of one file.
  EXPECT_EQ(run.out, "File:\t" + Shapes() +
                         "\nMeta-plug-in:\tits plug-ins and their property lists appear only when its code "
                         "runs, which inspect does not do; --run-meta runs it in a worker process\n"
                         "Entry point:\tMVMetaPlugin, exported\n\n");

  // Loading Trap would end this process.
  const phtest::ToolOutcome trap = RunTool({"inspect", Trap()});
  // A missing export is only a warning, which leaves the status at 0; the same file under --strict
  // gives 1 below.
  EXPECT_EQ(trap.status, 0);
  EXPECT_TRUE(Holds(trap.out, "Entry point:\tMVMetaPlugin, not exported\nWarning:\tthe module does not export "
                              "MVMetaPlugin in its dynamic symbol table: the host skips it\n"))
      << trap.out;
  EXPECT_EQ(RunTool({"inspect", "--strict", Trap()}).status, 1);

  // The JSON output is an array with one object per file named on the command line, hence the
  // index 0 throughout these tests.
  const nlohmann::json files = nlohmann::json::parse(RunTool({"inspect", "--json", Shapes()}).out);
  EXPECT_EQ(files[0]["metaPlugin"], true);
  // Equality on the whole object: an added or missing key fails it as much as a wrong value. The
  // nested braces make an object because each inner pair starts with a string.
  EXPECT_EQ(files[0]["entryPoint"], (nlohmann::json{{"name", "MVMetaPlugin"}, {"exported", true}}));
  EXPECT_EQ(files[0]["run"], nullptr);

  // Only ".mvrp" exactly makes a meta-plug-in: the host loads this one as a
  // module and finds no list.
  const std::filesystem::path upper = mDir.Path() / "Shapes.MVRP";
  // The bytes are those of Shapes.mvrp, so only the case of the extension can account for the
  // different result.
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
  // One unbroken piece of the report, which fixes the order of the calls and that the worker's
  // lines come before the plug-ins. The kind is the four characters read as one big-endian number:
  // 'G' 'n' 'r' 't' is 0x476E7274, or 1198420596.
  EXPECT_TRUE(Holds(run.out, "Entry point:\tMVMetaPlugin, exported\nStart-up:\t0 (accepted)\nPlug-ins:\t3\n"
                             "Shut-down:\t0\nWorker:\tfinished\n\n"
                             "Plug-in:\t0, type 1 (0x00000001), private data 0x00000001 0x00000000\n"
                             "Name:\tCircle\nMatchName:\tExample Shapes Circle\nKind:\t1198420596 (Gnrt, other)\n"
                             "Version:\t65536 (0x00010000)\n"))
      << run.out;
  EXPECT_TRUE(Holds(run.out, "Plug-in:\t2, type 2 (0x00000002), private data 0x00000000 0x00000000\nName:\tIris\n"));
  EXPECT_FALSE(Holds(run.out, "Warning"));

  const phtest::ToolOutcome json = RunTool({"inspect", "--run-meta", "--json", Shapes()});
  // Copies the element out, since the parsed array is a temporary that ends with this statement.
  // The reference to "run" below points into this copy and stays valid.
  const nlohmann::json shapes = nlohmann::json::parse(json.out)[0];
  const nlohmann::json& table = shapes["run"];
  EXPECT_EQ(table["worker"]["outcome"], "finished");
  EXPECT_EQ(table["startup"], (nlohmann::json{{"finished", true}, {"result", 0}, {"fault", nullptr}}));
  EXPECT_EQ(table["count"]["value"], 3);
  // ASSERT rather than EXPECT, because the next line indexes the array and must not run past its
  // end.
  ASSERT_EQ(table["plugins"].size(), 3u);
  const nlohmann::json& iris = table["plugins"][2];
  EXPECT_EQ(iris["type"], 2);
  EXPECT_EQ(iris["kept"], true);
  EXPECT_EQ(iris["list"]["name"], "Iris");
  EXPECT_EQ(iris["list"]["kind"]["code"], "Trns");
  EXPECT_EQ(shapes["warnings"], nlohmann::json::array());
  // Asked with contains(), because operator[] on a const json object requires the key to be there.
  EXPECT_FALSE(shapes.contains("error"));
}

// Every fault the host guards costs the plug-in it happened in, and is a
// warning; one in the start-up call, which the host guards as well, costs
// the module: the host reports it and goes on without it.
TEST_F(DescribeMetaPlugin, RunMetaReportsEachFaultTheGuardCaught) {
  // The fixture behaves differently at each index: 0 is described but has a text key for a name, 1
  // faults while it is described, and 2 is described but faults when its list is asked for.
  const std::string faulting = ToolFixture("MetaFaulting.mvrp");
  const phtest::ToolOutcome run = RunTool({"inspect", "--run-meta", faulting});
  EXPECT_EQ(run.status, 0) << run.err;
  // The host's wording for a fault names the module's file. The same text is expected for the
  // description, the list request and the start-up call.
  const std::string report = "reported as \"A low-level exception occurred in: MetaFaulting.mvrp (MetaPlugin)\"";
  EXPECT_TRUE(Holds(run.out, "Plug-in:\t0, type 7 (0x00000007), private data 0x00000000 0x00000000\n"
                             "Name:\t$$$/PlugHarborTest/Unnamed\n"));
  EXPECT_TRUE(Holds(run.out, "Warning:\tthe name \"$$$/PlugHarborTest/Unnamed\" is a text key without a default"));
  EXPECT_TRUE(Holds(run.out, "Plug-in:\t1 (left out by the host)\nWarning:\tits description faulted (access "
                             "violation, 0xC0000005; " + report + "): the host leaves the plug-in out\n\n"))
      << run.out;
  // A fault in the list request costs less than one in the description: plug-in 2 keeps its type
  // and private data and only lacks a list, whereas plug-in 1 is left out altogether.
  EXPECT_TRUE(Holds(run.out, "Plug-in:\t2, type 7 (0x00000007), private data 0x00000000 0x00000000\nList:\t(none)\n"
                             "Warning:\tthe property-list request faulted (access violation, 0xC0000005; " +
                             report + "): the host keeps no list\n"))
      << run.out;
  EXPECT_EQ(RunTool({"inspect", "--run-meta", "--strict", faulting}).status, 1);

  const nlohmann::json table = nlohmann::json::parse(RunTool({"inspect", "--run-meta", "--json", faulting}).out)[0]["run"];
  EXPECT_EQ(table["plugins"][1]["description"]["fault"]["code"], 0xC0000005u);
  EXPECT_EQ(table["plugins"][1]["kept"], false);
  // Entry 1 is the second request for this plug-in's list.
  EXPECT_EQ(table["plugins"][2]["listRequests"][1]["fault"]["text"], "access violation, 0xC0000005");
  EXPECT_EQ(table["plugins"][2]["list"], nullptr);

  // With de_DE the same file faults in its start-up call, before the count is asked for. The
  // status is still 0 and the worker still finishes, because the guard caught the fault.
  const phtest::ToolOutcome german = RunTool({"inspect", "--run-meta", "--language", "de_DE", faulting});
  EXPECT_EQ(german.status, 0) << german.err;
  EXPECT_EQ(german.err, "");
  EXPECT_TRUE(Holds(german.out, "Start-up:\tfaulted (access violation, 0xC0000005; " + report +
                                    ")\nPlug-ins:\tnot made\nShut-down:\tnot made\nWorker:\tfinished\n"
                                    "Warning:\tthe start-up call faulted (access violation, 0xC0000005; " +
                                    report + "): the host reports the fault and unloads the module without "
                                             "using any of its plug-ins\n\n"))
      << german.out;
  EXPECT_FALSE(Holds(german.out, "Plug-in:\t"));
  EXPECT_EQ(RunTool({"inspect", "--run-meta", "--strict", "--language", "de_DE", faulting}).status, 1);
  const nlohmann::json germanFile =
      nlohmann::json::parse(RunTool({"inspect", "--run-meta", "--json", "--language", "de_DE", faulting}).out)[0];
  EXPECT_FALSE(germanFile.contains("error"));
  EXPECT_EQ(germanFile["run"]["startup"]["fault"]["code"], 0xC0000005u);
  // Null stands for a call that was not made, which keeps it apart from a count of 0.
  EXPECT_EQ(germanFile["run"]["count"], nullptr);
  EXPECT_EQ(germanFile["warnings"].size(), 1u);
}

// The host never calls an MVMetaPlugin that is a variable, and does not
// load the module: a warning, and no call is made.
TEST_F(DescribeMetaPlugin, RunMetaNeverCallsAnEntryPointThatIsData) {
  // The symbol exists and is exported, so looking it up succeeds; only its kind rules out the
  // call. That is why the JSON has separate values for found and callable.
  const std::string data = MetaFixture("EntryIsData.mvrp");
  const phtest::ToolOutcome run = RunTool({"inspect", "--run-meta", data});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Holds(run.out, "Entry point:\tMVMetaPlugin, exported\nStart-up:\tnot made\nPlug-ins:\tnot made\n"
                             "Shut-down:\tnot made\nWorker:\tfinished\n"
                             "Warning:\tthe entry point MVMetaPlugin is not a function (a data object): the host "
                             "never calls it and does not load the module\n\n"))
      << run.out;
  EXPECT_EQ(RunTool({"inspect", "--run-meta", "--strict", data}).status, 1);

  const nlohmann::json file = nlohmann::json::parse(RunTool({"inspect", "--run-meta", "--json", data}).out)[0];
  const nlohmann::json& table = file["run"];
  EXPECT_EQ(table["worker"]["outcome"], "finished");
  EXPECT_EQ(table["entryPointFound"], true);
  EXPECT_EQ(table["entryPointCallable"], false);
  // The same words stand in parentheses in the text warning; for a callable entry point the value
  // is null.
  EXPECT_EQ(table["entryPointNotCallable"], "a data object");
  EXPECT_EQ(table["startup"], nullptr);
  EXPECT_EQ(file["warnings"].size(), 1u);
  EXPECT_FALSE(file.contains("error"));

  // A function is callable, and says so.
  const nlohmann::json shapes = nlohmann::json::parse(RunTool({"inspect", "--run-meta", "--json", Shapes()}).out)[0];
  EXPECT_EQ(shapes["run"]["entryPointCallable"], true);
  EXPECT_EQ(shapes["run"]["entryPointNotCallable"], nullptr);
}

// A count of 2^32 - 1 is cut to the host's bound: the first 4096 indexes
// are described, and the run ends well within the time limit.
TEST_F(DescribeMetaPlugin, RunMetaAsksForNoMorePlugInsThanTheHost) {
  const std::string forever = MetaFixture("CountsForever.mvrp");
  const phtest::ToolOutcome run = RunTool({"inspect", "--run-meta", forever});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The count line shows the number as claimed, and the cut appears only in the warning. The
  // shut-down call is still made after a cut count.
  EXPECT_TRUE(Holds(run.out, "Plug-ins:\t4294967295\nShut-down:\t0\nWorker:\tfinished\n"
                             "Warning:\tthe meta-plug-in claims 4294967295 plug-ins, more than 4096: the host asks "
                             "only for the first 4096\n\n"))
      << run.out.substr(0, 2000);
  // Indexes start at 0, so 4095 is the last of 4096. The fixture returns the index as private
  // data, 0x00000fff here, which shows that this very index was passed to it.
  EXPECT_TRUE(Holds(run.out, "\nPlug-in:\t4095, type 72 (0x00000048), private data 0x00000fff 0x00000000\n"));
  EXPECT_FALSE(Holds(run.out, "\nPlug-in:\t4096,"));

  const nlohmann::json table =
      nlohmann::json::parse(RunTool({"inspect", "--run-meta", "--json", forever}).out)[0]["run"];
  EXPECT_EQ(table["worker"]["outcome"], "finished");
  // "value" keeps the claim and "asked" holds the number after the cut to the bound.
  EXPECT_EQ(table["count"]["value"], 4294967295u);
  EXPECT_EQ(table["count"]["asked"], 4096);
  ASSERT_EQ(table["plugins"].size(), 4096u);
  EXPECT_EQ(table["plugins"][4095]["index"], 4095);
  EXPECT_EQ(table["plugins"][4095]["privateData1"], 4095);
  EXPECT_EQ(table["shutdown"]["finished"], true);
}

// Lists announced as 16 MiB and filled with about 100 bytes: the host keeps
// the bytes their records take, and so does the tool.
TEST_F(DescribeMetaPlugin, RunMetaShowsEachListAtTheLengthTheHostKeeps) {
  const std::string huge = MetaFixture("HugeLists.mvrp");
  const phtest::ToolOutcome run = RunTool({"inspect", "--run-meta", huge});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Holds(run.out, "Plug-ins:\t200\nShut-down:\t0\nWorker:\tfinished\n\n")) << run.out.substr(0, 2000);
  // 16777216 is 16 * 1024 * 1024, the size claimed; 76 is the length kept.
  EXPECT_TRUE(Holds(run.out, "\nPlug-in:\t199, type 72 (0x00000048), private data 0x00000000 0x00000000\n"
                             "List size:\t16777216 bytes claimed, 76 kept (the length its records take)\n"
                             "Name:\tListed\n"));
  EXPECT_FALSE(Holds(run.out, "Warning"));

  const nlohmann::json file = nlohmann::json::parse(RunTool({"inspect", "--run-meta", "--json", huge}).out)[0];
  const nlohmann::json& table = file["run"];
  EXPECT_EQ(table["worker"]["outcome"], "finished");
  ASSERT_EQ(table["plugins"].size(), 200u);
  EXPECT_EQ(table["plugins"][199]["listSize"], 16777216);
  EXPECT_EQ(table["plugins"][199]["listLength"], 76);
  EXPECT_EQ(table["plugins"][199]["list"]["name"], "Listed");
  // The sum is taken over the kept lengths: 200 * 76 = 15200 bytes. The claimed sizes would come
  // to 200 * 16 MiB = 3200 MiB, far past the 64 MiB budget, so overBudget being false also depends
  // on counting the lengths.
  EXPECT_EQ(table["listBytes"], 200 * 76);
  EXPECT_EQ(table["overBudget"], false);
  EXPECT_EQ(file["warnings"], nlohmann::json::array());

  // A list whose size is what it takes shows no size line.
  EXPECT_FALSE(Holds(RunTool({"inspect", "--run-meta", Shapes()}).out, "List size:"));
}

// The host counts each list at its length, in the order it asks for them;
// the list that takes them past the budget is not kept, no later one is
// asked for, and the host loads none of the module's plug-ins. (A run that
// hands over more than 64 MiB of lists takes long under the sanitizers,
// so the table reads a run made up here.)
TEST(MetaPluginTable, ListsPastTheBudgetAreNotKept) {
  using plugharbor_tool::MetaPluginCall;
  constexpr uint64_t kMiB = 1024 * 1024;
  plugharbor_tool::MetaPluginRun run;
  // Describes a module that loaded and has a callable entry point, so that nothing but the lists
  // can give rise to a warning.
  run.loadStarted = run.loadFinished = run.loaded = run.entryPointFound = run.entryPointCallable = true;
  run.end = plugharbor_tool::WorkerEnd::kFinished;
  // Appends one finished call and returns it for the caller to fill in. Each caller is done with
  // the reference before the next entry is added, so it does not matter whether growing run.calls
  // moves the earlier ones.
  const auto call = [&run](int32_t selector, uint32_t index = 0, bool withBuffer = false) -> MetaPluginCall& {
    MetaPluginCall& made = run.calls.emplace_back();
    made.selector = selector;
    made.index = index;
    made.withBuffer = withBuffer;
    made.finished = true;
    return made;
  };
  // The calls are entered in the order the host makes them: start-up, count, every description,
  // then the lists, then shut-down.
  call(ML::kMetaPluginSelector_Startup);
  call(ML::kMetaPluginSelector_GetPluginCount).count = 4;
  for (uint32_t index = 0; index < 4; ++index) call(ML::kMetaPluginSelector_GetPlugin, index).record.index = index;
  // 60 MiB and 4 MiB: exactly the budget, within it; one byte more passes it.
  const uint64_t lengths[] = {60 * kMiB, 4 * kMiB, 1};
  // Three lists for four plug-ins: the third passes the budget, so the run holds no list request
  // for plug-in 3.
  for (uint32_t index = 0; index < 3; ++index) {
    // Each list takes two calls, one without a buffer that yields the size and one with a buffer
    // that fetches the list. The three sizes add up to only 48 MiB, so the budget is passed only
    // if the table adds up the lengths.
    call(ML::kMetaPluginSelector_GetPiPL, index).size = 16 * kMiB;
    MetaPluginCall& list = call(ML::kMetaPluginSelector_GetPiPL, index, true);
    list.size = 16 * kMiB;
    list.length = lengths[index];
  }
  call(ML::kMetaPluginSelector_Shutdown);

  plugharbor_tool::MetaPluginFacts facts;
  facts.entryPointExport = plugharbor_tool::ExportState::kExported;
  // The lambda answers kExported whatever it is asked, so no warning about exports joins the ones
  // compared below.
  const plugharbor_tool::MetaPluginTable table = plugharbor_tool::ReadMetaPluginRun(
      run, facts, [](std::string_view) { return plugharbor_tool::ExportState::kExported; });
  // Passing the budget is a warning, not a failure of the run.
  EXPECT_TRUE(table.failure.empty());
  EXPECT_TRUE(table.overBudget);
  // The total includes the list that went past the budget, although that list is not kept.
  EXPECT_EQ(table.listBytes, 64 * kMiB + 1);
  EXPECT_EQ(table.warnings, std::vector<std::string>{"its property lists take more than the 64 MiB the host keeps "
                                                     "of one meta-plug-in: the host loads none of its plug-ins"});
  ASSERT_EQ(table.plugins.size(), 4u);
  // Plug-in 1 brings the total to exactly 64 MiB, which is still allowed.
  EXPECT_FALSE(table.plugins[1].pastBudget);
  EXPECT_TRUE(table.plugins[1].warnings.empty());
  EXPECT_EQ(table.plugins[2].warnings, std::vector<std::string>{"its property list (1 byte) takes the lists past "
                                                                "64 MiB: the host keeps no list"});
  EXPECT_EQ(table.plugins[3].warnings,
            std::vector<std::string>{"the lists before it take more than 64 MiB: the host asks for no more of them "
                                     "and keeps no list"});
  const nlohmann::json json = plugharbor_tool::MetaPluginTableJson(table);
  EXPECT_EQ(json["overBudget"], true);
  // Plug-in 2's list was received and measured, so it has a length even though it is dropped.
  // Plug-in 3's was never requested, so its length is null.
  EXPECT_EQ(json["plugins"][2]["listLength"], 1);
  EXPECT_EQ(json["plugins"][3]["listLength"], nullptr);
}

// Here the worker itself does not finish, which counts as an error: the status is 1 without
// --strict, and the message goes to the error output. Faults the guard catches are only warnings.
TEST_F(DescribeMetaPlugin, RunMetaSurvivesAWorkerThatCrashesOrHangs) {
  const struct {
    std::string path;
    std::vector<std::string> options;
    // The expected text after "Worker:" in the report; the member below it is the message on the
    // error output, without the tool's prefix and the path.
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
    // Placed after the failing file, so it is reached only if the tool carries on.
    args.push_back(Shapes());  // still described
    const phtest::ToolOutcome run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    // An exact match, so Shapes.mvrp must add nothing to the error output.
    EXPECT_EQ(run.err, "plugharbor inspect: " + testCase.path + ": " + testCase.failure + "\n");
    EXPECT_TRUE(Holds(run.out, "\nWorker:\t" + testCase.worker + "\n")) << run.out;
    // Iris is the last plug-in of Shapes.mvrp. Its name comes from its property list, so finding
    // it shows that the second file's run got as far as the lists.
    EXPECT_TRUE(Holds(run.out, "Name:\tIris\n"));
  }
}

}  // namespace
