// The perspective projection of a bitmap: a rectangle placed in 3-D, seen through a
// perspective, becomes a clipped polygon on the raster's grid and a mapping from canvas
// pixels to texels that the kind-6 painters sample through (ProjectedSpans.h).
//
// Eye space has the eye at the origin looking along +z, in grid units. A placement matrix
// takes the rectangle there; the view's projection takes eye space to the grid before the
// division by w: its x and y scales are m0 and m5 and the centre of the view m8 and m9
// (the terms z contributes, z being w). The polygon is clipped at a near plane of a
// twentieth of the focal length and to +-16,382 grid units on both axes, so its edges fit
// the rasteriser's 16-bit coordinates.
#pragma once

#include "render/software/Geometry.h"
#include "render/software/Matrix4x4.h"
#include "render/software/RColor.h"

#include <cstdint>

namespace render {

// What the projection reads of the perspective it is seen through.
struct ViewProjection {
    Matrix4x4 projection;
    // Grid units per canvas pixel.
    float pixelSize = 1;
    // Grid units.
    float focalLength = 0;
};

// A quad grows by at most one vertex through each of the five clips.
constexpr int32_t kMaxProjectedVertices = 9;
constexpr float kProjectedClipLimit = 16382;

// The drawing state of a projected bitmap: its polygon on the grid (x, y, the eye depth z,
// and w carried along) and the mapping of its bitmap.
struct ProjectedPolygon {
    Vector4 vertices[kMaxProjectedVertices];
    int32_t count = 0;
    PerspectiveMapping mapping;
};

// Sutherland-Hodgman against one plane: keeps the part of the polygon whose coordinate
// `axis` (0 x, 1 y, 2 z) is at least `plane` (`keepAbove`) or at most it, a vertex on the
// plane inside. Writes at most `capacity` vertices and answers how many.
int32_t clipPolygon(const Vector4* in, int32_t count, int axis, float plane, bool keepAbove, Vector4* out,
                    int32_t capacity);

// The grid bounds of `rect` (at z = 0) placed in eye space by `placement` and seen through
// `view`: the corners are clipped at the near plane, projected, clipped to the clip box
// and bounded, the bounds rounded and aligned outward to whole pixels (multiples of the
// rounded pixel size). False, with empty bounds, when nothing is left. With `polygon`,
// the clipped polygon and the mapping of a `width` x `height` bitmap over the rectangle
// (its first corner at texel 0, 0) are kept there.
bool projectedBounds(const ViewProjection& view, const Matrix4x4& placement, const SRECT& rect, SRECT* out,
                     ProjectedPolygon* polygon, int32_t width, int32_t height);

// The mapping of a `width` x `height` bitmap over the parallelogram `origin`, `origin` +
// `edge1`, `origin` + `edge2` (eye space), whose corners go to texels (0, 0), (maxU + 1,
// 0) and (0, maxV + 1) in 16.16: U / W and V / W at a canvas pixel are where the pixel's
// view ray meets the parallelogram's plane.
void setUpPerspectiveMapping(const ViewProjection& view, const Vector3& origin, const Vector3& edge1,
                             const Vector3& edge2, int32_t width, int32_t height, PerspectiveMapping* out);

// The largest 16.16 texel coordinate of a side of `size` texels: ((size - 1) << 16) - 1,
// 0 outside 2..32,767.
int32_t projectedTexelLimit(int32_t size);

// U, V and W at the first pixel of a span and their steps along it.
struct ProjectedSpanStart {
    float u;
    float v;
    float w;
    float du;
    float dv;
    float dw;
};

inline ProjectedSpanStart projectedSpanStart(const PerspectiveMapping& m, int32_t x, int32_t y)
{
    const float px = float(x + m.offsetX);
    const float py = float(y + m.offsetY);
    return {m.u[0] * px + m.u[1] * py + m.u[2], m.v[0] * px + m.v[1] * py + m.v[2],
            m.w[0] * px + m.w[1] * py + m.w[2], m.u[0], m.v[0], m.w[0]};
}

// The point of an object's plane that a point of the view shows, in the object's pixels:
// `placement` takes the object's twips to eye space, where the view's centre is (centreX,
// centreY) and its screen lies at z = `focalLength`, all in the units of `point`. False
// when the view ray runs along the plane or the placement has no inverse.
bool inverseProjectPoint(const Matrix4x4& placement, float centreX, float centreY, float focalLength,
                         const FloatPoint& point, FloatPoint* out);

// Moves every vertex of the polygon by (dx, dy).
void offsetProjectedPolygon(ProjectedPolygon* polygon, float dx, float dy);

} // namespace render
