// The host video-frame library's legacy pixel buffers, as the legacy plug-in
// suites hand them to plug-ins (C linkage).
//
// A pixel buffer covers its bounds rectangle (edges: left and top inside,
// right and bottom outside; the bounds need not start at 0). Each pixel is
// 32 bits, the value 0xAARRGGBB (bytes B, G, R, A in memory); rows are
// `rowbytes` apart, a multiple of 16 bytes at least 4 * width. The pixel of
// (x, y) is at
//   (char*)mpixGetPixels(buffer) + (y - bounds.top) * rowbytes + (x - bounds.left) * 4.
// New pixels are 0 (transparent black). The pixels live in a handle of the
// host memory library; a locked buffer's pixels do not move, and this
// library never moves them on its own, so the address stays valid until the
// buffer is disposed.
//
// The pixel aspect ratio is packed into 32 bits: numerator in the high 16,
// denominator in the low 16; a new buffer has 1:1 (0x00010001).
//
// Null buffers are accepted everywhere and answer null, 0 or empty bounds
// (a null buffer's aspect ratio is 0).
// Different buffers may be used from different threads at once.
#pragma once

#include <cstdint>

#include "WinTypes.h"

typedef struct MvPixBuffer* MvPixHandle;

extern "C" {

// A buffer of the given bounds; null when the bounds are null or empty, too
// large (more than 2^31 - 1 bytes of pixels) or memory is short.
MvPixHandle mpixNew(const RECT* bounds);
void mpixDispose(MvPixHandle buffer);

// The address of the first pixel (bounds.left, bounds.top).
void* mpixGetPixels(MvPixHandle buffer);
void mpixGetBounds(MvPixHandle buffer, RECT* outBounds);
int32_t mpixGetRowbytes(MvPixHandle buffer);

// Pin and unpin the pixels; mpixLockPixels answers 1 (0 for a null buffer).
int32_t mpixLockPixels(MvPixHandle buffer);
void mpixUnlockPixels(MvPixHandle buffer);

// The smallest rectangle holding every pixel whose alpha is not 0; answers
// 1, or 0 with an empty rectangle at the bounds' top-left when every pixel
// is transparent.
int32_t mpixGetAlphaBounds(MvPixHandle buffer, RECT* outBounds);

uint32_t mpixGetPixelAspectRatio(MvPixHandle buffer);
// Host side only (not in the plug-in tables): sets the packed ratio.
void mpixSetPixelAspectRatio(MvPixHandle buffer, uint32_t packedRatio);

}  // extern "C"
