// Loading, enumerating and shutting down one meta-plug-in, and the PiPLs it
// hands over.
#include "PlugHarbor/MetaPluginModule.h"

#include <utility>

#include "Contract.h"
#include "XKT/ElfResources.h"
#include "XKT/Language.h"
#include "XKT/PathUtils.h"

namespace ML {
namespace {

// The source file name that this unit's contract reports give.
constexpr const char* kSourceFile = "MetaPluginModule";
constexpr int32_t kRefused = -1;

}  // namespace

int32_t MetaPluginModule::Load(const UTF16String& inPluginPath,
                               XKT::ObjectPtr<MetaPluginModule>& out) {
  ML_INPUT_CONTRACT(!inPluginPath.empty(), kSourceFile, __LINE__);
  if (XKT::PathUtils::GetExtensionPart(inPluginPath) != u".mvrp") {
    FailInputContract("XKT::PathUtils::GetExtensionPart(inPluginPath) == XKT_STR(\".mvrp\")",
                      kSourceFile, __LINE__);
  }

  XKT::ObjectPtr<XKT::Module> module;
  const int32_t loaded = XKT::Module::Load(inPluginPath, module);
  if (loaded < 0) return loaded;

  const auto entryPoint =
      reinterpret_cast<MetaPluginEntryPoint>(module->GetProcAddress("MVMetaPlugin"));
  if (!entryPoint) return kRefused;

  // The start-up call is made without the guard: a meta-plug-in that faults
  // while starting takes the host down as any other module would.
  uint16_t language = XKT::GetLanguageID();
  if (entryPoint(kMetaPluginSelector_Startup, &language) != 0) return kRefused;

  out = XKT::MakeObject<MetaPluginModule>(PrivateTag{}, std::move(module), entryPoint);
  return 0;
}

MetaPluginModule::MetaPluginModule(PrivateTag, XKT::ObjectPtr<XKT::Module> inModule,
                                   MetaPluginEntryPoint inEntryPoint)
    : mModule(std::move(inModule)), mEntryPoint(inEntryPoint) {
  if (!mModule) FailInputContract("inModule != NULL", kSourceFile, __LINE__);
  if (!inEntryPoint) FailInputContract("inEntryPoint != NULL", kSourceFile, __LINE__);
}

MetaPluginModule::~MetaPluginModule() {
  CallGuarded(kMetaPluginSelector_Shutdown, nullptr);
  // The PiPLs go before the module that they came from.
  mPiPLs.clear();
  mModule.reset();
}

void MetaPluginModule::EnumeratePlugins(std::vector<MVRPGetPluginParam>& records) {
  uint32_t count = 0;
  if (CallGuarded(kMetaPluginSelector_GetPluginCount, &count) != 0) return;
  for (uint32_t index = 0; index < count; ++index) {
    MVRPGetPluginParam record{.index = index, .type = 0, .privateData1 = 0, .privateData2 = 0};
    if (CallGuarded(kMetaPluginSelector_GetPlugin, &record) == 0) records.push_back(record);
  }
}

void MetaPluginModule::CachePiPLs(const std::vector<MVRPGetPluginParam>& records) {
  // Position i holds the list of records[i]'s own plug-in: when a
  // description failed, positions and indexes differ.
  mPiPLs.reserve(mPiPLs.size() + records.size());
  for (const MVRPGetPluginParam& record : records) mPiPLs.push_back(FetchPiPL(record.index));
}

XKT::InterfaceRef<IPiPL> MetaPluginModule::GetPiPL(unsigned int i) const {
  if (i >= mPiPLs.size()) return {};
  return mPiPLs[i];
}

XKT::InterfaceRef<IPiPL> MetaPluginModule::FetchPiPL(uint32_t index) const {
  MVRPGetPiPLParam request{.index = index, .buffer = nullptr, .size = 0};
  if (CallGuarded(kMetaPluginSelector_GetPiPL, &request) != 0 || request.size == 0) return {};
  // A size above the largest section a module may hold is a broken plug-in:
  // allocating it (up to 4 GiB) could throw past the loading and end the host.
  if (request.size > XKT::kMaxElfReadSize) return {};
  const uint32_t size = request.size;
  std::vector<char> bytes(size, '\0');
  request.buffer = bytes.data();
  if (CallGuarded(kMetaPluginSelector_GetPiPL, &request) != 0) return {};
  // The list is the size of the first answer, whatever the second wrote.
  return PiPL::Create(bytes);
}

int32_t MetaPluginModule::CallGuarded(int32_t selector, void* parameter) const {
  return CallMetaPluginModuleGuarded(selector, mEntryPoint, parameter,
                                     XKT::PathUtils::GetFilePart(mModule->GetPath()));
}

}  // namespace ML
