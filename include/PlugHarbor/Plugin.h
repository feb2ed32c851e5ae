// Plug-in description objects: one per plug-in module file. They carry what
// the host needs to list a plug-in without asking the module (full path,
// title, type, draw type, match name, category), load the module on demand,
// look up its entry points, and read and keep its property list.
//
// The order of the virtual operations of each class is part of the contract
// with the host; new operations go after the last one only.
//
// The objects carry no lock: one thread at a time may work on an object.
// Only the reference counts are atomic, and ML::TZPlugin's resource module
// (GetResModule, ReleaseResModule) may be used from several threads.
#pragma once

#include <cstdint>

#include "PlugHarbor/Export.h"
#include "PlugHarbor/PiPL.h"
#include "WinTypes.h"
#include "XKT/ImmutableString.h"
#include "XKT/InterfaceRef.h"
#include "XKT/Module.h"
#include "XKT/Unknown.h"
#include "kelpcore/StringTypes.h"

namespace ML {

// {A42ABBC4-F9FF-4C89-A426-CFA7FEBD5884}
inline constexpr GUID IID_IPlugin = {
    0xA42ABBC4, 0xF9FF, 0x4C89, {0xA4, 0x26, 0xCF, 0xA7, 0xFE, 0xBD, 0x58, 0x84}};
// {64AC1DCE-3D69-4870-987A-E7D66C5874D1}: the answer may be used as an
// ML::PluginImpl.
inline constexpr GUID IID_PluginImpl = {
    0x64AC1DCE, 0x3D69, 0x4870, {0x98, 0x7A, 0xE7, 0xD6, 0x6C, 0x58, 0x74, 0xD1}};

// A plug-in's entry point: no arguments, a signed 32-bit result, C calling
// convention.
extern "C" {
typedef int32_t (*PluginEntryPoint)();
}

// The host's view of a plug-in description.
class PLUGHARBOR_EXPORT IPlugin : public XKTUnknown {
 public:
  // Loads the module on first use; a new reference to it, or an empty one
  // when the file cannot be loaded (a later call tries again).
  virtual XKT::ObjectPtr<XKT::Module> Load() = 0;
  // Does nothing: a loaded module stays loaded until the object goes.
  virtual void Free() = 0;
  virtual const UTF16String& GetFullPath() const = 0;
  virtual UTF16String GetTitle() const = 0;
  virtual int32_t GetType() const = 0;
  virtual int32_t GetDrawType() const = 0;
  // Always 0.
  virtual int32_t GetVersion() const = 0;
  virtual XKT::ImmutableString GetMatchName() const = 0;
  virtual UTF16String GetCategory() const = 0;
  // The function the module exports under `name` (converted to the system
  // code page), loading the module first; null when it cannot be loaded or
  // does not export the name.
  virtual PluginEntryPoint GetEntryPoint(const UTF16String& name) = 0;
  // The plug-in's property list, read once and then kept; empty while none
  // could be read (each call tries again until one is).
  virtual XKT::InterfaceRef<IPiPL> GetPiPL() = 0;
};

// The base implementation of every operation but reference counting.
class PLUGHARBOR_EXPORT PluginImpl : public IPlugin {
 public:
  // Empty path, title, match name and category; type and draw type 0.
  PluginImpl();
  // Releases the module (unloading it with its last reference), then the
  // category, the kept property list, the match name, the title and the path.
  ~PluginImpl() override;
  PluginImpl(const PluginImpl&) = delete;
  PluginImpl& operator=(const PluginImpl&) = delete;

  XKT::ObjectPtr<XKT::Module> Load() override;
  void Free() override;
  const UTF16String& GetFullPath() const override;
  UTF16String GetTitle() const override;
  int32_t GetType() const override;
  int32_t GetDrawType() const override;
  int32_t GetVersion() const override;
  XKT::ImmutableString GetMatchName() const override;
  UTF16String GetCategory() const override;
  PluginEntryPoint GetEntryPoint(const UTF16String& name) override;
  XKT::InterfaceRef<IPiPL> GetPiPL() override;

