// Blur.tzx.german: the German resources of the Blur example. A host whose
// user-interface language is German reads the property list from here.
#include <PlugHarbor/SDK/PluginKit.h>

namespace sdk = PlugHarbor::SDK;

PLUGHARBOR_PIPL(sdk::Kind(sdk::kKindEffect),
                sdk::Name("Gaußscher Weichzeichner"),
                sdk::MatchName("Example Gaussian Blur"),  // never translated: it identifies the plug-in
                sdk::Category("Weichzeichnungsfilter"),   // an old name; the host lists it as "Weich- und Scharfzeichnen"
                sdk::Version(0x00010002),
                sdk::SpecVersion(2),
                sdk::EntryPoint("EffectMain"),
                sdk::Filter({.majorVersion = 1, .minorVersion = 2, .flags = 0x3, .parameterCount = 2}),
                sdk::Parameter(0, {.name = "Radius", .id = 1, .dataType = 2, .validMin = 0.1, .validMax = 500}),
                sdk::Parameter(1, {.name = "Randpixel wiederholen", .id = 2, .dataType = 1, .validMin = 0, .validMax = 1}));
