// The native half of vello.geom.Matrix3D: a 4 x 4 single-precision matrix, stored column
// by column as the renderer's matrices are (element column x 4 + row, the translation in
// 12..14, in pixels), and the arithmetic its methods do with the renderer's 4 x 4 routines
// (render/software/Matrix4x4.h). Every Number that enters the matrix is rounded to float
// first; results go back to script as floats widened.
//
// A matrix may mirror one display node's 3-D transform: while bound (`setOwner`), every
// method that changes it writes the change through to the node (`pushToOwner`), and the
// display natives refresh it from the node before reading it (`pullFromOwner`). A matrix
// whose node has lost its 3-D transform unbinds at the next push or pull.
#pragma once

#include "render/software/Matrix4x4.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

namespace vello {
class SObject;
} // namespace vello

namespace ovrik {

class PlayerToplevel;
class String;
class Vector3DObject;

class Matrix3DObject : public ScriptObject {
public:
    // Unbound, the identity.
    Matrix3DObject(VTable* ivtable, ScriptObject* prototype);
    ~Matrix3DObject() override;

    // The orientation styles of decompose and recompose.
    enum class Orientation : int32_t { kEulerAngles = 1, kAxisAngle = 2, kQuaternion = 3 };

    // --- Binding to a node ---

    vello::SObject* owner() const { return m_owner.value(); }
    // Binds the matrix to `node`, or unbinds it for null, taking the last state of the
    // node it was bound to first.
    void setOwner(vello::SObject* node);
    // Writes the matrix into the owner's 3-D transform (the translation in twips) and
    // marks the owner changed; unbinds when the owner has none.
    void pushToOwner();
    // Reads the owner's 3-D transform back (the translation in pixels); unbinds when the
    // owner has none.
    void pullFromOwner();

    const render::Matrix4x4& matrix() const { return m_matrix; }
    // The 16 values in storage order, without a push.
    void loadRaw(const float (&values)[16]);

    // --- Natives ---

    // 16 values load, any other count (or null) leaves the identity.
    void ctor(ScriptObject* v);
    ScriptObject* get_rawData();
    // A count other than 16 (or null) changes nothing; while bound a matrix with no
    // inverse raises ArgumentError MatrixNotInvertible and keeps the matrix.
    void set_rawData(ScriptObject* v);
    // this = lhs x this.
    void append(Matrix3DObject* lhs);
    // this = this x rhs.
    void prepend(Matrix3DObject* rhs);
    // False, unchanged, for a matrix with no inverse.
    bool invert();
    void identity();
    // Translation, rotation in the style, scale: three new Vector3Ds.
    ScriptObject* decompose(String* orientationStyle);
    // M = T R S from three Vector3Ds; false, unchanged, for fewer or a missing one.
    bool recompose(ScriptObject* components, String* orientationStyle);
    ScriptObject* get_position();
    void set_position(Vector3DObject* pos);
    // Adds to the translation alone.
    void appendTranslation(double x, double y, double z);
    void prependTranslation(double x, double y, double z);
    // About the axis as given (not normalised), around the pivot when there is one.
    void appendRotation(double degrees, Vector3DObject* axis, Vector3DObject* pivotPoint);
    void prependRotation(double degrees, Vector3DObject* axis, Vector3DObject* pivotPoint);
    // ArgumentError ZeroScale for a factor of 0 (NaN passes).
    void appendScale(double xScale, double yScale, double zScale);
    void prependScale(double xScale, double yScale, double zScale);
    // M (x, y, z, 1), no division by w.
    ScriptObject* transformVector(Vector3DObject* v);
    // The same without the last column.
    ScriptObject* deltaTransformVector(Vector3DObject* v);
    // Each whole (x, y, z) of vin through M into vout, lengthened to fit.
    void transformVectors(ScriptObject* vin, ScriptObject* vout);
    double get_determinant();
    void transpose();
    // Turns the matrix about its position toward `pos`, its `at` axis (default y) along
    // the direction and its `up` axis (default z) leaning the hint's way; unchanged when
    // it cannot.
    void pointAt(Vector3DObject* pos, Vector3DObject* at, Vector3DObject* up);
    // The rotations blended spherically, the translations linearly; percent in 0..1.
    void interpolateTo(Matrix3DObject* toMat, double percent);

private:
    // TypeError NullArgument for null; Error InvalidOrientationStyle for another text.
    Orientation parseOrientationStyle(String* style);
    PlayerToplevel* playerToplevel() const;
    void rotate(double degrees, Vector3DObject* axis, Vector3DObject* pivotPoint, bool append);
    void scale(double xScale, double yScale, double zScale, bool append);
    ScriptObject* newVector3D(const render::Vector4& v) const;

    Gelmo::WriteBarrier<vello::SObject> m_owner;
    render::Matrix4x4 m_matrix;
};

class Matrix3DClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // A new Matrix3D holding `matrix`.
    static Matrix3DObject* createFromRaw(PlayerToplevel* toplevel, const render::Matrix4x4& matrix);
    // A copy of thisMat moved toward toMat.
    ScriptObject* interpolate(Matrix3DObject* thisMat, Matrix3DObject* toMat, double percent);
};

inline ScriptObject* Matrix3DClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) Matrix3DObject(ivtable, prototype);
}

// A Vector3D argument's x, y and z as floats.
render::Vector3 vector3Of(const Vector3DObject* v);
// The aim of pointAt and pointTowards: the matrix turned toward `target` with `at` and
// `up` as the local axes to align (default y and z); false when it cannot turn.
bool aimMatrix(render::Matrix4x4* m, const Vector3DObject* target, const Vector3DObject* at,
               const Vector3DObject* up);

} // namespace ovrik
