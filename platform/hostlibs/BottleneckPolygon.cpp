// The quadrilateral mappings: every one is a projective map from the unit
// square to the source area and one to the destination area; a destination
// pixel's centre goes back through the second and forward through the
// first to find its source pixel.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "PixelView.h"
#include "VF/Bottleneck.h"

using VF::detail::PixelView;

namespace {

struct Point {
  double x, y;
};
using Quad = std::array<Point, 4>;  // top-left, top-right, bottom-right, bottom-left

// A 3x3 projective matrix: (x w, y w, w) = M (u, v, 1).
struct Projective {
  double m[3][3];

  Point Apply(double u, double v, double* w = nullptr) const {
    const double ww = m[2][0] * u + m[2][1] * v + m[2][2];
    if (w) *w = ww;
    return {(m[0][0] * u + m[0][1] * v + m[0][2]) / ww, (m[1][0] * u + m[1][1] * v + m[1][2]) / ww};
  }
};

constexpr double kDegenerate = 1e-12;

// The map of the unit square onto `q`, corner by corner; none for a
// quadrilateral without area.
std::optional<Projective> SquareTo(const Quad& q) {
  const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x, dx3 = q[0].x - q[1].x + q[2].x - q[3].x;
  const double dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y, dy3 = q[0].y - q[1].y + q[2].y - q[3].y;
  double g = 0, h = 0;
  if (std::fabs(dx3) > kDegenerate || std::fabs(dy3) > kDegenerate) {
    const double den = dx1 * dy2 - dx2 * dy1;
    if (std::fabs(den) < kDegenerate) return std::nullopt;
    g = (dx3 * dy2 - dx2 * dy3) / den;
    h = (dx1 * dy3 - dx3 * dy1) / den;
  }
  Projective p{{{q[1].x - q[0].x + g * q[1].x, q[3].x - q[0].x + h * q[3].x, q[0].x},
                {q[1].y - q[0].y + g * q[1].y, q[3].y - q[0].y + h * q[3].y, q[0].y},
                {g, h, 1}}};
  return p;
}

std::optional<Projective> Inverse(const Projective& p) {
  const auto& m = p.m;
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (std::fabs(det) < kDegenerate) return std::nullopt;
  Projective r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      r.m[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
  }
  return r;
}

// Convex, with the same turn at every corner, and a non-zero area.
bool IsConvex(const Quad& q) {
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const Point& a = q[i];
    const Point& b = q[(i + 1) % 4];
    const Point& c = q[(i + 2) % 4];
    const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    if (std::fabs(cross) < kDegenerate) return false;
    const int s = cross > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return true;
}

bool InsideBounds(const Quad& q, const RECT& bounds) {
  return std::all_of(q.begin(), q.end(), [&](const Point& p) {
    return p.x >= bounds.left && p.x <= bounds.right && p.y >= bounds.top && p.y <= bounds.bottom;
  });
}

Quad QuadOf(const RECT& r) {
  return {Point{double(r.left), double(r.top)}, Point{double(r.right), double(r.top)},
          Point{double(r.right), double(r.bottom)}, Point{double(r.left), double(r.bottom)}};
}

Quad QuadOf(const MvPoint* corners) {
  Quad q;
  for (int i = 0; i < 4; ++i) q[i] = {double(corners[i].x), double(corners[i].y)};
  return q;
}

Quad QuadOf(const MvFixedPoint* corners) {
  Quad q;
  for (int i = 0; i < 4; ++i) q[i] = {corners[i].x / 65536.0, corners[i].y / 65536.0};
  return q;
}

// The source pixel under coordinate `c`, kept inside [low, high).
int32_t SourceIndex(double c, int32_t low, int32_t high) {
  return static_cast<int32_t>(std::clamp(std::floor(c), double(low), double(high) - 1));
}

int32_t MapQuadToQuad(MvPixHandle src, const Quad& from, MvPixHandle dst, const Quad& to) {
  auto source = PixelView::Of(src);
  auto target = PixelView::Of(dst);
  if (!source || !target || src == dst) return kBNErrBadParameter;
  if (!IsConvex(from) || !IsConvex(to) || !InsideBounds(from, source->Bounds()))
    return kBNErrBadParameter;
  auto fromSquare = SquareTo(from);
  auto toSquare = SquareTo(to);
  auto back = toSquare ? Inverse(*toSquare) : std::nullopt;
  if (!fromSquare || !back) return kBNErrBadParameter;

  // The destination pixels to visit: the quadrilateral's box, clipped.
  const RECT& clip = target->Bounds();
  double minX = to[0].x, maxX = to[0].x, minY = to[0].y, maxY = to[0].y;
  for (const Point& p : to) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  const int32_t left = static_cast<int32_t>(std::max<double>(clip.left, std::floor(minX)));
  const int32_t right = static_cast<int32_t>(std::min<double>(clip.right, std::ceil(maxX)));
  const int32_t top = static_cast<int32_t>(std::max<double>(clip.top, std::floor(minY)));
  const int32_t bottom = static_cast<int32_t>(std::min<double>(clip.bottom, std::ceil(maxY)));

  const RECT& sourceBounds = source->Bounds();
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) {
      double w = 0;
      const Point uv = back->Apply(x + 0.5, y + 0.5, &w);
      if (w == 0 || uv.x < 0 || uv.x >= 1 || uv.y < 0 || uv.y >= 1) continue;
      const Point s = fromSquare->Apply(uv.x, uv.y);
      if (!std::isfinite(s.x) || !std::isfinite(s.y)) continue;
      target->Set(x, y, source->Get(SourceIndex(s.x, sourceBounds.left, sourceBounds.right),
                                    SourceIndex(s.y, sourceBounds.top, sourceBounds.bottom)));
    }
  }
  return kBNNoErr;
}

}  // namespace

extern "C" {

int32_t bn_DistortPolygon(MvPixHandle src, const RECT* srcRect, MvPixHandle dst,
                          const MvPoint dstCorners[4]) {
  if (srcRect == nullptr || dstCorners == nullptr) return kBNErrBadParameter;
  return MapQuadToQuad(src, QuadOf(*srcRect), dst, QuadOf(dstCorners));
}

int32_t bn_MapPolygon(MvPixHandle src, const MvPoint srcCorners[4], MvPixHandle dst,
                      const RECT* dstRect) {
  if (srcCorners == nullptr || dstRect == nullptr) return kBNErrBadParameter;
  return MapQuadToQuad(src, QuadOf(srcCorners), dst, QuadOf(*dstRect));
}

int32_t bn_DistortFixed(MvPixHandle src, const RECT* srcRect, MvPixHandle dst,
                        const MvFixedPoint dstCorners[4]) {
  if (srcRect == nullptr || dstCorners == nullptr) return kBNErrBadParameter;
  return MapQuadToQuad(src, QuadOf(*srcRect), dst, QuadOf(dstCorners));
}

int32_t bn_FixedToFixed(MvPixHandle src, const MvFixedPoint srcCorners[4], MvPixHandle dst,
                        const MvFixedPoint dstCorners[4]) {
  if (srcCorners == nullptr || dstCorners == nullptr) return kBNErrBadParameter;
  return MapQuadToQuad(src, QuadOf(srcCorners), dst, QuadOf(dstCorners));
}

}  // extern "C"
