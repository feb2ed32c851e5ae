#include "ModuleReport.h"

#include "Host/Settings.h"
#include "ModuleHeaders.h"
#include "XKT/Language.h"
#include "PiPLCreate.h"
#include "TZPluginResourcePath.h"
#include "XKT/PathUtils.h"
#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

bool IsEffectModule(const UTF16String& path) {
  return kelpcore::utility::FoldCase(XKT::PathUtils::GetExtensionPart(path)) == u".tzx";
}

// The load driver hands a file to the meta-plug-in loader only for this
// extension exactly; "Shapes.MVRP" is loaded as an ordinary module.
bool IsMetaPluginFile(const UTF16String& path) { return XKT::PathUtils::GetExtensionPart(path) == u".mvrp"; }

// A file named like a meta-plug-in in another case.
bool LooksLikeMetaPluginFile(const UTF16String& path) {
  return !IsMetaPluginFile(path) && kelpcore::utility::FoldCase(XKT::PathUtils::GetExtensionPart(path)) == u".mvrp";
}

// The list of `file`'s "PiPL" resource as the library reads it; null when
// the file has none (or an empty one).
XKT::InterfaceRef<ML::PiPL> ReadList(ModuleFile& file, std::span<const uint8_t>& bytes) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!file.FindResource(u"PiPL", data, size)) return {};
  XKT::InterfaceRef<ML::PiPL> pipl = ML::CreateEmptyPiPL();
  pipl->LoadFromResource(file);
  if (pipl->IsEmpty() || file.GetStatus() != XKT::ElfStatus::kOk) return {};
  bytes = std::span<const uint8_t>(data, size).subspan(2);
  return pipl;
}

ModuleReport& Fail(ModuleReport& report, std::string reason) {
  report.failure = std::move(reason);
  report.pipl.Reset();
  report.listBytes = {};
  return report;
}

// The library reads the translated file only when the dynamic loader opens
// it; a file that the loader refuses (an object file, another machine's
// library, a malformed one) leaves the module's own list in force. Without
// loading anything, the loader's answer is foreseen from the ELF header.
std::shared_ptr<ModuleFile> OpenTranslatedFile(const UTF16String& path, std::string& refusedBecause) {
  auto file = std::make_shared<ModuleFile>(kelpcore::utility::UTF16to8(path));
  const XKT::ElfStatus status = file->GetStatus();
  if (status == XKT::ElfStatus::kNotRegularFile) {
    refusedBecause = "is not a regular file";
    return nullptr;
  }
  if (status == XKT::ElfStatus::kUnreadable) {
    refusedBecause = file->GetReason();
    return nullptr;
  }
  ModuleHeaders& headers = file->Headers();
  if (!headers.IsLoadableHere()) {
    refusedBecause = "is " + headers.Describe();
    return nullptr;
  }
  if (status != XKT::ElfStatus::kOk) {
    refusedBecause = "is a " + file->GetReason();
    return nullptr;
  }
  return file;
}

}  // namespace

UTF16String TranslatedFileFor(const UTF16String& modulePath) {
  if (!IsEffectModule(modulePath)) return {};
  // The language is asked once per change of the host settings, not per file.
  const bool languageHasSuffix = Host::DerivedFromSettings(
      [] { return !ML::TranslatedResourceSuffix(XKT::GetPrimaryLanguageID()).empty(); });
  // Without a suffix for the language the "translated" path is the module's.
  return languageHasSuffix ? ML::TranslatedResourcePath(modulePath) : UTF16String();
}

ModuleReport ReadModule(const std::string& path, ReadAhead readAhead) {
  ModuleReport report;
  report.path = path;
  report.modulePath = kelpcore::utility::UTF8to16(path);
  // Paths are Unicode text from here on: a name that is not valid UTF-8
  // would come back as another name, so it is refused as such rather than
  // reported missing.
  if (kelpcore::utility::UTF16to8(report.modulePath) != path)
    return Fail(report, "the file name is not valid UTF-8");
  auto module = std::make_shared<ModuleFile>(path, readAhead);
  report.mModule = module;
  report.moduleStatus = module->GetStatus();
  if (report.moduleStatus != XKT::ElfStatus::kOk) return Fail(report, module->GetReason());
  if (IsMetaPluginFile(report.modulePath)) {
    report.metaPlugin = true;
    return report;
  }

  report.mSource = module;
  report.sourcePath = report.modulePath;
  const UTF16String translated = TranslatedFileFor(report.modulePath);
  if (!translated.empty() && XKT::PathUtils::ExistsOnDisk(translated)) {
    if (auto file = OpenTranslatedFile(translated, report.refusedBecause)) {
      report.mSource = std::move(file);
      report.sourcePath = translated;
      report.fromTranslatedFile = true;
    } else {
      report.refusedTranslatedPath = translated;
    }
  }

  const uint8_t* data = nullptr;
  size_t size = 0;
  const bool hasResource = report.mSource->FindResource(u"PiPL", data, size);
  report.pipl = ML::CreateEmptyPiPL();
  report.pipl->LoadFromResource(*report.mSource);
  // The list is read only now; the file may have changed since it was opened.
  if (report.mSource->GetStatus() != XKT::ElfStatus::kOk) return Fail(report, report.mSource->GetReason());
  if (report.pipl->IsEmpty()) {
    std::string reason = hasResource ? "its property list is empty" : "has no property list";
    if (report.fromTranslatedFile)
      reason += " (in its translated resource file " + kelpcore::utility::UTF16to8(translated) + ")";
    if (LooksLikeMetaPluginFile(report.modulePath))
      reason += "; only the extension \".mvrp\" in lower case makes a meta-plug-in, so the host loads this "
                "file as an ordinary module";
    return Fail(report, std::move(reason));
  }
  report.listBytes = std::span<const uint8_t>(data, size).subspan(2);
  if (report.fromTranslatedFile) report.moduleOwnPipl = ReadList(*module, report.moduleOwnListBytes);
  return report;
}

}  // namespace plugharbor_tool
