// The legacy callback suites, as a plug-in sees them: the piSuites table of
// memory, window, pixel-buffer and utility functions, and the BottleRec
// table of image functions. The host hands a plug-in pointers to both; a
// plug-in calls the host through their entries and must not keep either
// pointer beyond the call it was given them in. This header stands alone
// (no host headers) and keeps the tables' byte layout: 32-bit pointers on a
// 32-bit build (piSuites 24 bytes; sub-tables 48, 8, 36, 36, 68; BottleRec
// 90 with 2-byte packing), 8-byte pointers on a 64-bit one.
//
//   #include <PlugHarbor/SDK/LegacySuites.h>
//   namespace sdk = PlugHarbor::SDK;
//   const sdk::piPixelFuncs& pixels = *suites->pixelFuncs;
//   sdk::Rect bounds{0, 0, 64, 32};
//   sdk::MvPixHandle frame = pixels.newPixels(&bounds);
//   ...
//   pixels.dispose(frame);
//
// An entry may be null when the host does not provide it; check before use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PlugHarbor::SDK {

// ---- Types ---------------------------------------------------------------

// A rectangle on pixel edges: left and top inside, right and bottom outside.
struct Rect {
  int32_t left, top, right, bottom;
};
struct MvPoint {
  int32_t x, y;
};
// 16.16 fixed point: 0x00010000 is 1.0.
using MvFixed = int32_t;
struct MvFixedPoint {
  MvFixed x, y;
};

// A pointer block (never moves) and a handle (points to a master pointer
// that points to the block; the block may move unless the handle is locked).
using MvPtr = char*;
using MvHandle = char**;
// A pixel buffer: 32-bit pixels 0xAARRGGBB (bytes B, G, R, A in memory).
struct MvPixBuffer;
using MvPixHandle = MvPixBuffer*;
// The host's main window, opaque.
struct HostWindow;
using WindowHandle = HostWindow*;

inline constexpr int32_t kPluginSuitesVersion = 9;

// Results of the memory size setters.
inline constexpr int32_t kMvNoErr = 0;
inline constexpr int32_t kMvErrNoMemory = -1;      // or a locked/pointer block cannot grow in place
inline constexpr int32_t kMvErrInvalidBlock = -2;  // a null block or a negative size
// Results of the image functions.
inline constexpr int32_t kBNNoErr = 0;
inline constexpr int32_t kBNErrBadParameter = -1;  // nothing was written

// ---- Memory (sizes are signed 32-bit byte counts) -------------------------

using MvNewPtrProc = MvPtr (*)(int32_t size);                  // null on failure
using MvSetPtrSizeProc = int32_t (*)(MvPtr ptr, int32_t size);  // in place only
using MvGetPtrSizeProc = int32_t (*)(MvPtr ptr);
using MvDisposePtrProc = void (*)(MvPtr ptr);
using MvNewHandleProc = MvHandle (*)(int32_t size);
using MvSetHandleSizeProc = int32_t (*)(MvHandle handle, int32_t size);  // may move if unlocked
using MvGetHandleSizeProc = int32_t (*)(MvHandle handle);
using MvDisposeHandleProc = void (*)(MvHandle handle);
using MvNewPtrClearProc = MvPtr (*)(int32_t size);        // zero-filled
using MvNewHandleClearProc = MvHandle (*)(int32_t size);  // zero-filled
using MvHLockProc = void (*)(MvHandle handle);    // a flag, not a count
using MvHUnlockProc = void (*)(MvHandle handle);

struct piMemoryFuncs {
  MvNewPtrProc newPtr;
  MvSetPtrSizeProc setPtrSize;
  MvGetPtrSizeProc getPtrSize;
  MvDisposePtrProc disposePtr;
  MvNewHandleProc newHandle;
  MvSetHandleSizeProc setHandleSize;
  MvGetHandleSizeProc getHandleSize;
  MvDisposeHandleProc disposeHandle;
  MvNewPtrClearProc newPtrClear;
  MvNewHandleClearProc newHandleClear;
  MvHLockProc hLock;
  MvHUnlockProc hUnlock;
};

