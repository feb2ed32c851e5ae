// The host media foundation's media manager: the one object that the media
// layer tells about changes the host's media engine must know of.
#pragma once

#include <cstdint>

#include "XKT/InterfaceRef.h"
#include "XKT/Unknown.h"

namespace MF {

class IMediaManager : public XKTUnknown {
 public:
  // A callback instance ID was removed: `id` no longer names an object. The
  // two further arguments are reserved and passed as 0. The result is the
  // manager's own; callers may ignore it.
  virtual XKT::XKTRESULT CallbackInstanceIDRemoved(int32_t id, int32_t reserved1,
                                                   int32_t reserved2) = 0;
};

// The media manager the host set, or null when it has set none. Thread-safe.
XKT::InterfaceRef<IMediaManager> GetMediaManager();
// The host sets (or with null, drops) its media manager. Thread-safe.
void SetMediaManager(XKT::InterfaceRef<IMediaManager> manager);

}  // namespace MF
