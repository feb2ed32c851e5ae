// A meta-plug-in: one file, Shapes.mvrp, that carries three plug-ins of two
// types, two generators and one transition. The host hands each plug-in to
// the component registered for its type; the type numbers below stand for
// those the host's components use.
#include <PlugHarbor/SDK/MetaPluginKit.h>

namespace {

namespace sdk = PlugHarbor::SDK;

constexpr sdk::MVPluginType kGeneratorType = 1;
constexpr sdk::MVPluginType kTransitionType = 2;

constexpr auto kCircleList = sdk::PropertyList(sdk::Kind(sdk::MakeFourCC("Gnrt")),
                                               sdk::Name("Circle"),
                                               sdk::MatchName("Example Shapes Circle"),
                                               sdk::Category("Shapes"), sdk::Version(0x00010000));
constexpr auto kSquareList = sdk::PropertyList(sdk::Kind(sdk::MakeFourCC("Gnrt")),
                                               sdk::Name("Square"),
                                               sdk::MatchName("Example Shapes Square"),
                                               sdk::Category("Shapes"), sdk::Version(0x00010000));
constexpr auto kIrisList = sdk::PropertyList(sdk::Kind(sdk::MakeFourCC("Trns")),
                                             sdk::Name("Iris"),
                                             sdk::MatchName("Example Shapes Iris"),
                                             sdk::Category("Shapes"), sdk::Version(0x00010000));

// Position i is plug-in index i. The private data go unread to the type's
// handler; here they tell the generators which shape to draw.
constexpr sdk::MetaPluginEntry kPlugins[] = {
    {.type = kGeneratorType, .propertyList = kCircleList, .privateData1 = 1},
    {.type = kGeneratorType, .propertyList = kSquareList, .privateData1 = 2},
    {.type = kTransitionType, .propertyList = kIrisList},
};

}  // namespace

PLUGHARBOR_META_PLUGIN_ENTRY_POINT(selector, parameter) {
  switch (selector) {
    case sdk::kMetaSelectorStartup:
      // *static_cast<const uint16_t*>(parameter) is the host's language;
      // a non-zero answer would refuse loading.
      return 0;
    case sdk::kMetaSelectorShutdown:
      return 0;
    default:
      return sdk::ServeMetaPluginTable(kPlugins, selector, parameter);
  }
}
