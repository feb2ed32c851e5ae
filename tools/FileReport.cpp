#include "FileReport.h"

#include <optional>

#include "PiPLCreate.h"
#include "PlugHarbor/PiPL.h"
#include "TZPluginResourcePath.h"
#include "XKT/ElfResources.h"
#include "XKT/PathUtils.h"
#include "kelpcore/Text.h"
#include "kelpcore/UTF16OutputStream.h"

namespace plugharbor_tool {
namespace {

bool IsEffectModule(const UTF16String& path) {
  return kelpcore::utility::FoldCase(XKT::PathUtils::GetExtensionPart(path)) == u".tzx";
}

bool Fail(const std::string& path, std::string_view reason, std::ostream& err) {
  err << "plugharbor inspect: " << path << ": " << reason << "\n";
  return false;
}

}  // namespace

UTF16String ResourceFileFor(const UTF16String& path) {
  if (!IsEffectModule(path)) return path;
  UTF16String translated = ML::TranslatedResourcePath(path);
  return XKT::PathUtils::ExistsOnDisk(translated) ? translated : path;
}

bool InspectFile(const std::string& path, std::ostream& out, std::ostream& err) {
  const UTF16String modulePath = kelpcore::utility::UTF8to16(path);
  // Paths are Unicode text from here on: a name that is not valid UTF-8
  // would come back as another name, so it is refused as such rather than
  // reported missing.
  if (kelpcore::utility::UTF16to8(modulePath) != path)
    return Fail(path, "the file name is not valid UTF-8", err);
  XKT::ElfResourceFile module(modulePath);
  if (module.GetStatus() != XKT::ElfStatus::kOk)
    return Fail(path, module.GetReason(), err);

  // The library falls back to the module itself when the translated file
  // does not load; one that is not a readable ELF file would not load.
  UTF16String sourcePath = ResourceFileFor(modulePath);
  std::optional<XKT::ElfResourceFile> translated;
  if (sourcePath != modulePath) translated.emplace(sourcePath);
  if (translated && translated->GetStatus() != XKT::ElfStatus::kOk) {
    translated.reset();
    sourcePath = modulePath;
  }
  XKT::ElfResourceFile& source = translated ? *translated : module;

  XKT::InterfaceRef<ML::PiPL> pipl = ML::CreateEmptyPiPL();
  pipl->LoadFromResource(source);
  if (pipl->IsEmpty()) {
    // The property list is read only now; the file may have changed since.
    if (source.GetStatus() != XKT::ElfStatus::kOk) return Fail(path, source.GetReason(), err);
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::string reason =
        source.FindResource(u"PiPL", data, size) ? "its property list is empty" : "has no property list";
    if (translated)
      reason += " (in its translated resource file " + kelpcore::utility::UTF16to8(sourcePath) + ")";
    return Fail(path, reason, err);
  }

  kelpcore::UTF8OutputStreamAdapter stream(out);
  stream << u"File:\t" << modulePath << kelpcore::endl;
  if (translated) stream << u"Read from:\t" << sourcePath << kelpcore::endl;
  pipl->DumpInfo(stream);
  return true;
}

}  // namespace plugharbor_tool