// ---- Window -----------------------------------------------------------------

using RedrawMainWindowProc = void (*)();               // the main window and its children
using GetMainWindowHandleProc = WindowHandle (*)();    // null when there is none

struct piWindowFuncs {
  RedrawMainWindowProc redrawMainWindow;
  GetMainWindowHandleProc getMainWindowHandle;
};

// ---- Pixel buffers ----------------------------------------------------------
// Pixel (x, y) is at (char*)getPixels(b) + (y - bounds.top) * rowbytes + (x - bounds.left) * 4.

using MpixGetPixelsProc = void* (*)(MvPixHandle buffer);
using MpixGetBoundsProc = void (*)(MvPixHandle buffer, Rect* outBounds);
using MpixGetRowbytesProc = int32_t (*)(MvPixHandle buffer);
using MpixNewProc = MvPixHandle (*)(const Rect* bounds);  // cleared pixels; null on failure
using MpixDisposeProc = void (*)(MvPixHandle buffer);
using MpixLockPixelsProc = int32_t (*)(MvPixHandle buffer);  // 1 when locked
using MpixUnlockPixelsProc = void (*)(MvPixHandle buffer);
// Numerator and denominator (each pointer may be null); 1 for non-square pixels.
using GetPixelAspectRatioPartsProc = int32_t (*)(MvPixHandle buffer, uint32_t* outNumerator,
                                                 uint32_t* outDenominator);
// The box of the pixels whose alpha is not 0; 0 (and an empty box) when none.
using MpixGetAlphaBoundsProc = int32_t (*)(MvPixHandle buffer, Rect* outBounds);

struct piPixelFuncs {
  MpixGetPixelsProc getPixels;
  MpixGetBoundsProc getBounds;
  MpixGetRowbytesProc getRowbytes;
  MpixNewProc newPixels;
  MpixDisposeProc dispose;
  MpixLockPixelsProc lockPixels;
  MpixUnlockPixelsProc unlockPixels;
  GetPixelAspectRatioPartsProc getPixelAspectRatioParts;
  MpixGetAlphaBoundsProc getAlphaBounds;
};

// Nine entries with no function for plug-ins.
struct piReservedFuncs {
  void* entries[9];
};

// ---- Utility: the timeline of the call, named by its callback instance ID ----

// In and out points in the sequence's time-base units; 0 or -1 (failure).
using GetWorkAreaProc = int32_t (*)(int32_t callbackInstanceID, int32_t* outIn, int32_t* outOut);
// The sequence's time base (scale units per second, sampleSize units per frame); 0, 0 on failure.
using GetSequenceTimeBaseProc = void (*)(int32_t callbackInstanceID, uint32_t* outScale,
                                         int32_t* outSampleSize);
// The edit line's position; 0 when it has none, -1 on failure.
using GetEditLineProc = int32_t (*)(int32_t callbackInstanceID);

struct piUtilFuncs {
  void* unused1to7[7];
  GetWorkAreaProc getWorkArea;  // entry 8
  void* unused9to10[2];
  GetSequenceTimeBaseProc getSequenceTimeBase;  // entry 11
  GetEditLineProc getEditLine;                  // entry 12
  void* unused13to17[5];
};

struct piSuites {
  int32_t version;  // kPluginSuitesVersion
  piMemoryFuncs* memoryFuncs;
  piWindowFuncs* windowFuncs;
  piPixelFuncs* pixelFuncs;
  piReservedFuncs* reservedFuncs;
  piUtilFuncs* utilFuncs;
};

// ---- Image functions ----------------------------------------------------------
// Coordinates of the buffers' bounds, on pixel edges. Quadrilateral corners
// in the order top-left, top-right, bottom-right, bottom-left; convex.
// Nearest-neighbour sampling; destination pixels outside its bounds are
// not written; source areas must lie inside their buffer.

