// Loading, enumerating and shutting down one meta-plug-in, and the PiPLs it
// hands over.
#include "PlugHarbor/MetaPluginModule.h"

#include <algorithm>
#include <string>
#include <utility>

#include "Contract.h"
#include "PiPLFormat.h"
#include "Posix/FunctionSymbol.h"
#include "Posix/ZeroedPages.h"
#include "XKT/ElfResources.h"
#include "XKT/Language.h"
#include "XKT/PathUtils.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

// The source file name that this unit's contract reports give.
constexpr const char* kSourceFile = "MetaPluginModule";
constexpr int32_t kRefused = -1;

}  // namespace

int32_t MetaPluginModule::Load(const UTF16String& inPluginPath,
                               XKT::ObjectPtr<MetaPluginModule>& out) {
  Refusal refusal;
  return Load(inPluginPath, out, refusal);
}

int32_t MetaPluginModule::Load(const UTF16String& inPluginPath, XKT::ObjectPtr<MetaPluginModule>& out,
                               Refusal& refusal) {
  ML_INPUT_CONTRACT(!inPluginPath.empty(), kSourceFile, __LINE__);
  if (XKT::PathUtils::GetExtensionPart(inPluginPath) != u".mvrp") {
    FailInputContract("XKT::PathUtils::GetExtensionPart(inPluginPath) == XKT_STR(\".mvrp\")",
                      kSourceFile, __LINE__);
  }
  refusal = Refusal();

  XKT::ObjectPtr<XKT::Module> module;
  const int32_t loaded = XKT::Module::Load(inPluginPath, module);
  if (loaded < 0) return loaded;

  void* const symbol = module->GetProcAddress("MVMetaPlugin");
  if (!symbol) return kRefused;
  // A symbol of that name that is no function (a variable) is never called.
  std::string why;
  if (!posix::IsCallableFunction(symbol, why)) {
    refusal.reason = u"The entry point MVMetaPlugin is not a function (" + kelpcore::utility::UTF8to16(why) +
                     u"), so the plugin will not be loaded.";
    return kRefused;
  }
  const auto entryPoint = reinterpret_cast<MetaPluginEntryPoint>(symbol);

  // Guarded like every later call: a meta-plug-in that faults while it
  // starts is reported and not used, and the host goes on.
  uint16_t language = XKT::GetLanguageID();
  bool faulted = false;
  const int32_t started = CallMetaPluginModuleGuarded(kMetaPluginSelector_Startup, entryPoint, &language,
                                                      XKT::PathUtils::GetFilePart(module->GetPath()), faulted);
  if (faulted) {
    refusal.faulted = true;
    refusal.reason = u"The meta plugin crashed in its startup call, so the plugin will not be loaded.";
    return kRefused;
  }
  if (started != 0) return kRefused;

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
  uint32_t claimed = 0;
  EnumeratePlugins(records, claimed);
}

void MetaPluginModule::EnumeratePlugins(std::vector<MVRPGetPluginParam>& records, uint32_t& claimedCount) {
  uint32_t count = 0;
  claimedCount = 0;
  if (CallGuarded(kMetaPluginSelector_GetPluginCount, &count) != 0) return;
  claimedCount = count;
  count = std::min(count, kMaxPluginsPerMetaPlugin);
  for (uint32_t index = 0; index < count; ++index) {
    MVRPGetPluginParam record{.index = index, .type = 0, .privateData1 = 0, .privateData2 = 0};
    if (CallGuarded(kMetaPluginSelector_GetPlugin, &record) == 0) records.push_back(record);
  }
}

bool MetaPluginModule::CachePiPLs(const std::vector<MVRPGetPluginParam>& records) {
  // Position i holds the list of records[i]'s own plug-in: when a
  // description failed, positions and indexes differ.
  mPiPLs.reserve(mPiPLs.size() + records.size());
  for (const MVRPGetPluginParam& record : records) {
    if (mPiPLBytes > kMetaPluginPropertyListBudget) {
      mPiPLs.emplace_back();
      continue;
    }
    mPiPLs.push_back(FetchPiPL(record.index));
  }
  return mPiPLBytes <= kMetaPluginPropertyListBudget;
}

XKT::InterfaceRef<IPiPL> MetaPluginModule::GetPiPL(unsigned int i) const {
  if (i >= mPiPLs.size()) return {};
  return mPiPLs[i];
}

XKT::InterfaceRef<IPiPL> MetaPluginModule::FetchPiPL(uint32_t index) {
  MVRPGetPiPLParam request{.index = index, .buffer = nullptr, .size = 0};
  if (CallGuarded(kMetaPluginSelector_GetPiPL, &request) != 0 || request.size == 0) return {};
  // A size above the largest section a module may hold is a broken plug-in:
  // allocating it (up to 4 GiB) could throw past the loading and end the host.
  if (request.size > XKT::kMaxElfReadSize) return {};
  const uint32_t size = request.size;
  // Fresh pages: the claimed size costs only the pages the plug-in writes.
  const posix::ZeroedPages buffer(size);
  request.buffer = buffer.data();
  if (CallGuarded(kMetaPluginSelector_GetPiPL, &request) != 0) return {};
  // The list is read within the size of the first answer, whatever the
  // second wrote, and kept at the length its records take.
  const auto* const bytes = reinterpret_cast<const uint8_t*>(buffer.data());
  const size_t length = pipl::PropertyListLength({bytes, size});
  mPiPLBytes += length;
  if (mPiPLBytes > kMetaPluginPropertyListBudget) return {};
  return PiPL::Create(std::vector<char>(buffer.data(), buffer.data() + length));
}

int32_t MetaPluginModule::CallGuarded(int32_t selector, void* parameter) {
  bool faulted = false;
  const int32_t result = CallMetaPluginModuleGuarded(selector, mEntryPoint, parameter,
                                                     XKT::PathUtils::GetFilePart(mModule->GetPath()), faulted);
  if (faulted) mFaulted = true;
  return result;
}

}  // namespace ML
