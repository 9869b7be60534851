#include "render/software/Projection.h"

#include <algorithm>
#include <cmath>

namespace render {

namespace {

inline float& coordinate(Vector4& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}
inline float coordinate(const Vector4& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

struct Bounds {
    float xmin;
    float xmax;
    float ymin;
    float ymax;
};

Bounds boundsOf(const Vector4* vertices, int32_t count)
{
    Bounds b{vertices[0].x, vertices[0].x, vertices[0].y, vertices[0].y};
    for (int32_t i = 1; i < count; ++i) {
        b.xmin = std::min(b.xmin, vertices[i].x);
        b.xmax = std::max(b.xmax, vertices[i].x);
        b.ymin = std::min(b.ymin, vertices[i].y);
        b.ymax = std::max(b.ymax, vertices[i].y);
    }
    return b;
}

// Rounded to the nearest integer, then down or up to a multiple of k.
int32_t alignDown(float v, int32_t k)
{
    const int32_t r = rintEven(v);
    return int32_t(std::floor(double(r) / k)) * k;
}
int32_t alignUp(float v, int32_t k)
{
    const int32_t r = rintEven(v);
    return int32_t(std::ceil(double(r) / k)) * k;
}

struct Double3 {
    double x;
    double y;
    double z;
};

Double3 widen(const Vector3& v)
{
    return {v.x, v.y, v.z};
}

Double3 crossOf(const Double3& a, const Double3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dotOf(const Double3& a, const Double3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Double3 scaled(const Double3& v, double k)
{
    return {v.x * k, v.y * k, v.z * k};
}

} // namespace

int32_t clipPolygon(const Vector4* in, int32_t count, int axis, float plane, bool keepAbove, Vector4* out,
                    int32_t capacity)
{
    const auto inside = [&](const Vector4& v) {
        return keepAbove ? coordinate(v, axis) >= plane : coordinate(v, axis) <= plane;
    };
    const int other1 = (axis + 1) % 3;
    const int other2 = (axis + 2) % 3;
    int32_t n = 0;
    for (int32_t j = 0; j < count; ++j) {
        const Vector4& a = in[j];
        const Vector4& b = in[(j + 1) % count];
        const bool aInside = inside(a);
        if (aInside && n < capacity)
            out[n++] = a;
        if (aInside == inside(b) || n >= capacity)
            continue;
        const float ca = coordinate(a, axis);
        const float t = std::fabs((plane - ca) / (coordinate(b, axis) - ca));
        Vector4 cut;
        coordinate(cut, axis) = plane;
        coordinate(cut, other1) = coordinate(a, other1) + t * (coordinate(b, other1) - coordinate(a, other1));
        coordinate(cut, other2) = coordinate(a, other2) + t * (coordinate(b, other2) - coordinate(a, other2));
        cut.w = a.w + t * (b.w - a.w);
        out[n++] = cut;
    }
    return n;
}

int32_t projectedTexelLimit(int32_t size)
{
    return size >= 2 && size <= 32767 ? ((size - 1) << 16) - 1 : 0;
}

void setUpPerspectiveMapping(const ViewProjection& view, const Vector3& origin, const Vector3& edge1,
                             const Vector3& edge2, int32_t width, int32_t height, PerspectiveMapping* out)
{
    *out = PerspectiveMapping{};
    const Double3 o = widen(origin);
    const Double3 e1 = widen(edge1);
    const Double3 e2 = widen(edge2);
    const Double3 n = crossOf(e1, e2);
    Double3 r1 = crossOf(e2, n);
    Double3 r2 = crossOf(n, e1);
    // e1 . (e2 x n), which is |n|^2: r1 and r2 become the duals of e1 and e2.
    const double det = e1.x * r1.x + e2.x * r2.x + n.x * n.x;
    if (det != 0) {
        r1 = scaled(r1, 1 / det);
        r2 = scaled(r2, 1 / det);
    } else {
        width = height = 1;
    }
    const double divisor = det != 0 ? det : 1;
    out->maxU = projectedTexelLimit(width);
    out->maxV = projectedTexelLimit(height);
    const double su = double(out->maxU) + 1;
    const double sv = double(out->maxV) + 1;

    // The view ray of pixel (x, y) is ((x + cx) sx, (y + cy) sy, 1): a grid point over the
    // projection's scale, from its centre.
    const double pixel = view.pixelSize;
    const double sx = pixel / view.projection.m[0];
    const double sy = pixel / view.projection.m[5];
    const double cx = -view.projection.m[8] / pixel;
    const double cy = -view.projection.m[9] / pixel;
    // A linear function of the ray as the x, y and constant terms of one of the pixel.
    struct Linear {
        double x, y, c;
    };
    const auto ofRay = [&](const Double3& v) { return Linear{v.x * sx, v.y * sy, v.x * sx * cx + v.y * sy * cy + v.z}; };

    const Linear w = ofRay(scaled(n, 1 / divisor));
    const double k = dotOf(o, n) / divisor;
    const auto store = [&](float* row, const Double3& dual, double scale) {
        const Linear along = ofRay(dual);
        const double offset = dotOf(dual, o);
        row[0] = float(scale * (k * along.x - offset * w.x));
        row[1] = float(scale * (k * along.y - offset * w.y));
        row[2] = float(scale * (k * along.c - offset * w.c));
    };
    store(out->u, r1, su);
    store(out->v, r2, sv);
    out->w[0] = float(w.x);
    out->w[1] = float(w.y);
    out->w[2] = float(w.c);
}

bool projectedBounds(const ViewProjection& view, const Matrix4x4& placement, const SRECT& rect, SRECT* out,
                     ProjectedPolygon* polygon, int32_t width, int32_t height)
{
    rectSetEmpty(out);
    if (rectIsEmpty(rect) || rect.xmin >= rect.xmax || rect.ymin >= rect.ymax)
        return false;
    const float corners[4][2] = {{float(rect.xmin), float(rect.ymin)},
                                 {float(rect.xmax), float(rect.ymin)},
                                 {float(rect.xmax), float(rect.ymax)},
                                 {float(rect.xmin), float(rect.ymax)}};
    Vector4 eye[4];
    for (int i = 0; i < 4; ++i) {
        Vector4 p;
        matrix4x4TransformPoint4(placement, &p, Vector3{corners[i][0], corners[i][1], 0});
        eye[i] = {p.x, p.y, p.z, 1};
    }
    if (polygon) {
        const Vector3 origin{eye[0].x, eye[0].y, eye[0].z};
        const Vector3 edge1{eye[1].x - origin.x, eye[1].y - origin.y, eye[1].z - origin.z};
        const Vector3 edge2{eye[3].x - origin.x, eye[3].y - origin.y, eye[3].z - origin.z};
        setUpPerspectiveMapping(view, origin, edge1, edge2, width, height, &polygon->mapping);
        polygon->count = 0;
    }

    Vector4 a[kMaxProjectedVertices];
    Vector4 b[kMaxProjectedVertices];
    int32_t count = clipPolygon(eye, 4, 2, view.focalLength / 20, true, a, kMaxProjectedVertices);
    if (count < 3)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        Vector4 p;
        matrix4x4ProjectPoint(view.projection, &p, Vector3{a[i].x, a[i].y, a[i].z});
        a[i] = {p.x, p.y, a[i].z, p.w};
    }
    // The clip box. A side the polygon does not cross leaves it as it is.
    struct Side {
        int axis;
        float plane;
        bool keepAbove;
    };
    const Side sides[4] = {{0, -kProjectedClipLimit, true},
                           {0, kProjectedClipLimit, false},
                           {1, -kProjectedClipLimit, true},
                           {1, kProjectedClipLimit, false}};
    Vector4* current = a;
    Vector4* spare = b;
    for (const Side& side : sides) {
        count = clipPolygon(current, count, side.axis, side.plane, side.keepAbove, spare, kMaxProjectedVertices);
        std::swap(current, spare);
        if (count < 3)
            return false;
    }
    // Cuts through infinite coordinates leave NaN behind: no polygon.
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(current[i].x) || !std::isfinite(current[i].y))
            return false;

    const Bounds box = boundsOf(current, count);
    const int32_t k = std::max(1, rintEven(view.pixelSize));
    const SRECT aligned{alignDown(box.xmin, k), alignUp(box.xmax, k), alignDown(box.ymin, k), alignUp(box.ymax, k)};
    if (!(aligned.xmin < aligned.xmax && aligned.ymin < aligned.ymax))
        return false;
    *out = aligned;
    if (polygon) {
        std::copy(current, current + count, polygon->vertices);
        polygon->count = count;
    }
    return true;
}

bool inverseProjectPoint(const Matrix4x4& placement, float centreX, float centreY, float focalLength,
                         const FloatPoint& point, FloatPoint* out)
{
    Vector4 p0;
    Vector4 px;
    Vector4 py;
    matrix4x4TransformPoint4(placement, &p0, Vector3{0, 0, 0});
    matrix4x4TransformPoint4(placement, &px, Vector3{20, 0, 0});
    matrix4x4TransformPoint4(placement, &py, Vector3{0, 20, 0});
    const Double3 origin{p0.x, p0.y, p0.z};
    const Double3 normal = crossOf({px.x - p0.x, px.y - p0.y, px.z - p0.z}, {py.x - p0.x, py.y - p0.y, py.z - p0.z});
    const Double3 ray{double(point.x) - centreX, double(point.y) - centreY, focalLength};
    const double along = dotOf(normal, ray);
    Matrix4x4 inverse = placement;
    if (along == 0 || !matrix4x4Invert(&inverse))
        return false;
    const Double3 hit = scaled(ray, dotOf(normal, origin) / along);
    Vector4 local;
    matrix4x4TransformPoint4(inverse, &local, Vector3{float(hit.x), float(hit.y), float(hit.z)});
    *out = {local.x / 20, local.y / 20};
    return true;
}

void offsetProjectedPolygon(ProjectedPolygon* polygon, float dx, float dy)
{
    for (int32_t i = 0; i < polygon->count; ++i) {
        polygon->vertices[i].x += dx;
        polygon->vertices[i].y += dy;
    }
}

} // namespace render
