// The host video-frame library's bottleneck functions: the image operations
// of the legacy plug-in suites, on pixel buffers (VF/PixelBuffer.h), with C
// linkage.
//
// Coordinates are those of the buffers' bounds. Rectangles and corner points
// lie on pixel edges: the rectangle {0, 0, 4, 2} covers 8 pixels, and its
// corners are (0, 0), (4, 0), (4, 2), (0, 2). A quadrilateral is given by
// four corners in the order top-left, top-right, bottom-right, bottom-left of
// the rectangle it stands for; it must be convex with a non-zero area.
//
// Every function returns kBNNoErr or kBNErrBadParameter and then writes
// nothing: for a null buffer or pointer, an empty rectangle, a source area
// that does not lie inside its buffer's bounds, a degenerate quadrilateral,
// or a bad kernel. Destination pixels outside the destination's bounds are
// not written (clipped). Sampling takes the source pixel under the point
// that a destination pixel's centre maps to (nearest neighbour), so a
// mapping between integer-sized areas is exact. Source and destination must
// be different buffers, except for bn_DoIndexMap.
#pragma once

#include <cstdint>

#include "VF/PixelBuffer.h"
#include "WinTypes.h"

typedef struct MvPoint {
  int32_t x, y;
} MvPoint;

// A 16.16 fixed-point number: 0x00010000 is 1.0.
typedef int32_t MvFixed;
typedef struct MvFixedPoint {
  MvFixed x, y;
} MvFixedPoint;

inline constexpr int32_t kBNNoErr = 0;
inline constexpr int32_t kBNErrBadParameter = -1;

extern "C" {

// Scales the source rectangle into the destination rectangle.
int32_t bn_StretchBits(MvPixHandle src, const RECT* srcRect, MvPixHandle dst, const RECT* dstRect);

// Maps the source rectangle onto the destination quadrilateral (perspective).
int32_t bn_DistortPolygon(MvPixHandle src, const RECT* srcRect, MvPixHandle dst,
                          const MvPoint dstCorners[4]);
// Maps the source quadrilateral onto the destination rectangle: the inverse
// of bn_DistortPolygon, which straightens a distorted area.
int32_t bn_MapPolygon(MvPixHandle src, const MvPoint srcCorners[4], MvPixHandle dst,
                      const RECT* dstRect);
// bn_DistortPolygon with fixed-point destination corners.
int32_t bn_DistortFixed(MvPixHandle src, const RECT* srcRect, MvPixHandle dst,
                        const MvFixedPoint dstCorners[4]);
// Maps a fixed-point source quadrilateral onto a fixed-point destination one.
int32_t bn_FixedToFixed(MvPixHandle src, const MvFixedPoint srcCorners[4], MvPixHandle dst,
                        const MvFixedPoint dstCorners[4]);

// Per-channel lookup: each pixel of `area` in the destination gets, for each
// channel, table[value of that channel in the source pixel]. A table is 256
// bytes; a null table leaves its channel as in the source. `area` must lie
// inside both buffers; src and dst may be the same buffer (in place).
int32_t bn_DoIndexMap(MvPixHandle src, MvPixHandle dst, const RECT* area, const uint8_t* alphaMap,
                      const uint8_t* redMap, const uint8_t* greenMap, const uint8_t* blueMap);

// Convolution of `area` (inside both buffers) with a square kernel of
// kernelSize x kernelSize weights (odd, 1 to 15), row by row from the top.
// Each colour channel of a destination pixel becomes
//   clamp(sum(weight * source channel) / divisor + bias, 0, 255)
// (the division rounds toward zero); alpha is copied from the source.
// Source pixels beyond the area's edge repeat the edge pixel. divisor != 0.
int32_t DoConvolve(MvPixHandle src, MvPixHandle dst, const RECT* area, const int32_t* kernel,
                   int32_t kernelSize, int32_t divisor, int32_t bias);

}  // extern "C"
