// A quick image filter (.q7f) of another kind: without a match name of its
// own, the host names it "QK." followed by its name.
#include <PlugHarbor/SDK/PluginKit.h>

namespace sdk = PlugHarbor::SDK;

PLUGHARBOR_PIPL(sdk::Kind(sdk::kKindQuickFilter),
                sdk::Name("Sharpen"),
                sdk::Category("$$$/Examples/Category/Sharpen=Sharpen"),  // looked up in the host's translations
                sdk::LegacyVersion(3),
                sdk::EntryPoint("FilterMain"));

PLUGHARBOR_ENTRY_POINT(FilterMain) { return 0; }
