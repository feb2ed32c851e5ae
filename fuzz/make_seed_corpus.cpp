// Writes the fuzzer's seed corpus: a few valid property lists built from
// fields. Usage: make_pipl_seed_corpus <folder>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "PiPLBuilder.h"

namespace {

using piplbuild::ParamFields;
using piplbuild::PiPLBuilder;
using namespace ML;

void Write(const std::filesystem::path& folder, const char* name, const std::vector<uint8_t>& bytes) {
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_pipl_seed_corpus <folder>\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);

  // The first byte of each seed, the low byte of the list version (which no
  // reader checks), is also the fuzzer's selector: language = bits 0-2
  // (en, de, fr, it, ja, es, nl, sv), code page = bits 3-4 (UTF-8,
  // windows-1252, Shift_JIS, UTF-8).
  Write(folder, "effect.pipl",
        PiPLBuilder()
            .Version(0x01)
            .Integer(kPiPLKey_Kind, kPiPLKind_Effect)
            .Pascal(kPiPLKey_Name, "Blur")
            .Pascal(kPiPLKey_MatchName, "Fast Blur")
            .Pascal(kPiPLKey_Category, "Blur & Sharpen")
            .Integer(kPiPLKey_Version, 0x20001)
            .Integer(kPiPLKey_SpecVersion, 13)
            .CString(kPiPLKey_EntryPoint, "EffectMain")
            .Bytes());
  Write(folder, "filter-with-params.pipl",
        PiPLBuilder()
            .Version(0x09)
            .Integer(kPiPLKey_Kind, kPiPLKind_VideoFilter)
            .Pascal(kPiPLKey_Name, "Wave")
            .Pascal(kPiPLKey_Category, "Veraltet")
            .Integer(kPiPLKey_LegacyVersion, 2)
            .FilterInfo(1, 0, 0xFF, 3)
            .Param(0, ParamFields{"Speed", 1, 2, 0, 100})
            .LocalizedParam(1, "$$$/Fuzz/Amount=Amount", ParamFields{"", 2, 1, -1, 1})
            .Param(2, ParamFields{"Phase", 3, 1, 0, 360})
            .Bytes());
  Write(folder, "quick-filter-localized.pipl",
        PiPLBuilder()
            .Version(0x03)
            .Integer(kPiPLKey_Kind, kPiPLKind_QuickFilter)
            .Pascal(kPiPLKey_Name, "$$$/Fuzz/Name=Sharpen")
            .Pascal(kPiPLKey_Category, "$$$/Fuzz/Category=Color Correction")
            .Bytes());
  Write(folder, "gaussian-blur.pipl",
        PiPLBuilder()
            .Version(0x0E)
            .Pascal(kPiPLKey_MatchName, "VLTR Gaussian Blur")
            .Pascal(kPiPLKey_Category, "Blur")
            .Bytes());
  Write(folder, "japanese-category.pipl",
        PiPLBuilder()
            .Version(0x14)
            .Pascal(kPiPLKey_Category, "\x83\x58\x83\x5E\x83\x43\x83\x8B")
            .Pascal(kPiPLKey_Name, "\xE3\x82\xB9")
            .Bytes());
  Write(folder, "empty.pipl", PiPLBuilder().Bytes());
  return 0;
}
