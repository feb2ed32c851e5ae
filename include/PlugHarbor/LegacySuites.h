// The legacy callback-suite tables that the host hands to older SDK
// plug-ins: piSuites (memory, window, pixel-buffer and utility functions)
// and BottleRec (the bottleneck image functions).
//
// Both are byte layouts shared with plug-ins, in the order given: on a
// 32-bit build every pointer is 4 bytes (piSuites 24 bytes, its sub-tables
// 48, 8, 36, 36 and 68, BottleRec 90 with 2-byte packing); on a 64-bit
// build every pointer field is 8 bytes. The static_asserts below pin both.
//
// Library start-up builds both tables and makes them current; shut-down
// frees whatever is current. The library owns the current tables: piSuites
// and its five sub-tables are freed with MvDisposePtr, BottleRec with
// ::operator delete. A table that the host sets must come from the same
// allocators (MvNewPtr/MvNewPtrClear for piSuites and each non-null
// sub-table; ::operator new(sizeof(BottleRec)) for BottleRec). Plug-ins must
// not keep pointers into the tables across a shut-down.
//
// The setters and getters take no lock; the host calls them on its start-up
// thread. This header needs only the host's plain C interfaces, so it builds
// on its own for a 32-bit target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Mv/MvMemory.h"
#include "PlugHarbor/Export.h"
#include "VF/Bottleneck.h"
#include "VF/PixelBuffer.h"
#include "WinTypes.h"

// Entries of this library's own (the others are the host libraries' functions).
using piRedrawMainWindowProc = void (*)();
using piGetMainWindowHandleProc = HWND (*)();
// (buffer, numerator or null, denominator or null) -> 1 for non-square pixels, else 0.
using piGetPixelAspectRatioPartsProc = int32_t (*)(MvPixHandle, uint32_t*, uint32_t*);
// The timeline utility callbacks: (callback instance ID, in point, out point) -> 0 or -1.
using piGetWorkAreaProc = int32_t (*)(int32_t, int32_t*, int32_t*);
// (callback instance ID, scale, sampleSize).
using piGetSequenceTimeBaseProc = void (*)(int32_t, uint32_t*, int32_t*);
// (callback instance ID) -> the edit line's position, 0 for none, -1 on failure.
using piGetEditLineProc = int32_t (*)(int32_t);

struct piMemoryFuncs {
  decltype(&MvNewPtr) newPtr;
  decltype(&MvSetPtrSize) setPtrSize;
  decltype(&MvGetPtrSize) getPtrSize;
  decltype(&MvDisposePtr) disposePtr;
  decltype(&MvNewHandle) newHandle;
  decltype(&MvSetHandleSize) setHandleSize;
  decltype(&MvGetHandleSize) getHandleSize;
  decltype(&MvDisposeHandle) disposeHandle;
  decltype(&MvNewPtrClear) newPtrClear;
  decltype(&MvNewHandleClear) newHandleClear;
  decltype(&MvHLock) hLock;
  decltype(&MvHUnlock) hUnlock;
};

struct piWindowFuncs {
  piRedrawMainWindowProc redrawMainWindow;
  piGetMainWindowHandleProc getMainWindowHandle;
};

struct piPixelFuncs {
  decltype(&mpixGetPixels) getPixels;
  decltype(&mpixGetBounds) getBounds;
  decltype(&mpixGetRowbytes) getRowbytes;
  decltype(&mpixNew) newPixels;
  decltype(&mpixDispose) dispose;
  decltype(&mpixLockPixels) lockPixels;
  decltype(&mpixUnlockPixels) unlockPixels;
  piGetPixelAspectRatioPartsProc getPixelAspectRatioParts;
  decltype(&mpixGetAlphaBounds) getAlphaBounds;
};

// Nine entries that this library leaves null.
struct piReservedFuncs {
  void* entries[9];
};

// Seventeen entries; this library fills the 8th, 11th and 12th.
struct piUtilFuncs {
  void* unused1to7[7];
  piGetWorkAreaProc getWorkArea;                  // entry 8
  void* unused9to10[2];
  piGetSequenceTimeBaseProc getSequenceTimeBase;  // entry 11
  piGetEditLineProc getEditLine;                  // entry 12
  void* unused13to17[5];
};

