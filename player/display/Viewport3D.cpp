#include "player/display/Viewport3D.h"

namespace vello {

namespace {

constexpr float kDefaultScale = 4;
// 500 pixels in twips: the area of a projection with no display to size it.
constexpr int32_t kDefaultAreaTwips = 10000;
constexpr int32_t kTwipsPerPixel = 20;

render::MATRIX identityPlacement()
{
    render::MATRIX placement;
    render::matrixSetScaleFloat(1, 1, &placement);
    return placement;
}

} // namespace

void Viewport3D::initDefault()
{
    m_fieldOfView = kDefaultFieldOfView;
    m_scale = kDefaultScale;
    m_halfWidth = m_halfHeight = 1000;
    m_centreX = m_centreY = 250;
    m_scaledCentreX = m_scaledCentreY = 1000;
    m_valid = false;
    update(kDefaultAreaTwips, kDefaultAreaTwips, kDefaultScale, identityPlacement());
    m_valid = false;
}

void Viewport3D::initCopy(const Viewport3D& source)
{
    *this = source;
    m_valid = false;
    // The source's area back in twips: twice the half size over the scale.
    const auto areaTwips = [&](int32_t half) {
        return render::sat_cast<int32_t>(2.0f * float(half) / m_scale * float(kTwipsPerPixel));
    };
    update(areaTwips(m_halfWidth), areaTwips(m_halfHeight), m_scale, identityPlacement());
    m_valid = false;
}

void Viewport3D::init(double fieldOfViewDegrees, const render::MATRIX& placement, float scale,
                      const render::SRECT& areaTwips)
{
    m_fieldOfView = fieldOfViewDegrees * 3.141592653589793 / 180.0;
    m_scale = scale;
    const int32_t width = areaTwips.xmax - areaTwips.xmin;
    const int32_t height = areaTwips.ymax - areaTwips.ymin;
    m_centreX = float(width) / float(2 * kTwipsPerPixel);
    m_centreY = float(height) / float(2 * kTwipsPerPixel);
    m_scaledCentreX = scale * m_centreX;
    m_scaledCentreY = scale * m_centreY;
    m_valid = false;
    update(width, height, scale, placement);
    m_valid = false;
}

void Viewport3D::update(int32_t widthTwips, int32_t heightTwips, float scale, const render::MATRIX& placement)
{
    if (m_valid)
        return;
    // Twips times raster units per pixel over 20 twips per pixel, halved.
    m_halfWidth = render::sat_cast<int32_t>(float(widthTwips) * scale) / (2 * kTwipsPerPixel);
    m_halfHeight = render::sat_cast<int32_t>(float(heightTwips) * scale) / (2 * kTwipsPerPixel);
    m_scale = scale;
    const float halfWidth = float(m_halfWidth);
    const float halfHeight = float(m_halfHeight);
    m_focalLength = render::perspectiveMatrix(&m_projection, halfWidth, halfHeight, m_fieldOfView, true);
    m_toScreen = m_projection;

    // The perspective's unit square to the area: the half sizes, after moving it by the
    // centre in those units; then the placement on the display.
    render::Matrix4x4 area;
    render::matrix4x4Scaling(&area, halfWidth, halfHeight, 1, true);
    render::Matrix4x4 place;
    render::matrix4x4SetFrom2DUnitZ(&place, placement);
    render::matrix4x4Prepend(&place, area);
    const float kx = m_halfWidth != 0 ? m_scaledCentreX / halfWidth : 0;
    const float ky = m_halfHeight != 0 ? m_scaledCentreY / halfHeight : 0;
    for (int i = 0; i < 3; ++i)
        place.m[12 + i] += place.m[i] * kx + place.m[4 + i] * ky;
    render::matrix4x4Append(&m_projection, place);
    render::matrix4x4Append(&m_toScreen, area);
    m_valid = true;
}

} // namespace vello
