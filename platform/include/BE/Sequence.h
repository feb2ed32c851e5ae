// Sequences of the host back end.
//
// A sequence answers IID_ISequence, XKT::IID_IWeakReferenceCapable and, as
// the sequence offers them, IID_IPropertyInterface, IID_IMarkerOwner,
// IID_IDVDMarkerSource and MF::IID_IRenderableCutlistProvider.
#pragma once

#include "XKT/Unknown.h"
#include "kelpmediatypes/FrameRate.h"

namespace BE {

// {F68DCD83-8805-11D5-AF2D-9BFA89D4DDD4}
inline constexpr GUID IID_ISequence = {
    0xF68DCD83, 0x8805, 0x11D5, {0xAF, 0x2D, 0x9B, 0xFA, 0x89, 0xD4, 0xDD, 0xD4}};

class ISequence : public XKTUnknown {
 public:
  virtual kelpmediatypes::FrameRate GetFrameRate() = 0;
};

}  // namespace BE
