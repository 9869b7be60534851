#include "player/display/Surface3D.h"

#include "player/display/Viewport3D.h"

namespace vello {

namespace coreplayer {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

} // namespace

Surface3D::Surface3D(Surface* owner)
    : m_owner(owner)
{
    render::rectSetEmpty(&m_projectedRect);
    render::rectSetEmpty(&m_projectedUnion);
}

Surface3D::~Surface3D()
{
    m_owner = nullptr;
    m_viewport = nullptr;
}

void Surface3D::setDecomposition(const render::Vector3& rotation, const render::Vector3& scale)
{
    m_rotationX = rotation.x * kDegreesPerRadian;
    m_rotationY = rotation.y * kDegreesPerRadian;
    m_rotationZ = rotation.z * kDegreesPerRadian;
    m_scaleX = scale.x;
    m_scaleY = scale.y;
    m_scaleZ = scale.z;
    m_decompositionValid = true;
}

bool Surface3D::projectRect(const Viewport3D* viewport, const render::SRECT& rect, render::SRECT* out, bool buildMapping,
                            int32_t width, int32_t height)
{
    *out = render::SRECT{0, 0, 0, 0};
    if (buildMapping)
        m_polygon.count = 0;
    if (!viewport || render::rectIsEmpty(rect) || rect.xmax <= rect.xmin || rect.ymax <= rect.ymin)
        return false;
    render::ViewProjection view;
    view.projection = viewport->m_projection;
    view.pixelSize = viewport->m_scale;
    view.focalLength = viewport->m_focalLength;
    render::SRECT bounds;
    if (!render::projectedBounds(view, m_globalMatrix, rect, &bounds, buildMapping ? &m_polygon : nullptr, width,
                                 height)) {
        if (buildMapping)
            m_polygon.count = 0;
        return false;
    }
    *out = bounds;
    return true;
}

void Surface3D::offsetPolygon(float dx, float dy)
{
    render::offsetProjectedPolygon(&m_polygon, dx, dy);
}

} // namespace coreplayer

} // namespace vello
