#include "api/display/Matrix3DObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/display/GeometryObject.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/VTable.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ovrik {

using render::Matrix4x4;
using render::Vector3;
using render::Vector4;

namespace {

constexpr int32_t kRawCount = 16;
constexpr double kRadiansPerDegree = std::numbers::pi / 180;
// The local axes pointAt aligns unless told otherwise: y toward the target, z up.
constexpr Vector4 kDefaultAt{0, 1, 0, 1};
constexpr Vector4 kDefaultUp{0, 0, 1, 1};
// The hint of the first turn, which sends the z axis away from the target.
constexpr Vector4 kAwayHint{0, -1, 0, 0};
// The tolerance of a unit quaternion's squared length.
constexpr float kUnitTolerance = 0.00001f;

// The owner's 3-D matrix: 16 floats, the translation in twips, or null when the node is
// no longer placed in 3-D.
float* ownerMatrix(vello::SObject* node)
{
    if (!node || !node->has3DMatrix())
        return nullptr;
    return node->attr().cacheSurface->transform3D->m_matrix.m;
}

DoubleVectorObject* numbersOf(ScriptObject* object)
{
    return static_cast<DoubleVectorObject*>(object);
}

Vector4 homogeneous(const Vector3DObject* v, const Vector4& fallback)
{
    if (!v)
        return fallback;
    const Vector3 p = vector3Of(v);
    return {p.x, p.y, p.z, fallback.w};
}

// A Vector3D element of `components`, or null for null, undefined or anything else.
const Vector3DObject* componentAt(ObjectVectorObject* components, uint32_t index)
{
    const Atom atom = components->data()[index];
    return isObject(atom) ? dynamic_cast<const Vector3DObject*>(atomPtr<ScriptObject>(atom)) : nullptr;
}

Vector4 fullVector(const Vector3DObject* v)
{
    const auto& s = v->m_slots;
    return {float(s.x), float(s.y), float(s.z), float(s.w)};
}

// The rotation vector of `rotation` in `style`.
Vector4 rotationVector(const Matrix4x4& rotation, Matrix3DObject::Orientation style)
{
    if (style == Matrix3DObject::Orientation::kEulerAngles) {
        Vector3 angles;
        render::matrix4x4ToEuler(&angles, rotation);
        return {angles.x, angles.y, angles.z, 0};
    }
    Vector4 q;
    render::matrix4x4ToQuaternion(&q, rotation, false);
    if (style == Matrix3DObject::Orientation::kQuaternion)
        return q;
    Vector4 axis;
    double angle = 0;
    render::quaternionToAxisAngle(q, &axis, &angle);
    return {axis.x, axis.y, axis.z, float(angle)};
}

// The rotation matrix a recomposed vector gives in `style`; false for a quaternion that
// is not of unit length.
bool rotationOf(Vector4 q, Matrix3DObject::Orientation style, Matrix4x4* out)
{
    switch (style) {
    case Matrix3DObject::Orientation::kEulerAngles:
        *out = render::matrix4x4Identity();
        render::matrix4x4PrependAxisRotation(out, 2, q.z);
        render::matrix4x4PrependAxisRotation(out, 1, q.y);
        render::matrix4x4PrependAxisRotation(out, 0, q.x);
        return true;
    case Matrix3DObject::Orientation::kAxisAngle:
        render::vector4Normalize3(&q);
        render::matrix4x4AxisRotation(out, q.w, q.x, q.y, q.z, true);
        return true;
    case Matrix3DObject::Orientation::kQuaternion: {
        const float lengthSquared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        if (!(lengthSquared >= 1 - kUnitTolerance && lengthSquared <= 1 + kUnitTolerance))
            return false;
        render::matrix4x4FromQuaternion(out, q, true);
        return true;
    }
    }
    return false;
}

float clampedPercent(double percent)
{
    return float(std::clamp(percent, 0.0, 1.0));
}

} // namespace

render::Vector3 vector3Of(const Vector3DObject* v)
{
    const auto& s = v->m_slots;
    return {float(s.x), float(s.y), float(s.z)};
}

bool aimMatrix(Matrix4x4* m, const Vector3DObject* target, const Vector3DObject* at, const Vector3DObject* up)
{
    if (!render::matrix4x4PointAt(m, homogeneous(target, {0, 0, 0, 1}), kAwayHint, 0))
        return false;
    Matrix4x4 axes = render::matrix4x4Identity();
    if (!render::matrix4x4PointAt(&axes, homogeneous(at, kDefaultAt), homogeneous(up, kDefaultUp), 0))
        return false;
    render::matrix4x4Transpose(&axes);
    render::matrix4x4Prepend(m, axes);
    return true;
}

// ---- Matrix3DObject ----

