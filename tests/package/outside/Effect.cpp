// An effect plug-in written as an outside author would: the kit's header,
// a property list and the entry point it names.
#include <PlugHarbor/SDK/PluginKit.h>

namespace sdk = PlugHarbor::SDK;

PLUGHARBOR_PIPL(sdk::Kind(sdk::kKindEffect),
                sdk::Name("Outside Effect"),
                sdk::MatchName("Outside Effect"),
                sdk::Category("Outside"),
                sdk::Version(0x00020001),
                sdk::EntryPoint("OutsideMain"));

PLUGHARBOR_ENTRY_POINT(OutsideMain) { return 42; }
