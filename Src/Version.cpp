#include "PlugHarbor/Version.h"

#include "PlugHarbor/PlugHarbor.h"

namespace ML::PlugHarbor {

const char* GetVersionString() { return PLUGHARBOR_VERSION_STRING; }

}  // namespace ML::PlugHarbor
