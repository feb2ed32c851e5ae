// The plug-in kit's declarations of the suite tables and the library's own
// describe the same bytes. Checked at compile time, on every target this
// unit is built for (scripts/check-32bit-layouts.sh builds it for 32-bit).
#include <PlugHarbor/SDK/LegacySuites.h>

#include <cstddef>

#include "PlugHarbor/LegacySuites.h"

namespace sdk = PlugHarbor::SDK;

// Names with sdk:: are the kit's and those without are the library's; the namespace is what lets
// both sets be included in one unit. The constants must agree because a plug-in is compiled
// against one set and called with values from the other.
static_assert(sdk::kPluginSuitesVersion == kPluginSuitesVersion);
static_assert(sdk::kMvNoErr == kMvNoErr && sdk::kMvErrNoMemory == kMvErrNoMemory &&
              sdk::kMvErrInvalidBlock == kMvErrInvalidBlock);
static_assert(sdk::kBNNoErr == kBNNoErr && sdk::kBNErrBadParameter == kBNErrBadParameter);
// These structures are passed by address between the two sides, so a difference in size would make
// one side read or write past the other's data.
static_assert(sizeof(sdk::Rect) == sizeof(RECT) && sizeof(sdk::MvPoint) == sizeof(MvPoint) &&
              sizeof(sdk::MvFixedPoint) == sizeof(MvFixedPoint));

// Equal size alone would not reveal two exchanged pointers of the same width, so the offset of
// each sub-table is compared as well.
static_assert(sizeof(sdk::piSuites) == sizeof(piSuites));
static_assert(offsetof(sdk::piSuites, memoryFuncs) == offsetof(piSuites, memoryFuncs));
static_assert(offsetof(sdk::piSuites, windowFuncs) == offsetof(piSuites, windowFuncs));
static_assert(offsetof(sdk::piSuites, pixelFuncs) == offsetof(piSuites, pixelFuncs));
static_assert(offsetof(sdk::piSuites, reservedFuncs) == offsetof(piSuites, reservedFuncs));
static_assert(offsetof(sdk::piSuites, utilFuncs) == offsetof(piSuites, utilFuncs));

// For the function tables, size and a few chosen entries are compared. An equal offset shows that
// the members before that entry take up the same room on both sides.
static_assert(sizeof(sdk::piMemoryFuncs) == sizeof(piMemoryFuncs));
static_assert(offsetof(sdk::piMemoryFuncs, newPtrClear) == offsetof(piMemoryFuncs, newPtrClear));
static_assert(offsetof(sdk::piMemoryFuncs, hUnlock) == offsetof(piMemoryFuncs, hUnlock));
static_assert(sizeof(sdk::piWindowFuncs) == sizeof(piWindowFuncs));
static_assert(offsetof(sdk::piWindowFuncs, getMainWindowHandle) ==
              offsetof(piWindowFuncs, getMainWindowHandle));
static_assert(sizeof(sdk::piPixelFuncs) == sizeof(piPixelFuncs));
static_assert(offsetof(sdk::piPixelFuncs, newPixels) == offsetof(piPixelFuncs, newPixels));
static_assert(offsetof(sdk::piPixelFuncs, getPixelAspectRatioParts) ==
              offsetof(piPixelFuncs, getPixelAspectRatioParts));
static_assert(offsetof(sdk::piPixelFuncs, getAlphaBounds) == offsetof(piPixelFuncs, getAlphaBounds));
// Compared by size alone; LegacySuitesTest expects its nine entries to be null.
static_assert(sizeof(sdk::piReservedFuncs) == sizeof(piReservedFuncs));
static_assert(sizeof(sdk::piUtilFuncs) == sizeof(piUtilFuncs));
static_assert(offsetof(sdk::piUtilFuncs, getWorkArea) == offsetof(piUtilFuncs, getWorkArea));
static_assert(offsetof(sdk::piUtilFuncs, getSequenceTimeBase) ==
              offsetof(piUtilFuncs, getSequenceTimeBase));
static_assert(offsetof(sdk::piUtilFuncs, getEditLine) == offsetof(piUtilFuncs, getEditLine));

// The function pointers of this record begin at byte 30, which is not a multiple of a 4-byte or
// 8-byte pointer. If either declaration lost its packing, stretchBits would move and the next
// check would fail.
static_assert(sizeof(sdk::BottleRec) == sizeof(BottleRec));
static_assert(offsetof(sdk::BottleRec, stretchBits) == offsetof(BottleRec, stretchBits));
static_assert(offsetof(sdk::BottleRec, distortPolygon) == offsetof(BottleRec, distortPolygon));
static_assert(offsetof(sdk::BottleRec, mapPolygon) == offsetof(BottleRec, mapPolygon));
// Four unnamed slots lie between mapPolygon and this entry, so it sits at 30 + 7 pointers: byte 86
// with 8-byte pointers, 58 with 4-byte ones. Dropping a slot on one side would shift it.
static_assert(offsetof(sdk::BottleRec, distortFixed) == offsetof(BottleRec, distortFixed));
static_assert(offsetof(sdk::BottleRec, fixedToFixed) == offsetof(BottleRec, fixedToFixed));
static_assert(offsetof(sdk::BottleRec, doIndexMap) == offsetof(BottleRec, doIndexMap));
// The last entry, at 30 + 13 pointers, so a slot added or lost anywhere before it shows here too.
static_assert(offsetof(sdk::BottleRec, doConvolve) == offsetof(BottleRec, doConvolve));