Matrix3DObject::Matrix3DObject(VTable* ivtable, ScriptObject* prototype)
    : ScriptObject(ivtable, prototype)
    , m_matrix(render::matrix4x4Identity())
{
}

Matrix3DObject::~Matrix3DObject()
{
    m_owner.set(gc(), this, nullptr);
}

PlayerToplevel* Matrix3DObject::playerToplevel() const
{
    return static_cast<PlayerToplevel*>(toplevel());
}

void Matrix3DObject::setOwner(vello::SObject* node)
{
    if (!node && owner())
        pullFromOwner();
    m_owner.set(gc(), this, node);
}

void Matrix3DObject::pushToOwner()
{
    vello::SObject* node = owner();
    if (!node)
        return;
    float* target = ownerMatrix(node);
    if (!target) {
        m_owner.set(gc(), this, nullptr);
        return;
    }
    std::copy(m_matrix.m, m_matrix.m + kRawCount, target);
    for (int i = 12; i < 15; ++i)
        target[i] *= 20;
    node->attr().cacheSurface->transform3D->m_decompositionValid = false;
    node->setModified(vello::kNodeChanged);
}

void Matrix3DObject::pullFromOwner()
{
    vello::SObject* node = owner();
    if (!node)
        return;
    const float* source = ownerMatrix(node);
    if (!source) {
        m_owner.set(gc(), this, nullptr);
        return;
    }
    std::copy(source, source + kRawCount, m_matrix.m);
    for (int i = 12; i < 15; ++i)
        m_matrix.m[i] *= 0.05f;
}

void Matrix3DObject::loadRaw(const float (&values)[16])
{
    std::copy(values, values + kRawCount, m_matrix.m);
}

Matrix3DObject::Orientation Matrix3DObject::parseOrientationStyle(String* style)
{
    PlayerToplevel* toplevel = playerToplevel();
    toplevel->checkNull(style, "orientationStyle");
    AvmCore* core = this->core();
    String* interned = core->internString(style);
    if (interned == core->internConstantString("eulerAngles"))
        return Orientation::kEulerAngles;
    if (interned == core->internConstantString("axisAngle"))
        return Orientation::kAxisAngle;
    if (interned == core->internConstantString("quaternion"))
        return Orientation::kQuaternion;
    ErrorClass::throwError(toplevel->errorClass(), errors::kInvalidOrientationStyle, style);
}

ScriptObject* Matrix3DObject::newVector3D(const Vector4& v) const
{
    return createVector3D(playerToplevel(), v.x, v.y, v.z, v.w);
}

void Matrix3DObject::ctor(ScriptObject* v)
{
    DoubleVectorObject* values = numbersOf(v);
    if (!values || values->length() != kRawCount)
        return;
    for (int32_t i = 0; i < kRawCount; ++i)
        m_matrix.m[i] = float(values->data()[i]);
}

ScriptObject* Matrix3DObject::get_rawData()
{
    DoubleVectorObject* out = DoubleVectorClass::of(toplevel())->newVector(kRawCount);
    for (int32_t i = 0; i < kRawCount; ++i)
        out->data()[i] = m_matrix.m[i];
    return out;
}

void Matrix3DObject::set_rawData(ScriptObject* v)
{
    DoubleVectorObject* values = numbersOf(v);
    if (!values || values->length() != kRawCount)
        return;
    float raw[kRawCount];
    for (int32_t i = 0; i < kRawCount; ++i)
        raw[i] = float(values->data()[i]);
    if (!owner()) {
        loadRaw(raw);
        return;
    }
    const Matrix4x4 kept = m_matrix;
    loadRaw(raw);
    if (render::matrix4x4Determinant(m_matrix) == 0) {
        m_matrix = kept;
        ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kMatrixNotInvertible);
    }
    pushToOwner();
}

void Matrix3DObject::append(Matrix3DObject* lhs)
{
    playerToplevel()->checkNull(lhs, "lhs");
    render::matrix4x4Append(&m_matrix, lhs->m_matrix);
    pushToOwner();
}

void Matrix3DObject::prepend(Matrix3DObject* rhs)
{
    playerToplevel()->checkNull(rhs, "rhs");
    render::matrix4x4Prepend(&m_matrix, rhs->m_matrix);
    pushToOwner();
}

bool Matrix3DObject::invert()
{
    if (!render::matrix4x4Invert(&m_matrix))
        return false;
    pushToOwner();
    return true;
}

void Matrix3DObject::identity()
{
    render::matrix4x4SetDiagonal(&m_matrix, 1);
    pushToOwner();
}

