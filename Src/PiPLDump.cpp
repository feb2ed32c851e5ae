// The readable description of a PiPL, for diagnostics.
#include <algorithm>
#include <vector>

#include "PiPLFormat.h"
#include "PiPLText.h"
#include "PlugHarbor/PiPL.h"
#include "kelpcore/UTF16OutputStream.h"

namespace ML {
namespace {

// The parameter indices below `count` that have an aPAR record, ascending.
// Walking the list once keeps the dump's cost bounded by the list's size,
// whatever parameter count the filter record claims.
std::vector<int32_t> PresentParameterIndices(pipl::Bytes list, int32_t count) {
  std::vector<int32_t> indices;
  if (count <= 0) return indices;
  pipl::PropertyCursor cursor(list);
  while (auto record = cursor.Next())
    if (record->key == kPiPLKey_ParamAtom && record->id < static_cast<uint32_t>(count))
      indices.push_back(static_cast<int32_t>(record->id));
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

void DumpParameter(kelpcore::UTF16OutputStream& out, int32_t index, const ANIM_ParamAtom& atom,
                   const pipl::TextReader& text) {
  const std::string_view name(atom.name, std::find(atom.name, std::end(atom.name), '\0'));
  out << u"Param " << index << kelpcore::endl;
  out << u"Name:\t" << text.CodePageText(name) << kelpcore::endl;
  out << u"ID:\t" << atom.id << kelpcore::endl;
  out << u"DataType:\t" << atom.dataType << kelpcore::endl;
  out << u"Valid Min:\t" << atom.validMin << kelpcore::endl;
  out << u"Valid Max:\t" << atom.validMax << kelpcore::endl;
}

}  // namespace

void PiPL::DumpInfo(kelpcore::UTF16OutputStream& out) const {
  out << u"Name:\t" << GetName() << kelpcore::endl;
  out << u"MatchName:\t" << GetMatchName().ToString() << kelpcore::endl;
  out << u"Kind:\t" << GetKind() << kelpcore::endl;
  out << u"Version:\t" << GetVersion() << kelpcore::endl;
  out << u"SpecVersion:\t" << GetSpecVersion() << kelpcore::endl;
  out << u"Category:\t" << GetCategory() << kelpcore::endl;
  DumpFilterRecords(out);
  out << kelpcore::endl;
}

// The filter record and the parameter records it announces; a parameter
// without a record is left out.
void PiPL::DumpFilterRecords(kelpcore::UTF16OutputStream& out) const {
  ANIM_FilterInfo info{};
  if (GetAnimFilterInfo(&info) != 0) return;
  out << u"ANIM_FilterInfo - MajorVersion:\t" << info.majorVersion << kelpcore::endl;
  out << u"ANIM_FilterInfo - MinorVersion:\t" << info.minorVersion << kelpcore::endl;
  out << u"ANIM_FilterInfo - Number Parameters\t" << info.numParameters << kelpcore::endl;
  out << u"ANIM_FilterInfo - Flags:\t0x" << kelpcore::hex << info.flags << kelpcore::dec
      << kelpcore::endl;
  const pipl::TextReader text;
  for (int32_t index : PresentParameterIndices(mData, info.numParameters)) {
    ANIM_ParamAtom atom{};
    if (GetAnimParamProperty(index, &atom) == 0) DumpParameter(out, index, atom, text);
  }
}

}  // namespace ML
