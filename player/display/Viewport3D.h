// A perspective projection: a field of view, a projection centre and the focal length
// they give, with the matrices that take eye space to the raster. A PerspectiveProjection
// object keeps one of its own; a node that sets a perspective for its subtree holds one
// in its attribute record.
//
// Eye space has the eye at the origin looking along +z, in raster units (the display's
// `m_scale` per pixel). `m_projection` takes it to the raster before the division by w:
// its x and y scales are the focal length and its z column puts the scaled centre in,
// so a point shows at (focal x / z + scaled centre x, ...) before the placement on the
// display. Matrices are the renderer's (render/software/Matrix4x4.h): column vectors,
// a product A x B applying B first.
#pragma once

#include "player/display/SObject.h"

#include "render/software/Geometry.h"
#include "render/software/Matrix4x4.h"

#include <cstdint>

namespace vello {

class Viewport3D final : public DisplayAttachment {
public:
    // The default projection: 55 degrees over a 500 x 500-pixel area at scale 4, centred.
    Viewport3D() { initDefault(); }

    void initDefault();
    // Every value of `source`, then the matrices made again for the area the source's
    // half sizes and scale describe; left to be made again at the next update.
    void initCopy(const Viewport3D& source);
    // A field of view in degrees centred on `areaTwips` at `scale`, placed by `placement`;
    // left to be made again at the next update.
    void init(double fieldOfViewDegrees, const render::MATRIX& placement, float scale, const render::SRECT& areaTwips);
    // Makes the focal length and both matrices for an area of `widthTwips` x
    // `heightTwips` at `scale` raster units per pixel, placed on the display by
    // `placement` (the stage-to-pixel matrix); nothing while they are up to date.
    void update(int32_t widthTwips, int32_t heightTwips, float scale, const render::MATRIX& placement);

    // Eye space to the raster: the perspective, the centre, then the placement.
    render::Matrix4x4 m_projection;
    // Raster units per pixel.
    float m_scale = 4;
    // Half the projected area, in raster units.
    int32_t m_halfWidth = 0;
    int32_t m_halfHeight = 0;
    // The projection centre in pixels, and times `m_scale`.
    float m_centreX = 0;
    float m_centreY = 0;
    float m_scaledCentreX = 0;
    float m_scaledCentreY = 0;
    // Radians.
    double m_fieldOfView = 0;
    // Raster units: the half width times the cotangent of half the field of view.
    float m_focalLength = 0;
    // The perspective scaled to the area alone: no centre, no placement.
    render::Matrix4x4 m_toScreen;
    bool m_valid = false;
};

// The field of view of a new projection: 55 degrees.
constexpr double kDefaultFieldOfView = 0.9599310885968813;

} // namespace vello
