// Points, sizes, rectangles and transforms of the user-interface layer, in points
// (the screen's scale turns them into pixels).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace platform {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    Point centre() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
    // Edges are half-open: a point on the maximum edge is outside.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
};

inline Rect makeRect(double x, double y, double width, double height) { return {{x, y}, {width, height}}; }

// x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;

    static AffineTransform identity() { return {}; }
    static AffineTransform rotation(double radians)
    {
        const double cosine = std::cos(radians);
        const double sine = std::sin(radians);
        return {cosine, sine, -sine, cosine, 0, 0};
    }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }

    bool isIdentity() const { return *this == AffineTransform{}; }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The inverse, or the identity when the transform is singular (it maps nothing back).
    AffineTransform inverted() const;
    // This transform followed by `then`.
    AffineTransform concat(const AffineTransform& then) const;
};

// The box around the rectangle's four corners, each mapped by `map`.
template <typename Map>
Rect mapRectCorners(const Rect& rect, Map map)
{
    const std::array<Point, 4> corners{map(rect.origin), map(Point{rect.maxX(), rect.minY()}),
                                       map(Point{rect.minX(), rect.maxY()}), map(Point{rect.maxX(), rect.maxY()})};
    double minX = corners[0].x, minY = corners[0].y, maxX = corners[0].x, maxY = corners[0].y;
    for (const Point& p : corners) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return makeRect(minX, minY, maxX - minX, maxY - minY);
}

// The box around the rectangle's corners once transformed.
inline Rect applyTransform(const Rect& rect, const AffineTransform& transform)
{
    return mapRectCorners(rect, [&transform](Point p) { return transform.apply(p); });
}

// A 4 × 4 layer transform applied to row vectors, as layers use it.
struct Transform3D {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool operator==(const Transform3D&) const = default;

    static Transform3D identity() { return {}; }
    static Transform3D scale(double sx, double sy, double sz)
    {
        Transform3D t;
        t.m[0] = sx;
        t.m[5] = sy;
        t.m[10] = sz;
        return t;
    }
    bool isIdentity() const { return *this == Transform3D{}; }
};

} // namespace platform
