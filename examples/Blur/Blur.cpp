// An effect module (.tzx): a property list with a legacy filter record and
// two parameters, and the entry point the host calls.
#include <PlugHarbor/SDK/PluginKit.h>

namespace sdk = PlugHarbor::SDK;

PLUGHARBOR_PIPL(sdk::Kind(sdk::kKindEffect),
                sdk::Name("Gaussian Blur"),
                sdk::MatchName("Example Gaussian Blur"),  // the host lists it as "TZ.Example Gaussian Blur"
                sdk::Category("Blur & Sharpen"),
                sdk::Version(0x00010002),
                sdk::SpecVersion(2),
                sdk::EntryPoint("EffectMain"),
                sdk::Filter({.majorVersion = 1, .minorVersion = 2, .flags = 0x3, .parameterCount = 2}),
                sdk::Parameter(0, {.name = "Radius", .id = 1, .dataType = 2, .validMin = 0.1, .validMax = 500}),
                sdk::LocalizedParameter(1, "$$$/Examples/Blur/Repeat=Repeat edge pixels",
                                        {.id = 2, .dataType = 1, .validMin = 0, .validMax = 1}));

PLUGHARBOR_ENTRY_POINT(EffectMain) { return 0; }
