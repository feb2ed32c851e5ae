// The readable description of a PiPL, for diagnostics.
#include <algorithm>
#include <string_view>
#include <vector>

#include "PiPLFormat.h"
#include "PiPLRecords.h"
#include "PiPLText.h"
#include "PlugHarbor/PiPL.h"
#include "kelpcore/UTF16OutputStream.h"

namespace ML {

// Literals as views: their lengths are known where they are written.
using namespace std::string_view_literals;

namespace {

struct ParameterRecord {
  uint32_t index;
  pipl::Bytes data;
};

// The aPAR record of each parameter index below `count`, ascending by index;
// of several records with one index the first in the list counts, as for
// GetAnimParamProperty. One walk of the list and a sort keep the dump's cost
// near linear in the list's size, whatever parameter count the filter record
// claims.
std::vector<ParameterRecord> ParameterRecords(pipl::Bytes list, int32_t count) {
  std::vector<ParameterRecord> records;
  if (count <= 0) return records;
  pipl::PropertyCursor cursor(list);
  while (auto record = cursor.Next())
    if (record->key == kPiPLKey_ParamAtom && record->id < static_cast<uint32_t>(count))
      records.push_back({record->id, record->data});
  // A stable sort keeps records of one index in walk order, so unique keeps
  // the first.
  const auto byIndex = [](const ParameterRecord& a, const ParameterRecord& b) { return a.index < b.index; };
  std::stable_sort(records.begin(), records.end(), byIndex);
  const auto sameIndex = [](const ParameterRecord& a, const ParameterRecord& b) {
    return a.index == b.index;
  };
  records.erase(std::unique(records.begin(), records.end(), sameIndex), records.end());
  return records;
}

void DumpParameter(kelpcore::UTF16OutputStream& out, int32_t index, const ANIM_ParamAtom& atom,
                   const pipl::TextReader& text) {
  const std::string_view name(atom.name, std::find(atom.name, std::end(atom.name), '\0'));
  out << u"Param "sv << index << kelpcore::endl;
  out << u"Name:\t"sv << text.CodePageText(name) << kelpcore::endl;
  out << u"ID:\t"sv << atom.id << kelpcore::endl;
  out << u"DataType:\t"sv << atom.dataType << kelpcore::endl;
  out << u"Valid Min:\t"sv << atom.validMin << kelpcore::endl;
  out << u"Valid Max:\t"sv << atom.validMax << kelpcore::endl;
}

}  // namespace

void PiPL::DumpInfo(kelpcore::UTF16OutputStream& out) const {
  out << u"Name:\t"sv << GetName() << kelpcore::endl;
  out << u"MatchName:\t"sv << GetMatchName().ToString() << kelpcore::endl;
  out << u"Kind:\t"sv << GetKind() << kelpcore::endl;
  out << u"Version:\t"sv << GetVersion() << kelpcore::endl;
  out << u"SpecVersion:\t"sv << GetSpecVersion() << kelpcore::endl;
  out << u"Category:\t"sv << GetCategory() << kelpcore::endl;
  DumpFilterRecords(out);
  out << kelpcore::endl;
}

// The filter record and the parameter records it announces; a parameter
// without a record is left out.
void PiPL::DumpFilterRecords(kelpcore::UTF16OutputStream& out) const {
  ANIM_FilterInfo info{};
  if (GetAnimFilterInfo(&info) != 0) return;
  out << u"ANIM_FilterInfo - MajorVersion:\t"sv << info.majorVersion << kelpcore::endl;
  out << u"ANIM_FilterInfo - MinorVersion:\t"sv << info.minorVersion << kelpcore::endl;
  out << u"ANIM_FilterInfo - Number Parameters\t"sv << info.numParameters << kelpcore::endl;
  out << u"ANIM_FilterInfo - Flags:\t0x"sv << kelpcore::hex << info.flags << kelpcore::dec
      << kelpcore::endl;
  const pipl::TextReader text;
  for (const ParameterRecord& record : ParameterRecords(mBytes, info.numParameters)) {
    if (const auto atom = pipl::DecodeParamRecord(record.data))
      DumpParameter(out, static_cast<int32_t>(record.index), *atom, text);
  }
}

}  // namespace ML
