// Reading one plug-in module file the way the library does, without loading
// it: which file its property list comes from and the list itself.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "PlugHarbor/PiPL.h"
#include "ModuleFile.h"
#include "XKT/InterfaceRef.h"
#include "kelpcore/StringTypes.h"

namespace plugharbor_tool {

struct ModuleReport {
  std::string path;         // as given
  UTF16String modulePath;   // the same as Unicode text
  // What reading the module's file found (kOk when it is an ELF file).
  XKT::ElfStatus moduleStatus = XKT::ElfStatus::kOk;
  // Why the file has no property list to show ("no such file", "has no
  // property list", ...); empty when the list was read, and for a
  // meta-plug-in that could be read.
  std::string failure;
  // A meta-plug-in (".mvrp", exactly so: the host hands only those to its
  // meta-plug-in loader): its plug-ins and their lists exist only in its
  // code, so no list is read from the file.
  bool metaPlugin = false;
  // The file the list was read from: the module, or its translated file.
  UTF16String sourcePath;
  bool fromTranslatedFile = false;
  // A translated file that exists but that the host would not load, and
  // why, as the rest of a sentence that names the file ("is a relocatable
  // object (.o)", "cannot be read: ..."): the host then reads the module's
  // own list. Both empty when there is none.
  UTF16String refusedTranslatedPath;
  std::string refusedBecause;
  // The list (empty when `failure` is set) and its bytes without the
  // resource's two leading bytes; the bytes live as long as the report.
  XKT::InterfaceRef<ML::PiPL> pipl;
  std::span<const uint8_t> listBytes;
  // When the list came from the translated file: the module's own list (as
  // the host reads it in a language without a translated file), null when
  // the module has none; with its bytes.
  XKT::InterfaceRef<ML::PiPL> moduleOwnPipl;
  std::span<const uint8_t> moduleOwnListBytes;

  bool HasList() const { return failure.empty() && !metaPlugin; }
  bool IsReadableMetaPlugin() const { return failure.empty() && metaPlugin; }
  // Whether the module's dynamic symbol table exports `name` (read from the
  // module, never from a translated file: the code lives in the module).
  ExportState FindModuleExport(std::string_view name) const { return mModule->Headers().FindExport(name); }
  // Whether the dynamic loader of this process could open the module, and
  // what the module is ("a relocatable object (.o)", ...); meaningful when
  // the module's file could be read.
  bool ModuleLoadableHere() const { return mModule->Headers().IsLoadableHere(); }
  std::string DescribeModuleFile() const { return mModule->Headers().Describe(); }

 private:
  friend ModuleReport ReadModule(const std::string& path, ReadAhead readAhead);
  std::shared_ptr<ModuleFile> mModule;
  std::shared_ptr<ModuleFile> mSource;
};

// The translated resource file that the library would read for an effect
// module (".tzx", any case) in the host's language, or empty when the module
// is not an effect module or the language has no translated files. Whether
// the file exists is not asked.
UTF16String TranslatedFileFor(const UTF16String& modulePath);

// Reads `path` (UTF-8) as the library would: an effect module's list comes
// from its translated file for the host's language when that file exists and
// is a shared object this system could load; otherwise, and for every other
// module, from the module itself. kHeaderAndSymbols when the module's
// exports will be asked (FindModuleExport): it saves a read of them.
ModuleReport ReadModule(const std::string& path, ReadAhead readAhead = ReadAhead::kHeader);

}  // namespace plugharbor_tool