  // The module that holds the plug-in's resources: here, the result of Load.
  virtual XKT::ObjectPtr<XKT::Module> GetResModule();
  // Ends a use of the resource module: here, calls Free.
  virtual void ReleaseResModule();

  void SetFullPath(const UTF16String& path);
  void SetTitle(const UTF16String& title);
  // Takes the text over, without a copy.
  void SetTitle(UTF16String&& title);
  void SetType(int32_t type);
  void SetDrawType(int32_t drawType);
  void SetMatchName(const XKT::ImmutableString& matchName);
  void SetCategory(const UTF16String& category);
  void SetCategory(UTF16String&& category);
  // A new reference to the loaded module, or an empty one; never loads.
  XKT::ObjectPtr<XKT::Module> GetModuleHandleW() const;

 protected:
  // A fresh property list read from the module's "PiPL" resource (empty when
  // the module has none); an empty reference when the module cannot be
  // loaded.
  virtual XKT::InterfaceRef<PiPL> LoadPiPL();
  // Copies path, title, type, draw type, match name and category from
  // `other`. An empty `other` fails the input contract "inOther != NULL"
  // (the host's contract report, then kelpcore::config::HostError, an
  // XKT::Exception); nothing is copied.
  void Init(XKT::InterfaceRef<IPlugin> other);

  // The QueryInterface of every concrete description: the object itself for
  // IID_IPlugin, IID_PluginImpl and IID_XKTUnknown, with one reference
  // added; kNoInterface and null for any other.
  XKT::XKTRESULT QueryPluginInterface(const GUID& iid, void** out);

 private:
  UTF16String mFullPath;
  UTF16String mTitle;
  int32_t mType = 0;
  int32_t mDrawType = 0;
  XKT::ImmutableString mMatchName;
  XKT::InterfaceRef<PiPL> mPiPL;
  UTF16String mCategory;
  XKT::ObjectPtr<XKT::Module> mModule;
};

// The description of a plug-in module that is its own resource module. Made
// with Create (or new, with the creator taking the first reference); it
// destroys itself when its count returns to 0.
class PLUGHARBOR_EXPORT Plugin : public PluginImpl {
 public:
  Plugin();
  // A new object with its first reference.
  static XKT::InterfaceRef<Plugin> Create();

  int32_t AddRef() override;
  int32_t Release() override;
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override;

  // A new counted reference to this object.
  virtual XKT::InterfaceRef<Plugin> GetSelfRef();

 protected:
  ~Plugin() override;

 private:
  XKT::RefCount mRefCount;
};

// The description of an effect module (".tzx"), whose resources and property
// list come from its translated resource file for the host's primary
// user-interface language when that file exists beside it: the module's file
// name followed by ".german", ".french", ".italian" or ".japanese". Other
// languages use the module itself.
class PLUGHARBOR_EXPORT TZPlugin : public PluginImpl {
 public:
  TZPlugin();
  // A new object with its first reference.
  static XKT::InterfaceRef<TZPlugin> Create();

  int32_t AddRef() override;
  int32_t Release() override;
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override;

  // Loads the resource module on first use (the translated file, else the
  // module's own file) and counts the use; the reference is empty when the
  // file cannot be loaded, and the use still counts. Thread-safe.
  XKT::ObjectPtr<XKT::Module> GetResModule() override;
  // Ends one use; the one that ends the last use releases the resource
  // module. Unbalanced calls drive the count below 0 without further effect.
  // Thread-safe.
  void ReleaseResModule() override;

  // A new counted reference to this object.
  virtual XKT::InterfaceRef<TZPlugin> GetSelfRef();

 protected:
  // The property list of the translated file when it exists and loads (an
  // empty list when that file has no "PiPL" resource), else that of the
  // module itself.
  XKT::InterfaceRef<PiPL> LoadPiPL() override;
  // Releases the resource module, then the ML::PluginImpl part.
  ~TZPlugin() override;

 private:
  XKT::RefCount mRefCount;
  XKT::ObjectPtr<XKT::Module> mResModule;
  int32_t mResModuleUseCount = 0;
};

}  // namespace ML
