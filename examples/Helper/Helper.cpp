// A module without a property list: the host can load it and find its entry
// points, but has nothing to list. "plugharbor inspect" says so.
#include <PlugHarbor/SDK/PluginKit.h>

PLUGHARBOR_ENTRY_POINT(HelperMain) { return 0; }
