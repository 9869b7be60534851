// The projection record of a cache surface placed in 3-D: the object's 4 x 4 placement
// relative to its parent, its placement in eye space as the last bounds pass built it,
// the way it is drawn (projected, or flattened with its 3-D children into one flat
// cache), and the projected polygon with the mapping the cache bitmap is drawn through.
//
// Matrices are the renderer's (render/software/Matrix4x4.h): column vectors, A x B
// applies B first. `m_matrix` takes the object's twips to its parent's twips;
// `m_globalMatrix` takes them to eye space (the viewport's raster units about the
// projection centre, the z = 0 plane of the top of the chain at the focal length).
#pragma once

#include "render/software/Geometry.h"
#include "render/software/Matrix4x4.h"
#include "render/software/Projection.h"

#include <cstdint>
#include <memory>

namespace vello {

class Viewport3D;
struct TransformBlock;

namespace coreplayer {

class Surface;

class Surface3D {
public:
    static constexpr int32_t kProjected = 0;
    static constexpr int32_t kFlattened = 1;

    explicit Surface3D(Surface* owner);
    ~Surface3D();
    Surface3D(const Surface3D&) = delete;
    Surface3D& operator=(const Surface3D&) = delete;

    // Rotation in radians (stored in degrees) and scale of the object's 3-D properties.
    void setDecomposition(const render::Vector3& rotation, const render::Vector3& scale);
    // The rotations and scales of `m_matrix`, decomposed again when stale: a matrix that
    // cannot be decomposed reads rotations 0 and scales 1.
    void ensureDecomposition();
    // `m_matrix` made again from the decomposition, its translation kept: scaled first,
    // then turned about x, y and z, then moved.
    void recompose();
    // The owner's filtered bounds made again for a 3-D surface: its content bounds snapped
    // outward to whole pixels of `scale` (zero when empty), then grown by every filter and
    // by `extra` (rounded scale). Answers true.
    bool growFilterBounds(int32_t scale, render::SRECT* extra, double stageScaleX, double stageScaleY);
    // The bounds (raster units of the viewport's display) of `rect` (twips, z 0) placed by
    // `m_globalMatrix` and seen through `viewport`: clipped at the near plane and to
    // +-16,382 raster units. With `buildMapping` the polygon and the mapping of a `width` x
    // `height` bitmap over the rectangle are kept. False, `out` (0, 0, 0, 0), when nothing
    // remains, there is no viewport or the rectangle has no area.
    bool projectRect(const Viewport3D* viewport, const render::SRECT& rect, render::SRECT* out, bool buildMapping,
                     int32_t width, int32_t height);
    // Moves the polygon by (dx, dy) raster units.
    void offsetPolygon(float dx, float dy);

    int32_t m_projectionMode = kProjected;
    render::Matrix4x4 m_matrix = render::matrix4x4Identity();
    render::Matrix4x4 m_globalMatrix = render::matrix4x4Identity();
    // Raster units: the cache origins of the flat cached ancestors the object is drawn
    // into, which the polygon is moved back by.
    int32_t m_centreOffsetX = 0;
    int32_t m_centreOffsetY = 0;
    // Degrees.
    double m_rotationX = 0;
    double m_rotationY = 0;
    double m_rotationZ = 0;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    double m_scaleZ = 1.0;
    bool m_decompositionValid = true;
    double m_inverseScaleX = 1.0;
    double m_inverseScaleY = 1.0;
    // Projected, with children and own content: the caller draws the children after the
    // projected cache.
    bool m_drawChildrenAfter = false;
    // While the flat content of a projected object is rendered into its cache.
    bool m_renderingFlat = false;
    // Set by an update that keeps the cache, cleared when it is drawn or off the clip.
    bool m_drawPending = false;
    // The polygon (at most the renderer's vertex count) and the mapping of the bitmap.
    render::ProjectedPolygon m_polygon;
    // Not owned: the projection of the last bounds pass.
    Viewport3D* m_viewport = nullptr;
    Surface* m_owner = nullptr;
    // Raster units: the projected own content, and that with every 3-D child's.
    render::SRECT m_projectedRect;
    render::SRECT m_projectedUnion;
    // The centre offset in whole pixels.
    int32_t m_centrePixelX = 0;
    int32_t m_centrePixelY = 0;
};

} // namespace coreplayer

} // namespace vello