// A matrix whose 3 x 3 part has no inverse has no rotation and scale: it reports its
// translation, the identity's rotation and a scale of 0, which recompose makes back into
// a matrix as flat.
ScriptObject* Matrix3DObject::decompose(String* orientationStyle)
{
    const Orientation style = parseOrientationStyle(orientationStyle);
    Vector4 translation{m_matrix.m[12], m_matrix.m[13], m_matrix.m[14], 0};
    Matrix4x4 rotation = render::matrix4x4Identity();
    Vector3 scale;
    if (!render::matrix4x4Decompose(m_matrix, &translation, &rotation, &scale)) {
        translation = {m_matrix.m[12], m_matrix.m[13], m_matrix.m[14], 0};
        rotation = render::matrix4x4Identity();
        scale = {};
    }
    PlayerToplevel* toplevel = playerToplevel();
    ObjectVectorObject* out = VectorClass::of(toplevel)->newVector(toplevel->getPlayerClass(playerglobal::cid::Vector3D), 0);
    const Vector4 parts[3] = {translation, rotationVector(rotation, style), {scale.x, scale.y, scale.z, 0}};
    for (uint32_t i = 0; i < 3; ++i)
        out->setUintProperty(i, newVector3D(parts[i])->atom());
    return out;
}

bool Matrix3DObject::recompose(ScriptObject* components, String* orientationStyle)
{
    playerToplevel()->checkNull(components, "components");
    const Orientation style = parseOrientationStyle(orientationStyle);
    auto* list = static_cast<ObjectVectorObject*>(components);
    if (list->length() < 3)
        return false;
    const Vector3DObject* parts[3];
    for (uint32_t i = 0; i < 3; ++i) {
        parts[i] = componentAt(list, i);
        if (!parts[i])
            return false;
    }
    const Vector4 t = fullVector(parts[0]);
    const Vector4 s = fullVector(parts[2]);
    Matrix4x4 rotation;
    if (!rotationOf(fullVector(parts[1]), style, &rotation))
        ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kInvalidParameter);
    render::matrix4x4Scaling(&m_matrix, s.x, s.y, s.z, true);
    render::matrix4x4Append(&m_matrix, rotation);
    render::matrix4x4Translation(&m_matrix, t.x, t.y, t.z, false);
    pushToOwner();
    return true;
}

ScriptObject* Matrix3DObject::get_position()
{
    return newVector3D({m_matrix.m[12], m_matrix.m[13], m_matrix.m[14], 0});
}

void Matrix3DObject::set_position(Vector3DObject* pos)
{
    if (!pos)
        return;
    const Vector3 p = vector3Of(pos);
    m_matrix.m[12] = p.x;
    m_matrix.m[13] = p.y;
    m_matrix.m[14] = p.z;
    pushToOwner();
}

void Matrix3DObject::appendTranslation(double x, double y, double z)
{
    m_matrix.m[12] += float(x);
    m_matrix.m[13] += float(y);
    m_matrix.m[14] += float(z);
    pushToOwner();
}

void Matrix3DObject::prependTranslation(double x, double y, double z)
{
    Matrix4x4 t;
    render::matrix4x4Translation(&t, float(x), float(y), float(z), true);
    render::matrix4x4Prepend(&m_matrix, t);
    pushToOwner();
}

void Matrix3DObject::rotate(double degrees, Vector3DObject* axis, Vector3DObject* pivotPoint, bool append)
{
    playerToplevel()->checkNull(axis, "axis");
    const double angle = degrees * kRadiansPerDegree;
    const Vector3 a = vector3Of(axis);
    Matrix4x4 r;
    if (!pivotPoint) {
        render::matrix4x4AxisRotation(&r, angle, a.x, a.y, a.z, true);
    } else {
        // Around the pivot: T(p) x Rot x T(-p).
        const Vector3 p = vector3Of(pivotPoint);
        render::matrix4x4Translation(&r, -p.x, -p.y, -p.z, true);
        render::matrix4x4AxisRotation(&r, angle, a.x, a.y, a.z, false);
        render::matrix4x4Translation(&r, p.x, p.y, p.z, false);
    }
    if (append)
        render::matrix4x4Append(&m_matrix, r);
    else
        render::matrix4x4Prepend(&m_matrix, r);
    pushToOwner();
}

void Matrix3DObject::appendRotation(double degrees, Vector3DObject* axis, Vector3DObject* pivotPoint)
{
    rotate(degrees, axis, pivotPoint, true);
}

void Matrix3DObject::prependRotation(double degrees, Vector3DObject* axis, Vector3DObject* pivotPoint)
{
    rotate(degrees, axis, pivotPoint, false);
}

