#include "api/display/GeometryObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerToplevel.h"

#include "render/software/Geometry.h"

#include <cmath>

namespace ovrik {

namespace {

constexpr double kTwipsPerPixel = 20;

int32_t truncatedTwips(double pixels)
{
    const double twips = std::trunc(pixels * kTwipsPerPixel);
    return std::fabs(twips) < 2147483647.0 ? int32_t(twips) : 0;
}

} // namespace

Vector3DObject* createVector3D(PlayerToplevel* toplevel, double x, double y, double z, double w)
{
    return static_cast<Vector3DObject*>(
        toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::Vector3D), "nnnn", x, y, z, w));
}

render::MATRIX matrixFromMatrixObject(const MatrixObject* matrix, render::MatrixForm form)
{
    const playerglobal::slots::Matrix_instance& m = matrix->m_slots;
    render::MATRIX out;
    render::matrixIdentity(&out, form);
    render::matrixSetABCD(&out, m.a, m.b, m.c, m.d, truncatedTwips(m.tx), truncatedTwips(m.ty));
    return out;
}

render::SRECT& rectFromRectangleObject(render::SRECT& out, const RectangleObject* rectangle)
{
    const playerglobal::slots::Rectangle_instance& r = rectangle->m_slots;
    // lrint follows the rounding mode, which the player leaves at its default: nearest,
    // halves to even. What it gives for NaN, infinities and values beyond 32 bits is the
    // platform's; no caller relies on it.
    out.xmin = int32_t(std::lrint(r.x));
    out.ymin = int32_t(std::lrint(r.y));
    out.xmax = int32_t(std::lrint(r.x + r.width));
    out.ymax = int32_t(std::lrint(r.y + r.height));
    return out;
}

} // namespace ovrik
