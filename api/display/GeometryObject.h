// The native halves of vello.geom.Matrix, Point, Rectangle, ColorTransform and Vector3D.
// The five classes are compiled ActionScript, but their instances are native objects
// whose declared Number fields sit at fixed places (the generated slot structs, in
// declaration order), so any native reads and writes a matrix, a point, a rectangle, a
// colour transform or a 3-D vector in place, and a compiled method's change is seen at
// once. An instance owns nothing beyond its fields.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "api/display-compiled/playerglobal_slots.h"

#include <cstdint>

namespace render {
struct MATRIX;
enum class MatrixForm : uint32_t;
struct ColorTransform;
struct SRECT;
} // namespace render

namespace ovrik {

class PlayerToplevel;

// The base of the value classes whose instances natives read in place.
class GeometryObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;
};

class GeometryClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
};

class MatrixObject : public GeometryObject {
public:
    using GeometryObject::GeometryObject;
    // a, b, c, d, tx, ty.
    playerglobal::slots::Matrix_instance m_slots;
};

class PointObject : public GeometryObject {
public:
    using GeometryObject::GeometryObject;
    // x, y.
    playerglobal::slots::Point_instance m_slots;
};

class RectangleObject : public GeometryObject {
public:
    using GeometryObject::GeometryObject;
    // x, y, width, height.
    playerglobal::slots::Rectangle_instance m_slots;
};

class ColorTransformObject : public GeometryObject {
public:
    using GeometryObject::GeometryObject;
    // The four multipliers (red, green, blue, alpha), then the four offsets.
    playerglobal::slots::ColorTransform_instance m_slots;
};

class Vector3DObject : public GeometryObject {
public:
    using GeometryObject::GeometryObject;
    // x, y, z, w.
    playerglobal::slots::Vector3D_instance m_slots;
};

// Instances, a script subclass's too, are each class's native objects; the fields start
// at zero until the compiled constructor stores its arguments.
class MatrixClass : public GeometryClass {
public:
    using GeometryClass::GeometryClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class PointClass : public GeometryClass {
public:
    using GeometryClass::GeometryClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class RectangleClass : public GeometryClass {
public:
    using GeometryClass::GeometryClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ColorTransformClass : public GeometryClass {
public:
    using GeometryClass::GeometryClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class Vector3DClass : public GeometryClass {
public:
    using GeometryClass::GeometryClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // X_AXIS, Y_AXIS, Z_AXIS.
    playerglobal::slots::Vector3D_class m_slots;
};

inline ScriptObject* MatrixClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) MatrixObject(ivtable, prototype);
}

inline ScriptObject* PointClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) PointObject(ivtable, prototype);
}

inline ScriptObject* RectangleClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) RectangleObject(ivtable, prototype);
}

inline ScriptObject* ColorTransformClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ColorTransformObject(ivtable, prototype);
}

inline ScriptObject* Vector3DClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) Vector3DObject(ivtable, prototype);
}

// A new Vector3D made by its constructor.
Vector3DObject* createVector3D(PlayerToplevel* toplevel, double x, double y, double z, double w);

// The player's matrix of a Matrix in `form`: a, b, c and d as they are, the translation
// in twips truncated toward zero (NaN, and a translation a 32-bit integer cannot hold,
// give 0). The caller checks for null first.
render::MATRIX matrixFromMatrixObject(const MatrixObject* matrix, render::MatrixForm form);

// The rectangle in whole pixels: each corner rounded to the nearest integer, halves to
// even, after the sums (x + width, y + height) are taken in double. The corners are not
// ordered: a negative width gives xmax below xmin. The caller checks for null first.
render::SRECT& rectFromRectangleObject(render::SRECT& out, const RectangleObject* rectangle);

// The player's colour-transform record of a ColorTransform: each multiplier times 256 and
// each offset, truncated toward zero to 32 bits of which the record keeps the low 16, and
// the flags of the multipliers that are not 256 and the offsets that are not 0. The
// caller checks for null first.
render::ColorTransform colorTransformFromObject(const ColorTransformObject* transform);

} // namespace ovrik
