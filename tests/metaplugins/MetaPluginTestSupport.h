// The base fixture of the meta-plug-in tests: a clean call log, the host
// language en_US, an empty SDK event buffer, and recorders for the crash
// dialog and the contract report.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CallLog.h"
#include "PlugHarbor/SDKErrors.h"
#include "kelpcore/StringTypes.h"

namespace metatest {

using metafixture::LoggedCall;

// The full path of the fixture meta-plug-in with this file name.
UTF16String FixturePath(const std::string& fileName);

struct ContractReport {
  std::string condition;
  std::string file;
};

class MetaPluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static std::vector<LoggedCall> Calls(const std::string& fixture) {
    return metafixture::CallsOf(fixture);
  }
  static std::vector<ML::SDKErrors::Event> Events();
  static std::vector<std::string> Dialogs();
  static std::vector<ContractReport> ContractReports();
};

// The calls a meta-plug-in sees from loading to unloading when it is
// started, asked for its count, and shut down: `middle` in between.
std::vector<LoggedCall> StartedAndShutDown(std::vector<LoggedCall> middle,
                                           uint16_t language = 0x0409);

}  // namespace metatest