using StretchBitsProc = int32_t (*)(MvPixHandle src, const Rect* srcRect, MvPixHandle dst,
                                    const Rect* dstRect);
using DistortPolygonProc = int32_t (*)(MvPixHandle src, const Rect* srcRect, MvPixHandle dst,
                                       const MvPoint dstCorners[4]);
using MapPolygonProc = int32_t (*)(MvPixHandle src, const MvPoint srcCorners[4], MvPixHandle dst,
                                   const Rect* dstRect);
using DistortFixedProc = int32_t (*)(MvPixHandle src, const Rect* srcRect, MvPixHandle dst,
                                     const MvFixedPoint dstCorners[4]);
using FixedToFixedProc = int32_t (*)(MvPixHandle src, const MvFixedPoint srcCorners[4],
                                     MvPixHandle dst, const MvFixedPoint dstCorners[4]);
// 256-byte tables per channel, null for unchanged; src may be dst.
using DoIndexMapProc = int32_t (*)(MvPixHandle src, MvPixHandle dst, const Rect* area,
                                   const uint8_t* alphaMap, const uint8_t* redMap,
                                   const uint8_t* greenMap, const uint8_t* blueMap);
// Square odd kernel (1 to 15), colour = clamp(sum / divisor + bias, 0, 255),
// alpha copied, edge pixels repeated.
using DoConvolveProc = int32_t (*)(MvPixHandle src, MvPixHandle dst, const Rect* area,
                                   const int32_t* kernel, int32_t kernelSize, int32_t divisor,
                                   int32_t bias);

#pragma pack(push, 2)
struct BottleRec {
  uint8_t unused0to29[30];
  StretchBitsProc stretchBits;
  DistortPolygonProc distortPolygon;
  MapPolygonProc mapPolygon;
  void* unused4[4];
  DistortFixedProc distortFixed;
  FixedToFixedProc fixedToFixed;
  void* unused3[3];
  DoIndexMapProc doIndexMap;
  DoConvolveProc doConvolve;
  uint8_t unused86to89[4];
};
#pragma pack(pop)

namespace detail {
inline constexpr size_t kPointer = sizeof(void*);
}

static_assert(sizeof(Rect) == 16 && sizeof(MvPoint) == 8 && sizeof(MvFixedPoint) == 8);
static_assert(sizeof(piSuites) == 6 * detail::kPointer);
static_assert(sizeof(piMemoryFuncs) == 12 * detail::kPointer);
static_assert(sizeof(piWindowFuncs) == 2 * detail::kPointer);
static_assert(sizeof(piPixelFuncs) == 9 * detail::kPointer);
static_assert(sizeof(piReservedFuncs) == 9 * detail::kPointer);
static_assert(sizeof(piUtilFuncs) == 17 * detail::kPointer);
static_assert(offsetof(piUtilFuncs, getWorkArea) == 7 * detail::kPointer);
static_assert(offsetof(piUtilFuncs, getEditLine) == 11 * detail::kPointer);
static_assert(offsetof(BottleRec, stretchBits) == 30);
static_assert(offsetof(BottleRec, doConvolve) == 30 + 13 * detail::kPointer);
static_assert(sizeof(BottleRec) == 34 + 14 * detail::kPointer);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(piSuites) == 24 && sizeof(piMemoryFuncs) == 48 && sizeof(piWindowFuncs) == 8);
static_assert(sizeof(piPixelFuncs) == 36 && sizeof(piReservedFuncs) == 36 && sizeof(piUtilFuncs) == 68);
static_assert(offsetof(piPixelFuncs, getPixelAspectRatioParts) == 28);
static_assert(offsetof(piUtilFuncs, getWorkArea) == 28 && offsetof(piUtilFuncs, getEditLine) == 44);
static_assert(sizeof(BottleRec) == 90 && offsetof(BottleRec, mapPolygon) == 38);
static_assert(offsetof(BottleRec, distortFixed) == 58 && offsetof(BottleRec, doIndexMap) == 78);
#endif

}  // namespace PlugHarbor::SDK
