/*
 * Scripted doubles for the registry tests: a factory replays a fixed list of statuses and hands
 * out modules labelled with its name and the index asked for. Tests can thus read from the modules
 * which factory answered, and from the log which calls were made. The log and the alive flag
 * belong to the caller and must outlive the factory, which keeps only pointers to them.
 */
#include "FakeFactory.h"

namespace factorytest {
GUID FakeGuid(uint32_t data1, uint8_t lastByte) {
  return GUID{data1, 0, 0, {0, 0, 0, 0, 0, 0, 0, lastByte}};
}

XKT::XKTRESULT FakeModule::QueryInterface(const GUID& iid, void** out) {
  return XKT::AnswerQuery(this, static_cast<ML::IPluginModule*>(this),
                iid == ML::IID_IPluginModule || iid == IID_XKTUnknown, out);
}

UTF16String FakeModule::GetModuleName() { return u"Fake Module"; }

int32_t FakeModule::SaveToRegistry(XKT::RegistryKey&, bool* outComplete) {
  *outComplete = true;
  return 0;
}

FakeFactory::FakeFactory(std::string name, std::vector<int32_t> statuses,
                         std::vector<std::string>* log, bool* alive)
    : mName(std::move(name)), mStatuses(std::move(statuses)), mLog(log), mAlive(alive) {
  if (mAlive) *mAlive = true;
}

FakeFactory::~FakeFactory() {
  if (mAlive) *mAlive = false;
}

XKT::XKTRESULT FakeFactory::QueryInterface(const GUID& iid, void** out) {
  return XKT::AnswerQuery(this, static_cast<ML::IPluginModuleFactory*>(this),
                iid == ML::IID_IPluginModuleFactory || iid == IID_XKTUnknown, out);
}

XKT::InterfaceRef<ML::IPluginModule> FakeFactory::CreatePluginModule(
    XKT::InterfaceRef<ML::IPlugin>) {
  // Index -1 marks a module that was created directly and not through recognition.
  return XKT::InterfaceRef<ML::IPluginModule>(new FakeModule(mName, -1));
}

XKT::InterfaceRef<ML::IPluginModule> FakeFactory::RecognizePlugin(XKT::InterfaceRef<ML::IPlugin>,
                                                                  int32_t index, int32_t* status) {
  if (mLog) mLog->push_back(mName + ":" + std::to_string(index));
  // A negative index turns into a huge unsigned value and so falls past the end like any other.
  // With statuses {1, 2}, index 1 gives 2 and a module, while index 2 gives 0 and an empty
  // reference.
  const size_t at = static_cast<size_t>(index);
  *status = at < mStatuses.size() ? mStatuses[at] : 0;
  if (*status == 0) return {};
  return XKT::InterfaceRef<ML::IPluginModule>(new FakeModule(mName, index));
}

XKT::InterfaceRef<FakeFactory> MakeFakeFactory(std::string name, std::vector<int32_t> statuses,
                                               std::vector<std::string>* log, bool* alive) {
  return XKT::InterfaceRef<FakeFactory>(
      new FakeFactory(std::move(name), std::move(statuses), log, alive));
}

}  // namespace factorytest
