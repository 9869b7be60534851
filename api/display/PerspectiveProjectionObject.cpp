#include "api/display/PerspectiveProjectionObject.h"

#include "api/display/GeometryObject.h"
#include "api/display/Matrix3DObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/VTable.h"

#include <cmath>
#include <numbers>

namespace ovrik {

namespace {

constexpr double kDegreesPerRadian = 180 / std::numbers::pi;
// The reference area of a projection no display sizes: 500 x 500 pixels, in twips.
constexpr int32_t kReferenceTwips = 500 * 20;
constexpr float kReferenceScale = 4;

} // namespace

PlayerToplevel* PerspectiveProjectionObject::playerToplevel() const
{
    return static_cast<PlayerToplevel*>(toplevel());
}

void PerspectiveProjectionObject::refreshViewport(vello::Viewport3D* viewport)
{
    if (!viewport)
        return;
    viewport->m_valid = false;
    render::MATRIX unit;
    render::matrixSetScaleFloat(1, 1, &unit);
    viewport->update(kReferenceTwips, kReferenceTwips, kReferenceScale, unit);
}

void PerspectiveProjectionObject::ctor()
{
    refreshViewport(&m_viewport);
}

double PerspectiveProjectionObject::get_fieldOfView()
{
    return viewport()->m_fieldOfView * kDegreesPerRadian;
}

void PerspectiveProjectionObject::set_fieldOfView(double degrees)
{
    if (!(degrees > 0 && degrees < 180))
        ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kInvalidFieldOfView);
    vello::Viewport3D* v = viewport();
    v->m_fieldOfView = degrees / kDegreesPerRadian;
    refreshViewport(v);
}

double PerspectiveProjectionObject::get_focalLength()
{
    const vello::Viewport3D* v = viewport();
    return v->m_focalLength / v->m_scale;
}

void PerspectiveProjectionObject::set_focalLength(double length)
{
    const vello::Viewport3D* v = viewport();
    if (!(length > 0) || std::isinf(length))
        ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kInvalidFocalLength,
                               core()->internDouble(length));
    // The angle whose half has the tangent e / l, e the half width in pixels.
    const float e = float(v->m_halfWidth) / v->m_scale;
    const float l = float(length);
    const float n = float(std::sqrt(double(l) * l + double(e) * e));
    const double degrees = (std::atan2(1.0, 0.0) - std::atan2(double(l / n), double(e / n))) * 2 * kDegreesPerRadian;
    set_fieldOfView(degrees);
}

ScriptObject* PerspectiveProjectionObject::get_projectionCenter()
{
    const vello::Viewport3D* v = viewport();
    return playerToplevel()->createPoint(v->m_centreX, v->m_centreY);
}

void PerspectiveProjectionObject::set_projectionCenter(PointObject* p)
{
    vello::Viewport3D* v = viewport();
    playerToplevel()->checkNull(p, "point");
    v->m_centreX = float(p->m_slots.x);
    v->m_centreY = float(p->m_slots.y);
    refreshViewport(v);
}

ScriptObject* PerspectiveProjectionObject::toMatrix3D()
{
    const vello::Viewport3D* v = viewport();
    render::Matrix4x4 m = v->m_toScreen;
    const float k = 1 / v->m_scale;
    render::matrix4x4Scaling(&m, k, k, 1, false);
    return Matrix3DClass::createFromRaw(playerToplevel(), m);
}

} // namespace ovrik