void Matrix3DObject::scale(double xScale, double yScale, double zScale, bool append)
{
    if (xScale == 0 || yScale == 0 || zScale == 0)
        ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kZeroScale);
    const float sx = float(xScale);
    const float sy = float(yScale);
    const float sz = float(zScale);
    if (append) {
        render::matrix4x4Scaling(&m_matrix, sx, sy, sz, false);
    } else {
        Matrix4x4 s;
        render::matrix4x4Scaling(&s, sx, sy, sz, true);
        render::matrix4x4Prepend(&m_matrix, s);
    }
    pushToOwner();
}

void Matrix3DObject::appendScale(double xScale, double yScale, double zScale)
{
    scale(xScale, yScale, zScale, true);
}

void Matrix3DObject::prependScale(double xScale, double yScale, double zScale)
{
    scale(xScale, yScale, zScale, false);
}

ScriptObject* Matrix3DObject::transformVector(Vector3DObject* v)
{
    playerToplevel()->checkNull(v, "vector");
    Vector4 r;
    render::matrix4x4TransformPoint4(m_matrix, &r, vector3Of(v));
    return newVector3D(r);
}

ScriptObject* Matrix3DObject::deltaTransformVector(Vector3DObject* v)
{
    playerToplevel()->checkNull(v, "vector");
    Vector4 r;
    render::matrix4x4TransformPoint4(m_matrix, &r, vector3Of(v));
    return newVector3D({r.x - m_matrix.m[12], r.y - m_matrix.m[13], r.z - m_matrix.m[14], r.w - m_matrix.m[15]});
}

void Matrix3DObject::transformVectors(ScriptObject* vin, ScriptObject* vout)
{
    PlayerToplevel* toplevel = playerToplevel();
    toplevel->checkNull(vin, "vin");
    toplevel->checkNull(vout, "vout");
    DoubleVectorObject* in = numbersOf(vin);
    DoubleVectorObject* out = numbersOf(vout);
    const uint32_t n = in->length() / 3;
    if (out->length() < 3 * n)
        out->set_length(3 * n);
    if (n == 0)
        return;
    // (x, y, z, 1) per point in, four floats per point out.
    const Gelmo::SystemBlock<Vector4> pointBlock(static_cast<Vector4*>(Gelmo::systemAlloc(sizeof(Vector4) * n)));
    const Gelmo::SystemBlock<Vector4> resultBlock(static_cast<Vector4*>(Gelmo::systemAlloc(sizeof(Vector4) * n)));
    Vector4* const points = pointBlock.get();
    Vector4* const results = resultBlock.get();
    const double* source = in->data();
    for (uint32_t i = 0; i < n; ++i)
        points[i] = {float(source[3 * i]), float(source[3 * i + 1]), float(source[3 * i + 2]), 1};
    render::matrix4x4TransformPoints(m_matrix, points, sizeof(Vector4), int32_t(n), results);
    double* target = out->data();
    for (uint32_t i = 0; i < n; ++i) {
        target[3 * i] = results[i].x;
        target[3 * i + 1] = results[i].y;
        target[3 * i + 2] = results[i].z;
    }
}

double Matrix3DObject::get_determinant()
{
    return render::matrix4x4Determinant(m_matrix);
}

void Matrix3DObject::transpose()
{
    render::matrix4x4Transpose(&m_matrix);
    pushToOwner();
}

void Matrix3DObject::pointAt(Vector3DObject* pos, Vector3DObject* at, Vector3DObject* up)
{
    playerToplevel()->checkNull(pos, "position");
    Matrix4x4 aimed = m_matrix;
    if (!aimMatrix(&aimed, pos, at, up))
        return;
    m_matrix = aimed;
    pushToOwner();
}

void Matrix3DObject::interpolateTo(Matrix3DObject* toMat, double percent)
{
    playerToplevel()->checkNull(toMat, "toMat");
    render::matrix4x4Interpolate(&m_matrix, toMat->m_matrix, clampedPercent(percent));
    pushToOwner();
}

// ---- Matrix3DClass ----

Matrix3DObject* Matrix3DClass::createFromRaw(PlayerToplevel* toplevel, const Matrix4x4& matrix)
{
    auto* made = static_cast<Matrix3DObject*>(
        toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::Matrix3D), ""));
    made->loadRaw(matrix.m);
    return made;
}

ScriptObject* Matrix3DClass::interpolate(Matrix3DObject* thisMat, Matrix3DObject* toMat, double percent)
{
    auto* toplevel = static_cast<PlayerToplevel*>(this->toplevel());
    toplevel->checkNull(thisMat, "fromMat");
    toplevel->checkNull(toMat, "toMat");
    Matrix3DObject* made = createFromRaw(toplevel, thisMat->matrix());
    Matrix4x4 blended = made->matrix();
    render::matrix4x4Interpolate(&blended, toMat->matrix(), clampedPercent(percent));
    made->loadRaw(blended.m);
    return made;
}

} // namespace ovrik
