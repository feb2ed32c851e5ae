// A loaded plug-in module: a shared object opened by its path, shared through
// counted references (XKT::ObjectPtr) and closed when the last one goes. A
// loaded module is also the collection of its resources, which are read from
// the module's file (see XKT/ElfResources.h), not from the loaded image.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "XKT/ElfResources.h"
#include "XKT/InterfaceRef.h"
#include "XKT/ResourceCollection.h"
#include "XKT/Unknown.h"
#include "kelpcore/StringTypes.h"

namespace XKT {

// Load results (Windows-shaped, negative): no file at the path, and a file
// that the dynamic loader refused (not a shared object, another machine's,
// missing dependencies, ...).
constexpr XKTRESULT kModuleNotFound = static_cast<XKTRESULT>(0x8007007Eu);
constexpr XKTRESULT kModuleNotLoadable = static_cast<XKTRESULT>(0x800700C1u);

class Module : public ResourceCollection {
  struct PrivateTag {};

 public:
  // Opens the shared object at `path` with every symbol bound at once and
  // none made visible to other modules (dlopen RTLD_NOW | RTLD_LOCAL). A path
  // without a "/" names a file in the current folder; the loader's search
  // path is never used. Returns 0 and sets `module` to the new module, or a
  // negative result and empties `module`. Before dlopen the file's headers
  // are checked (XKT/ModuleFileCheck.h): a file that fails is refused as the
  // dynamic loader would refuse it (kModuleNotLoadable; kModuleNotFound when
  // there is none) and is never opened, so a FIFO, a module cut short or one
  // of another machine neither hangs nor faults the process. `whyNot`, when
  // given, receives the reason on failure: the check's finding or the
  // dynamic loader's message. Thread-safe.
  static XKTRESULT Load(const UTF16String& path, ObjectPtr<Module>& module);
  static XKTRESULT Load(const UTF16String& path, ObjectPtr<Module>& module, std::string& whyNot);
  // The reason of the calling thread's last Load, when it failed; empty when
  // it succeeded (or none was made). Like dlerror, for callers whose own
  // interface has no room for a reason.
  static const std::string& LastLoadFailure();

  Module(PrivateTag, void* handle, UTF16String path);
  // Closes the shared object (the system unloads it once no other module
  // object of the process holds the same file).
  ~Module() override;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The address of the function or object that this module itself exports
  // under `name` (a narrow name); null for a null or unknown name and for
  // names that only the module's own dependencies export.
  void* GetProcAddress(const char* name) const;
  // The path the module was loaded from, as given to Load.
  const UTF16String& GetPath() const { return mPath; }

  // The module's resource of type `type`, read from its file on the first
  // request for that type (the file is opened for the read and closed again,
  // so a module holds no descriptor). The bytes stay valid until the module
  // is destroyed; ReleaseResource does not need to be called. Thread-safe.
  bool FindResource(std::u16string_view type, const uint8_t*& data, size_t& size) override;
  void ReleaseResource(const uint8_t* data) override;

 private:
  static XKTRESULT Open(const UTF16String& path, ObjectPtr<Module>& module, std::string& whyNot);

  void* mHandle;
  UTF16String mPath;
  ResourceCache mResourcesRead;
};

}  // namespace XKT
