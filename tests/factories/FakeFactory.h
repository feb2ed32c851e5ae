// Scripted plug-in module factories and modules for the registry tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PlugHarbor/PluginModuleFactory.h"

namespace factorytest {

// An identifier for a fake: Data1 and the last Data4 byte given, the rest 0.
GUID FakeGuid(uint32_t data1, uint8_t lastByte = 0);

// A module that remembers which factory made it for which index.
class FakeModule final : public XKT::Counted<ML::IPluginModule> {
 public:
  FakeModule(std::string factory, int32_t index) : mFactory(std::move(factory)), mIndex(index) {}
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override;
  UTF16String GetModuleName() override;
  int32_t SaveToRegistry(XKT::RegistryKey&, bool* outComplete) override;
  int32_t LoadFromRegistry(XKT::RegistryKey&) override { return 0; }

  const std::string& Factory() const { return mFactory; }
  int32_t Index() const { return mIndex; }

 private:
  std::string mFactory;
  int32_t mIndex;
};

// A factory that answers RecognizePlugin with statuses[index] (0 past the
// end) and a FakeModule for every non-zero status. Each call is logged as
// "<name>:<index>" in `log`; `alive` (when given) is true while the object
// exists.
class FakeFactory final : public XKT::Counted<ML::IPluginModuleFactory> {
 public:
  FakeFactory(std::string name, std::vector<int32_t> statuses, std::vector<std::string>* log,
              bool* alive = nullptr);
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override;
  XKT::InterfaceRef<ML::IPluginModule> CreatePluginModule(XKT::InterfaceRef<ML::IPlugin>) override;
  XKT::InterfaceRef<ML::IPluginModule> RecognizePlugin(XKT::InterfaceRef<ML::IPlugin>,
                                                       int32_t index, int32_t* status) override;
  void AddPluginModule(XKT::InterfaceRef<ML::IPluginModule>) override {}

  int32_t RefCount() const { return RefCountNow(); }

 private:
  ~FakeFactory() override;

  std::string mName;
  std::vector<int32_t> mStatuses;
  std::vector<std::string>* mLog;
  bool* mAlive;
};

// A new fake factory with its first reference.
XKT::InterfaceRef<FakeFactory> MakeFakeFactory(std::string name, std::vector<int32_t> statuses,
                                               std::vector<std::string>* log,
                                               bool* alive = nullptr);

}  // namespace factorytest
