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

void Surface3D::ensureDecomposition()
{
    if (m_decompositionValid)
        return;
    render::Vector4 translation{};
    render::Vector3 rotation{};
    render::Vector3 scale{};
    if (!render::matrix4x4DecomposeEuler(m_matrix, &translation, &rotation, &scale)) {
        rotation = {0, 0, 0};
        scale = {1, 1, 1};
    }
    setDecomposition(rotation, scale);
}

void Surface3D::recompose()
{
    const float tx = m_matrix.m[12];
    const float ty = m_matrix.m[13];
    const float tz = m_matrix.m[14];
    render::Matrix4x4 rotation = render::matrix4x4Identity();
    render::matrix4x4PrependAxisRotation(&rotation, 2, m_rotationZ / kDegreesPerRadian);
    render::matrix4x4PrependAxisRotation(&rotation, 1, m_rotationY / kDegreesPerRadian);
    render::matrix4x4PrependAxisRotation(&rotation, 0, m_rotationX / kDegreesPerRadian);
    render::matrix4x4Scaling(&m_matrix, float(m_scaleX), float(m_scaleY), float(m_scaleZ), true);
    render::matrix4x4Append(&m_matrix, rotation);
    render::matrix4x4Translation(&m_matrix, tx, ty, tz, false);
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