inline constexpr int32_t kPluginSuitesVersion = 9;

struct piSuites {
  int32_t version;  // kPluginSuitesVersion
  piMemoryFuncs* memoryFuncs;
  piWindowFuncs* windowFuncs;
  piPixelFuncs* pixelFuncs;
  piReservedFuncs* reservedFuncs;
  piUtilFuncs* utilFuncs;
};

#pragma pack(push, 2)
struct BottleRec {
  uint8_t unused0to29[30];  // not written by this library
  decltype(&bn_StretchBits) stretchBits;
  decltype(&bn_DistortPolygon) distortPolygon;
  decltype(&bn_MapPolygon) mapPolygon;
  void* unused4[4];
  decltype(&bn_DistortFixed) distortFixed;
  decltype(&bn_FixedToFixed) fixedToFixed;
  void* unused3[3];
  decltype(&bn_DoIndexMap) doIndexMap;
  decltype(&DoConvolve) doConvolve;
  uint8_t unused86to89[4];  // not written by this library
};
#pragma pack(pop)

namespace ML::detail {
inline constexpr size_t kPointerSize = sizeof(void*);
}  // namespace ML::detail

static_assert(sizeof(piMemoryFuncs) == 12 * ML::detail::kPointerSize);
static_assert(sizeof(piWindowFuncs) == 2 * ML::detail::kPointerSize);
static_assert(sizeof(piPixelFuncs) == 9 * ML::detail::kPointerSize);
static_assert(offsetof(piPixelFuncs, getPixelAspectRatioParts) == 7 * ML::detail::kPointerSize);
static_assert(sizeof(piReservedFuncs) == 9 * ML::detail::kPointerSize);
static_assert(sizeof(piUtilFuncs) == 17 * ML::detail::kPointerSize);
static_assert(offsetof(piUtilFuncs, getWorkArea) == 7 * ML::detail::kPointerSize);
static_assert(offsetof(piUtilFuncs, getSequenceTimeBase) == 10 * ML::detail::kPointerSize);
static_assert(offsetof(piUtilFuncs, getEditLine) == 11 * ML::detail::kPointerSize);
static_assert(offsetof(piSuites, memoryFuncs) == ML::detail::kPointerSize);
static_assert(sizeof(piSuites) == 6 * ML::detail::kPointerSize);
static_assert(offsetof(BottleRec, stretchBits) == 30);
static_assert(offsetof(BottleRec, distortFixed) == 30 + 7 * ML::detail::kPointerSize);
static_assert(offsetof(BottleRec, doIndexMap) == 30 + 12 * ML::detail::kPointerSize);
static_assert(sizeof(BottleRec) == 34 + 14 * ML::detail::kPointerSize);
#if UINTPTR_MAX == 0xFFFFFFFFu
// The 32-bit layout, byte for byte.
static_assert(sizeof(piSuites) == 24 && sizeof(piMemoryFuncs) == 48 && sizeof(piWindowFuncs) == 8);
static_assert(sizeof(piPixelFuncs) == 36 && sizeof(piReservedFuncs) == 36 && sizeof(piUtilFuncs) == 68);
static_assert(offsetof(piPixelFuncs, getPixelAspectRatioParts) == 28);
static_assert(offsetof(piUtilFuncs, getWorkArea) == 28 && offsetof(piUtilFuncs, getEditLine) == 44);
static_assert(sizeof(BottleRec) == 90 && offsetof(BottleRec, mapPolygon) == 38);
static_assert(offsetof(BottleRec, distortFixed) == 58 && offsetof(BottleRec, doConvolve) == 82);
#endif

namespace ML {

// Non-null: becomes the current table (the previous one is not freed).
// Null: frees the current table and each non-null sub-table, and holds none.
PLUGHARBOR_EXPORT void SetPluginSuitePtr(piSuites* inSuites);
// The current table, or null.
PLUGHARBOR_EXPORT piSuites* GetPluginSuitePtr();
// Non-null: becomes the current record (the previous one is not freed).
// Null: frees the current record and holds none.
PLUGHARBOR_EXPORT void SetBottleneckSuitePtr(BottleRec* inBottlenecks);
// The current record, or null.
PLUGHARBOR_EXPORT BottleRec* GetBottleneckSuitePtr();

}  // namespace ML
