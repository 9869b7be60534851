#include "api/display/GeometryObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerToplevel.h"

#include "render/software/Geometry.h"
#include "vm/core/AvmCore.h"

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

namespace {

// The colour-transform record's unit of a multiplier of 1.
constexpr double kMultiplierUnit = 256;
constexpr int16_t kUnitMultiplier = 256;

// A Number truncated toward zero as a 32-bit integer (ToInt32), of which the record's
// 16-bit field keeps the low half.
int16_t recordField(double value)
{
    return int16_t(uint16_t(uint32_t(AvmCore::doubleToInt32(std::trunc(value)))));
}

} // namespace

render::ColorTransform colorTransformFromObject(const ColorTransformObject* transform)
{
    const playerglobal::slots::ColorTransform_instance& c = transform->m_slots;
    render::ColorTransform record;
    record.redMultiplier = recordField(c.redMultiplier * kMultiplierUnit);
    record.greenMultiplier = recordField(c.greenMultiplier * kMultiplierUnit);
    record.blueMultiplier = recordField(c.blueMultiplier * kMultiplierUnit);
    record.alphaMultiplier = recordField(c.alphaMultiplier * kMultiplierUnit);
    record.redOffset = recordField(c.redOffset);
    record.greenOffset = recordField(c.greenOffset);
    record.blueOffset = recordField(c.blueOffset);
    record.alphaOffset = recordField(c.alphaOffset);
    record.flags = 0;
    if (record.redMultiplier != kUnitMultiplier || record.greenMultiplier != kUnitMultiplier
        || record.blueMultiplier != kUnitMultiplier || record.alphaMultiplier != kUnitMultiplier)
        record.flags |= render::ColorTransform::kHasMultiply;
    if (record.redOffset != 0 || record.greenOffset != 0 || record.blueOffset != 0 || record.alphaOffset != 0)
        record.flags |= render::ColorTransform::kHasAdd;
    return record;
}

} // namespace ovrik
