// Writes the ELF reader fuzzer's seed corpus: small images of every class and
// byte order built from sections, and damaged forms of the modules named on
// the command line. Usage: make_elf_seed_corpus <folder> [module...]
//
// The committed corpus was made from three modules built with the plug-in
// kit from the Blur test fixture and its German resources, linked as small
// as a shared object gets:
//   g++ -std=c++20 -O2 -shared -fPIC -nostdlib -s -Wl,-z,max-page-size=16
//       -Wl,-z,common-page-size=16 -Wl,-z,noseparate-code -Wl,--build-id=none
//       -Wl,-z,norelro -Isdk/include -Itests/modules/fixtures
//       tests/modules/fixtures/BlurGerman.cpp -o german64.so   (and -m32: german32.so;
//       tests/modules/fixtures/Blur.cpp: blur64.so)
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "ElfImage.h"

namespace {

using phtest::BuildElfImage;
using phtest::ElfImage;
using phtest::ElfImageShape;

void Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ElfImageShape Sample(bool is64, bool bigEndian) {
  return {is64, bigEndian, 62,
          {{".text", {0xC3}},
           {".rsrc.PiPL", {0, 0, 1, 2, 3}},
           {".rsrc.Note", {'n', 'o', 't', 'e'}},
           {".rsrc.PiPL", {9}},
           {".rsrc.", {1}},
           {".rsrc.Zeros", {0, 0}, 8}}};
}

// Little-endian field writes for the damaged forms of real modules.
void PutLittle(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, size_t width) {
  for (size_t i = 0; i < width && offset + i < bytes.size(); ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void WriteDamagedForms(const std::filesystem::path& folder, const std::filesystem::path& module) {
  const std::vector<uint8_t> bytes = Read(module);
  if (bytes.size() < 64) return;
  const std::string stem = module.stem().string();
  const bool is64 = bytes[4] == 2;
  Write(folder / (stem), bytes);
  // Cut inside the section table, which linkers put last.
  Write(folder / (stem + "-cut-table"), {bytes.begin(), bytes.end() - 24});
  Write(folder / (stem + "-cut-half"), {bytes.begin(), bytes.begin() + bytes.size() / 2});
  std::vector<uint8_t> pastEnd = bytes;
  PutLittle(pastEnd, is64 ? 40 : 32, bytes.size(), is64 ? 8 : 4);  // e_shoff
  Write(folder / (stem + "-table-past-end"), pastEnd);
  std::vector<uint8_t> extended = bytes;
  PutLittle(extended, is64 ? 62 : 50, 0xFFFF, 2);  // e_shstrndx: the index is in section 0
  Write(folder / (stem + "-extended-index"), extended);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: make_elf_seed_corpus <folder> [module...]\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  for (bool is64 : {false, true})
    for (bool bigEndian : {false, true})
      Write(folder / (std::string(is64 ? "sample64" : "sample32") + (bigEndian ? "be" : "le")),
            BuildElfImage(Sample(is64, bigEndian)).bytes);

  // The section count in section 0, as files with very many sections have it.
  ElfImage extendedCount = BuildElfImage(Sample(true, false));
  extendedCount.Put(extendedCount.SizeField(0), extendedCount.namesIndex + 1, extendedCount.AddressWidth());
  extendedCount.Put(extendedCount.ShnumField(), 0, 2);
  Write(folder / "extended-count", extendedCount.bytes);

  for (int i = 2; i < argc; ++i) WriteDamagedForms(folder, argv[i]);
  return 0;
}
