// The native half of vello.geom.PerspectiveProjection: a field of view, a focal length and
// a projection centre over a perspective record of its own (player/display/Viewport3D.h),
// laid out for a 500 x 500-pixel area at 4 raster units per pixel. Every write makes the
// record's matrices again at once. Binding an object to a display node's own perspective
// comes with the nodes' 3-D placement.
#pragma once

#include "player/display/Viewport3D.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

namespace ovrik {

class PlayerToplevel;
class PointObject;

class PerspectiveProjectionObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    // The record the members read and write.
    vello::Viewport3D* viewport() { return &m_viewport; }
    // Makes `viewport`'s matrices again for the reference area.
    void refreshViewport(vello::Viewport3D* viewport);

    // --- Natives ---

    // Makes the matrices for the default area.
    void ctor();
    // Degrees.
    double get_fieldOfView();
    // ArgumentError InvalidFieldOfView unless 0 < degrees < 180.
    void set_fieldOfView(double degrees);
    // Pixels: the half width over the tangent of half the field of view.
    double get_focalLength();
    // ArgumentError InvalidFocalLength for 0, a negative, NaN or an infinite length; the
    // field of view the length gives otherwise.
    void set_focalLength(double length);
    ScriptObject* get_projectionCenter();
    // TypeError NullArgument naming "point" for null.
    void set_projectionCenter(PointObject* p);
    // The perspective alone in pixels: m0 = m5 = the focal length, m10 = m11 = 1.
    ScriptObject* toMatrix3D();

private:
    PlayerToplevel* playerToplevel() const;

    vello::Viewport3D m_viewport;
};

class PerspectiveProjectionClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

inline ScriptObject* PerspectiveProjectionClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) PerspectiveProjectionObject(ivtable, prototype);
}

} // namespace ovrik
