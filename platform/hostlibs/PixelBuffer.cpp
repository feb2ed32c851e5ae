#include "VF/PixelBuffer.h"

#include <limits>

#include "Mv/MvMemory.h"
#include "PixelView.h"

struct MvPixBuffer {
  MvHandle pixels;
  RECT bounds;
  int32_t rowBytes;
  uint32_t aspectRatio;
};

namespace {

constexpr uint32_t kSquarePixels = 0x00010001;
constexpr int64_t kRowAlignment = 16;

}  // namespace

extern "C" {

MvPixHandle mpixNew(const RECT* bounds) {
  if (bounds == nullptr) return nullptr;
  const int64_t width = int64_t{bounds->right} - bounds->left;
  const int64_t height = int64_t{bounds->bottom} - bounds->top;
  if (width <= 0 || height <= 0) return nullptr;
  const int64_t rowBytes = (width * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
  if (rowBytes > std::numeric_limits<int32_t>::max() / height) return nullptr;

  auto* buffer = reinterpret_cast<MvPixBuffer*>(MvNewPtrClear(sizeof(MvPixBuffer)));
  if (buffer == nullptr) return nullptr;
  buffer->pixels = MvNewHandleClear(static_cast<int32_t>(rowBytes * height));
  if (buffer->pixels == nullptr) {
    MvDisposePtr(reinterpret_cast<MvPtr>(buffer));
    return nullptr;
  }
  buffer->bounds = *bounds;
  buffer->rowBytes = static_cast<int32_t>(rowBytes);
  buffer->aspectRatio = kSquarePixels;
  return buffer;
}

void mpixDispose(MvPixHandle buffer) {
  if (buffer == nullptr) return;
  MvDisposeHandle(buffer->pixels);
  MvDisposePtr(reinterpret_cast<MvPtr>(buffer));
}

void* mpixGetPixels(MvPixHandle buffer) { return buffer ? *buffer->pixels : nullptr; }

void mpixGetBounds(MvPixHandle buffer, RECT* outBounds) {
  if (outBounds == nullptr) return;
  *outBounds = buffer ? buffer->bounds : RECT{0, 0, 0, 0};
}

int32_t mpixGetRowbytes(MvPixHandle buffer) { return buffer ? buffer->rowBytes : 0; }

int32_t mpixLockPixels(MvPixHandle buffer) {
  if (buffer == nullptr) return 0;
  MvHLock(buffer->pixels);
  return 1;
}

void mpixUnlockPixels(MvPixHandle buffer) {
  if (buffer != nullptr) MvHUnlock(buffer->pixels);
}

int32_t mpixGetAlphaBounds(MvPixHandle buffer, RECT* outBounds) {
  const auto pixels = VF::detail::PixelView::Of(buffer);
  if (!pixels) {
    if (outBounds) *outBounds = RECT{0, 0, 0, 0};
    return 0;
  }
  const RECT& bounds = pixels->Bounds();
  RECT found{bounds.right, bounds.bottom, bounds.left, bounds.top};
  for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
    for (int32_t x = bounds.left; x < bounds.right; ++x) {
      if ((pixels->Get(x, y) >> 24) == 0) continue;
      if (x < found.left) found.left = x;
      if (x + 1 > found.right) found.right = x + 1;
      if (y < found.top) found.top = y;
      if (y + 1 > found.bottom) found.bottom = y + 1;
    }
  }
  const bool any = found.left < found.right;
  if (!any) found = RECT{bounds.left, bounds.top, bounds.left, bounds.top};
  if (outBounds) *outBounds = found;
  return any ? 1 : 0;
}

uint32_t mpixGetPixelAspectRatio(MvPixHandle buffer) {
  return buffer ? buffer->aspectRatio : 0;
}

void mpixSetPixelAspectRatio(MvPixHandle buffer, uint32_t packedRatio) {
  if (buffer != nullptr) buffer->aspectRatio = packedRatio;
}

}  // extern "C"
