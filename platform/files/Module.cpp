/*
 * Loads a module in two stages: CheckModuleFile examines the file's headers, and only a file it
 * finds loadable reaches dlopen, so a refusal can name its reason. The resulting handle belongs to
 * the Module object, which serves symbol lookups from it and closes it on destruction. Resources
 * take another path: they are read from the file at the stored path, not from the loaded image.
 * The latest load's failure text is kept per thread.
 */
#include "XKT/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <utility>

#include "XKT/ModuleFileCheck.h"
#include "kelpcore/Text.h"

namespace XKT {
namespace {

// dlopen searches the loader's path for a name without a slash; a module is
// always opened by its path.
std::string LoaderPath(const UTF16String& path) {
  std::string narrow = kelpcore::utility::UTF16to8(path);
  return narrow.find('/') == std::string::npos ? "./" + narrow : narrow;
}

thread_local std::string tLastLoadFailure;

const link_map* LinkMapOf(void* handle) {
  link_map* map = nullptr;
  return dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 ? map : nullptr;
}

// The loaded object that contains `address`.
const link_map* LinkMapContaining(void* address) {
  Dl_info info;
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return nullptr;
  return map;
}

}  // namespace

XKTRESULT Module::Load(const UTF16String& path, ObjectPtr<Module>& module) {
  std::string ignored;
  return Load(path, module, ignored);
}

XKTRESULT Module::Load(const UTF16String& path, ObjectPtr<Module>& module, std::string& whyNot) {
  // Cleared first, so that a failed load leaves the caller with null and not with an earlier
  // module.
  module.reset();
  const XKTRESULT result = Open(path, module, whyNot);
  tLastLoadFailure = result < 0 ? whyNot : std::string();
  return result;
}

// The reference is to this thread's string, and the next Load on the thread overwrites it.
const std::string& Module::LastLoadFailure() { return tLastLoadFailure; }

XKTRESULT Module::Open(const UTF16String& path, ObjectPtr<Module>& module, std::string& whyNot) {
  if (path.empty()) {
    whyNot = "no such file";
    return kModuleNotFound;
  }
  const std::string loaderPath = LoaderPath(path);
  ModuleFileFinding finding = CheckModuleFile(loaderPath);
  if (!finding.Loadable()) {
    whyNot = std::move(finding.reason);
    return finding.verdict == ModuleFileVerdict::kNotFound ? kModuleNotFound : kModuleNotLoadable;
  }
  // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
  // the module's symbols out of the lookup of objects loaded later.
  void* handle = dlopen(loaderPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* message = dlerror();
    whyNot = message ? message : "the dynamic loader refused the file";
    return kModuleNotLoadable;
  }
  module = std::make_shared<Module>(PrivateTag{}, handle, path);
  return kSuccess;
}

Module::Module(PrivateTag, void* handle, UTF16String path) : mHandle(handle), mPath(std::move(path)) {}

Module::~Module() { dlclose(mHandle); }

void* Module::GetProcAddress(const char* name) const {
  if (!name) return nullptr;
  void* address = dlsym(mHandle, name);
  // dlsym also answers for the module's dependencies; a module's exports
  // are only what it defines itself.
  if (!address || LinkMapContaining(address) != LinkMapOf(mHandle)) return nullptr;
  return address;
}

bool Module::FindResource(std::u16string_view type, const uint8_t*& data, size_t& size) {
  // The temporary ElfResourceFile closes its descriptor after this read; the bytes outlive it
  // because ReadResource returns a vector of its own.
  return mResourcesRead.Find(type, [&] { return ElfResourceFile(mPath).ReadResource(type); }, data, size);
}

void Module::ReleaseResource(const uint8_t*) {}

}  // namespace XKT
