// What the media foundation renders from: an object that provides a
// renderable cutlist. The library only passes such objects on.
#pragma once

#include "XKT/Unknown.h"

namespace MF {

// {52A4E49C-E8AB-488F-BEF6-EBE4DA165E38}
inline constexpr GUID IID_IRenderableCutlistProvider = {
    0x52A4E49C, 0xE8AB, 0x488F, {0xBE, 0xF6, 0xEB, 0xE4, 0xDA, 0x16, 0x5E, 0x38}};

class IRenderableCutlistProvider : public XKTUnknown {};

}  // namespace MF
