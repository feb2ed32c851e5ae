// The PiPL's parse step: its values go through the list's parse and back.
#include "PiPLParse.h"
#include "PlugHarbor/PiPL.h"

namespace ML {

void PiPL::Parse() {
  pipl::PiPLValues values{std::move(mName), UTF8String(mMatchName.View()), std::move(mCategory),
                          mKind, mVersion, mSpecVersion, std::move(mEntryPointName)};
  pipl::ParseValues(mData, values);
  mName = std::move(values.name);
  if (values.matchName != mMatchName.View())
    mMatchName = XKT::ImmutableString::CreateDynamic(std::string_view(values.matchName));
  mCategory = std::move(values.category);
  mKind = values.kind;
  mVersion = values.version;
  mSpecVersion = values.specVersion;
  mEntryPointName = std::move(values.entryPointName);
}

}  // namespace ML
