// The native half of vello.geom.Transform: a display object's geometry and colour as a
// value. A Transform only names its display object; every getter reads that object's
// node (its 2-D matrix, its colour transform, their concatenations up to the stage, its
// bounds in the drawing surface's pixels, its 3-D placement and perspective) and every
// setter writes the node.
#pragma once

#include "api/events/EventDispatcherObject.h"

namespace vello {
class SObject;
} // namespace vello

namespace ovrik {

class ColorTransformObject;
class DisplayObject;
class Matrix3DObject;
class MatrixObject;
class PerspectiveProjectionObject;

class TransformClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class TransformObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    ~TransformObject() override;

    // The constructor's part: TypeError NullArgument naming "displayObject" for null.
    void ctor(DisplayObject* displayObject);
    DisplayObject* displayObject() const { return m_displayObject; }
    // The node of the display object; null without one.
    vello::SObject* node() const;

    // Each getter answers a new value, null without a node. The matrices read null while
    // the node has a 3-D matrix.
    ScriptObject* get_matrix();
    // TypeError NullArgument naming "matrix" for null from SWF 9 content; from SWF 10 a
    // null matrix makes the node 3-D. A matrix given makes the node 2-D, its translation
    // in whole twips, unless it lies between 3-D nodes, where it stays 3-D.
    void set_matrix(MatrixObject* value);
    ScriptObject* get_colorTransform();
    // TypeError NullArgument naming "colorTransform" for null. Each field is truncated
    // toward zero (multipliers in 1/256) and keeps its low 16 bits.
    void set_colorTransform(ColorTransformObject* value);
    // From the node to the stage, for the drawing surface.
    ScriptObject* get_concatenatedMatrix();
    ScriptObject* get_concatenatedColorTransform();
    // The node's and its descendants' bounds on the drawing surface, in whole pixels.
    ScriptObject* get_pixelBounds();
    // The Matrix3D bound to the node's 3-D placement (made and bound on first read), null
    // for a flat node.
    ScriptObject* get_matrix3D();
    // A Matrix3D places the node in 3-D and stays bound to it: Error 2189 for one bound
    // to another node, ArgumentError 2188 for one with no inverse. Null makes a 3-D node
    // flat again with the 2-D part of its placement. Either way no flat node is left
    // between 3-D ones.
    void set_matrix3D(Matrix3DObject* value);
    // A copy of the perspective the node sets for its subtree, or null.
    ScriptObject* get_perspectiveProjection();
    // The node sets a copy of the perspective for its subtree; null takes it away.
    void set_perspectiveProjection(PerspectiveProjectionObject* value);
    // The node's 3-D placement relative to `relativeTo`'s (pixels), null when either has
    // none or `relativeTo`'s cannot be inverted.
    ScriptObject* getRelativeMatrix3D(DisplayObject* relativeTo);

private:
    // Counted.
    DisplayObject* m_displayObject = nullptr;
};

inline ScriptObject* TransformClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) TransformObject(ivtable, prototype);
}

} // namespace ovrik
