#include "api/display/Utils3DClass.h"

#include "api/display/GeometryObject.h"
#include "api/display/Matrix3DObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/VTable.h"

#include <algorithm>

namespace ovrik {

using render::Matrix4x4;
using render::Vector4;

Atom Utils3DClass::construct(int32_t, Atom*)
{
    ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kCantInstantiate,
                           core()->traitsToErrorString(ivtable()->traits()));
}

ScriptObject* Utils3DClass::projectVector(Matrix3DObject* m, Vector3DObject* v)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(m, "matrix");
    toplevel->checkNull(v, "vector");
    Vector4 r;
    render::matrix4x4TransformPoint4(m->matrix(), &r, vector3Of(v));
    const float k = 1 / r.w;
    return createVector3D(toplevel, r.x * k, r.y * k, r.z * k, r.w);
}

void Utils3DClass::projectVectors(Matrix3DObject* m, ScriptObject* verts, ScriptObject* projectedVerts,
                                  ScriptObject* uvts)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(m, "matrix");
    toplevel->checkNull(verts, "vertices");
    toplevel->checkNull(projectedVerts, "projectedVertices");
    toplevel->checkNull(uvts, "uvts");
    auto* in = static_cast<DoubleVectorObject*>(verts);
    auto* projected = static_cast<DoubleVectorObject*>(projectedVerts);
    auto* texture = static_cast<DoubleVectorObject*>(uvts);
    const uint32_t n = in->length() / 3;
    if (projected->length() < 2 * n)
        projected->set_length(2 * n);
    if (texture->length() < 3 * n)
        texture->set_length(3 * n);
    if (n == 0 || texture->length() < in->length())
        return;
    const Matrix4x4& matrix = m->matrix();
    const double* source = in->data();
    double* xy = projected->data();
    double* uvt = texture->data();
    for (uint32_t i = 0; i < n; ++i) {
        Vector4 r;
        render::matrix4x4TransformPoint4(
            matrix, &r, {float(source[3 * i]), float(source[3 * i + 1]), float(source[3 * i + 2])});
        xy[2 * i] = r.x / r.w;
        xy[2 * i + 1] = r.y / r.w;
        uvt[3 * i + 2] = 1.0 / double(r.w);
    }
}

ScriptObject* Utils3DClass::pointTowards(double percent, Matrix3DObject* mat, Vector3DObject* pos, Vector3DObject* at,
                                         Vector3DObject* up)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(mat, "fromMat");
    toplevel->checkNull(pos, "target");
    const Matrix4x4& from = mat->matrix();
    Matrix3DObject* result = Matrix3DClass::createFromRaw(toplevel, from);
    // The turn alone, about the matrix's own position.
    Matrix4x4 aimed = render::matrix4x4Identity();
    std::copy(from.m + 12, from.m + 16, aimed.m + 12);
    if (!aimMatrix(&aimed, pos, at, up))
        return result;
    std::copy(from.m + 12, from.m + 16, aimed.m + 12);
    Matrix4x4 blended = from;
    render::matrix4x4Interpolate(&blended, aimed, float(std::clamp(percent, 0.0, 1.0)));
    result->loadRaw(blended.m);
    return result;
}

} // namespace ovrik
