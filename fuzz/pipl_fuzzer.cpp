// Feeds arbitrary bytes to the property list parser and to every property
// read, both as a list handed over in memory and as a module's resource.
// The first byte also picks the language and the code page, so that the
// localisation, code-page and category paths all run.
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

#include "Host/Settings.h"
#include "PiPLCreate.h"
#include "PlugHarbor/PiPL.h"
#include "XKT/ResourceCollection.h"
#include "kelpcore/UTF16OutputStream.h"

namespace {

// Serves the fuzz input as the one resource of type "PiPL"; a request for another type gets null,
// size 0 and false.
class OneResource : public XKT::ResourceCollection {
 public:
  // The reserve matters for an empty input: it makes the vector allocate, so FindResource hands
  // out a non-null pointer with size 0, a resource that is present but empty.
  OneResource(const uint8_t* data, size_t size) : mData(data, data + size) { mData.reserve(1); }
  bool FindResource(std::u16string_view type, const uint8_t*& data, size_t& size) override {
    data = nullptr;
    size = 0;
    if (type != u"PiPL") return false;
    data = mData.data();
    size = mData.size();
    return true;
  }
  // Nothing to free: the bytes belong to mData and stay valid as long as this object lives.
  void ReleaseResource(const uint8_t*) override {}

 private:
  std::vector<uint8_t> mData;
};

void ChooseSettings(uint8_t selector) {
  static const char* const kLanguages[] = {"en_US", "de_DE", "fr_FR", "it_IT",
                                           "ja_JP", "es_ES", "nl_NL", "sv_SE"};
  static const char* const kCodePages[] = {"UTF-8", "windows-1252", "Shift_JIS", "UTF-8"};
  static uint8_t current = 0xFF;
  if (selector == current) return;
  current = selector;
  // Selector 0x14 gives 0x14 & 7 = 4, ja_JP, and (0x14 >> 3) & 3 = 2, Shift_JIS; the top three
  // bits are ignored.
  Host::SetSetting(Host::Setting::Language, kLanguages[selector & 7]);
  Host::SetSetting(Host::Setting::CodePage, kCodePages[(selector >> 3) & 3]);
}

// Results are dropped because the calls only have to finish without a crash, a sanitizer report or
// an unexpected exception.
void ReadEverything(const ML::IPiPL& pipl, const std::vector<int32_t>& keys) {
  (void)pipl.GetName();
  (void)pipl.GetMatchName().ToString();
  (void)pipl.GetCategory();
  (void)pipl.GetEntryPointName();
  (void)pipl.GetKind();
  (void)pipl.GetVersion();
  (void)pipl.GetSpecVersion();
  (void)pipl.IsEmpty();
  std::vector<char> out;
  for (int32_t key : keys) {
    (void)pipl.GetPropertySize(key);
    (void)pipl.GetProperty(key, out);
  }
  ANIM_FilterInfo info{};
  (void)pipl.GetAnimFilterInfo(&info);
  // Starts at -1 so that a negative index is tried too.
  for (int32_t index = -1; index < 8; ++index) {
    ANIM_ParamAtom atom{};
    (void)pipl.GetAnimParamProperty(index, &atom);
  }
  kelpcore::UTF16StringOutputStream dump;
  pipl.DumpInfo(dump);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ChooseSettings(size > 0 ? data[0] : 0);
  const std::vector<int32_t> keys = {
      ML::kPiPLKey_MatchName, ML::kPiPLKey_Name,       ML::kPiPLKey_Category,
      ML::kPiPLKey_Version,   ML::kPiPLKey_LegacyVersion, ML::kPiPLKey_SpecVersion,
      ML::kPiPLKey_Kind,      ML::kPiPLKey_EntryPoint, ML::kPiPLKey_FilterInfo,
      ML::kPiPLKey_ParamAtom, 0x41424344};

  // The reads sit inside the try as well, so std::out_of_range from any of them traps for a
  // non-empty input.
  try {
    const auto pipl = ML::PiPL::Create(std::vector<char>(data, data + size));
    ReadEverything(*pipl, keys);
  } catch (const std::out_of_range&) {
    if (size != 0) __builtin_trap();  // only an empty list may be refused
  }

  // Declared before fromResource, so the bytes outlive the list loaded from them. This path has no
  // try: an exception here ends the run, even for an empty input.
  OneResource resources(data, size);
  XKT::InterfaceRef<ML::PiPL> fromResource = ML::CreateEmptyPiPL();
  fromResource->LoadFromResource(resources);
  ReadEverything(*fromResource, keys);
  return 0;
}
