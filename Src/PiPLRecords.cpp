// The legacy filter and parameter records of a property list. Fields are
// decoded one by one from little-endian bytes; a record shorter than its
// form reads as its bytes followed by zeros, so nothing past the property's
// data is ever read.
#include <algorithm>
#include <array>
#include <cstring>

#include "PiPLRecords.h"

#include "Contract.h"
#include "PiPLFormat.h"
#include "PiPLText.h"
#include "PlugHarbor/PiPL.h"

namespace ML {
namespace {

constexpr size_t kFilterInfoSize = sizeof(ANIM_FilterInfo);
constexpr size_t kParamAtomSize = sizeof(ANIM_ParamAtom);
constexpr size_t kNameSize = sizeof(ANIM_ParamAtom::name);
// A localised parameter: a 96-byte zero-terminated key, then the atom from
// its id on.
constexpr size_t kLocalizedKeySize = 96;
constexpr size_t kAtomTailSize = kParamAtomSize - kNameSize;

// `size` bytes of `data` from `offset`, padded with zeros where it ends early.
template <size_t size>
std::array<uint8_t, size> PaddedCopy(pipl::Bytes data, size_t offset = 0) {
  std::array<uint8_t, size> bytes{};
  if (offset < data.size()) {
    const size_t available = std::min(size, data.size() - offset);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), available, bytes.begin());
  }
  return bytes;
}

ANIM_FilterInfo DecodeFilterInfo(pipl::Bytes data) {
  const auto bytes = PaddedCopy<kFilterInfoSize>(data);
  const pipl::Bytes view(bytes);
  ANIM_FilterInfo info{};
  info.majorVersion = *pipl::ReadInt32(view.subspan(0));
  info.minorVersion = *pipl::ReadInt32(view.subspan(4));
  std::memcpy(info.unused8, &bytes[8], sizeof info.unused8);
  info.flags = *pipl::ReadUInt32(view.subspan(12));
  info.numParameters = *pipl::ReadInt32(view.subspan(16));
  std::memcpy(info.unused20, &bytes[20], sizeof info.unused20);
  return info;
}

// Decodes the atom's fields from its offset 32 on; `tail` starts there.
void DecodeAtomTail(pipl::Bytes tail, ANIM_ParamAtom& atom) {
  const auto bytes = PaddedCopy<kAtomTailSize>(tail);
  const pipl::Bytes view(bytes);
  atom.id = *pipl::ReadInt32(view.subspan(0));
  atom.dataType = *pipl::ReadInt32(view.subspan(4));
  std::memcpy(atom.unused40, &bytes[8], sizeof atom.unused40);
  atom.validMin = *pipl::ReadDouble(view.subspan(12));
  atom.validMax = *pipl::ReadDouble(view.subspan(20));
  std::memcpy(atom.unused60, &bytes[28], sizeof atom.unused60);
}

ANIM_ParamAtom DecodePlainAtom(pipl::Bytes data) {
  ANIM_ParamAtom atom{};
  const auto name = PaddedCopy<kNameSize>(data);
  std::memcpy(atom.name, name.data(), kNameSize);
  DecodeAtomTail(data.subspan(std::min(kNameSize, data.size())), atom);
  return atom;
}

// The key's text in the system code page, without trailing NUL characters
// (every other character, a trailing "0" or "\" among them, is kept), cut to
// 31 bytes and zero-terminated.
void SetLocalizedName(std::string_view narrowKey, ANIM_ParamAtom& atom) {
  const pipl::TextReader text;
  std::string name = text.MultiByteText(text.LocalizedText(narrowKey));
  name.erase(name.find_last_not_of('\0') + 1);
  std::memset(atom.name, 0, kNameSize);
  name.copy(atom.name, kNameSize - 1);
}

ANIM_ParamAtom DecodeLocalizedAtom(pipl::Bytes data) {
  ANIM_ParamAtom atom{};
  SetLocalizedName(pipl::ReadCString(data.first(std::min(kLocalizedKeySize, data.size()))),
                   atom);
  DecodeAtomTail(data.subspan(std::min(kLocalizedKeySize, data.size())), atom);
  return atom;
}

}  // namespace

int32_t PiPL::GetAnimFilterInfo(ANIM_FilterInfo* out) const {
  ML_INPUT_CONTRACT(out != nullptr, __FILE__, __LINE__);
  const auto data = FindProperty(kPiPLKey_FilterInfo, 0);
  if (!data) return -1;
  *out = DecodeFilterInfo(*data);
  return 0;
}

std::optional<ANIM_ParamAtom> pipl::DecodeParamRecord(Bytes data) {
  if (IsLocalizationKey(data)) return DecodeLocalizedAtom(data);
  if (data.size() > kParamAtomSize) return std::nullopt;
  return DecodePlainAtom(data);
}

int32_t PiPL::GetAnimParamProperty(int32_t index, ANIM_ParamAtom* out) const {
  ML_INPUT_CONTRACT(out != nullptr, __FILE__, __LINE__);
  if (index < 0) return -1;
  const auto data = FindProperty(kPiPLKey_ParamAtom, static_cast<uint32_t>(index));
  if (!data) return -1;
  const auto atom = pipl::DecodeParamRecord(*data);
  if (!atom) return -1;
  *out = *atom;
  return 0;
}

}  // namespace ML
