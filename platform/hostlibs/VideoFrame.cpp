#include "VF/VideoFrame.h"

#include "NestingLevel.h"

namespace VF {
namespace {
Host::detail::NestingLevel gLevel;
}

int32_t Initialize() {
  gLevel.Raise();
  return 0;
}

int32_t Shutdown() {
  gLevel.Lower();
  return 0;
}

int32_t InitializationLevel() { return gLevel.Get(); }

}  // namespace VF
