// The effect's German resources: its property list only.
#include <PlugHarbor/SDK/PluginKit.h>

namespace sdk = PlugHarbor::SDK;

PLUGHARBOR_PIPL(sdk::Kind(sdk::kKindEffect),
                sdk::Name("Fremder Effekt"),
                sdk::MatchName("Outside Effect"),
                sdk::Category("Draussen"),
                sdk::Version(0x00020001),
                sdk::EntryPoint("OutsideMain"));
