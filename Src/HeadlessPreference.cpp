#include "HeadlessPreference.h"

namespace ML {

// Reading the preference from the back end comes with the back end itself;
// until then the preference is missing, which reads as true.
bool HeadlessHostLoadsExporters() { return true; }

}  // namespace ML
