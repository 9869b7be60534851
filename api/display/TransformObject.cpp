#include "api/display/TransformObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/display/DisplayObject.h"
#include "api/display/GeometryObject.h"
#include "api/display/Matrix3DObject.h"
#include "api/display/PerspectiveProjectionObject.h"
#include "player/display/DisplayHost.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/Viewport3D.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/VTable.h"

#include "memory/GC.h"

#include <cmath>

namespace ovrik {

namespace {

// The last SWF version whose code may not hand the matrix setter null.
constexpr int kLastVersionRefusingNullMatrix = 9;

PlayerToplevel* toplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->vtable()->toplevel());
}

// Script control of the node's transform: the node changed, and marked as a drag marks it.
void markTransformed(vello::SObject* node)
{
    node->setModified(vello::kNodeChanged);
    node->flags |= vello::kNodeScriptTransform;
}

constexpr float kTwipsPerPixel = 20;

// The 4 x 4 placement with its translation in pixels (Matrix3D's units).
render::Matrix4x4 inPixels(render::Matrix4x4 m)
{
    for (int i = 12; i < 15; ++i)
        m.m[i] /= kTwipsPerPixel;
    return m;
}

} // namespace

TransformObject::~TransformObject()
{
    Gelmo::GC::clearRC(&m_displayObject);
}

void TransformObject::ctor(DisplayObject* displayObject)
{
    toplevelOf(this)->checkNull(displayObject, "displayObject");
    Gelmo::GC::writeBarrierRC(gc(), this, &m_displayObject, displayObject);
}

vello::SObject* TransformObject::node() const
{
    return m_displayObject ? m_displayObject->node() : nullptr;
}

ScriptObject* TransformObject::get_matrix()
{
    vello::SObject* own = node();
    if (!own || own->has3DMatrix())
        return nullptr;
    return toplevelOf(this)->createMatrix(own->matrix);
}

void TransformObject::set_matrix(MatrixObject* value)
{
    PlayerToplevel* toplevel = toplevelOf(this);
    if (!value) {
        if (toplevel->getCurrentSecurityContext()->swfVersion() <= kLastVersionRefusingNullMatrix)
            toplevel->checkNull(value, "matrix");
        // Null asks for 3-D: the matrix moves into the node's 4 x 4 placement.
        if (vello::SObject* own = node()) {
            own->makeSurface3D();
            own->propagate3D(own->nearest3DAncestor());
            markTransformed(own);
        }
        return;
    }
    vello::SObject* own = node();
    if (!own)
        return;
    own->drop3DMatrix();
    const vello::DisplayHost* player = own->player();
    own->setMatrix(matrixFromMatrixObject(value, render::matrixFormFor(player && player->useSwf8Features())));
    // Between 3-D nodes a node cannot stay flat: it is 3-D again with this placement.
    own->propagate3D(own->nearest3DAncestor());
    markTransformed(own);
}

ScriptObject* TransformObject::get_colorTransform()
{
    vello::SObject* own = node();
    return own ? toplevelOf(this)->createColorTransform(own->attr().colorTransform) : nullptr;
}

void TransformObject::set_colorTransform(ColorTransformObject* value)
{
    toplevelOf(this)->checkNull(value, "colorTransform");
    vello::SObject* own = node();
    if (!own)
        return;
    const render::ColorTransform record = colorTransformFromObject(value);
    own->setColorTransform(record);
    markTransformed(own);
}

ScriptObject* TransformObject::get_concatenatedMatrix()
{
    vello::SObject* own = node();
    if (!own || own->has3DMatrix())
        return nullptr;
    render::MATRIX concatenated;
    own->getConcatenatedMatrix(&concatenated);
    return toplevelOf(this)->createMatrix(concatenated);
}

ScriptObject* TransformObject::get_concatenatedColorTransform()
{
    vello::SObject* own = node();
    if (!own)
        return nullptr;
    render::ColorTransform concatenated;
    own->getConcatenatedColorTransform(&concatenated);
    return toplevelOf(this)->createColorTransform(concatenated);
}

ScriptObject* TransformObject::get_pixelBounds()
{
    vello::SObject* own = node();
    if (!own)
        return nullptr;
    render::SRECT bounds;
    own->getPixelBounds(&bounds);
    return toplevelOf(this)->createRectangle(bounds.xmin, bounds.ymin, bounds.xmax - bounds.xmin,
                                             bounds.ymax - bounds.ymin);
}

ScriptObject* TransformObject::get_matrix3D()
{
    vello::SObject* own = node();
    if (!own || !own->has3DMatrix())
        return nullptr;
    if (auto* bound = static_cast<Matrix3DObject*>(own->attr().matrix3D.value())) {
        bound->pullFromOwner();
        if (bound->owner() == own)
            return bound;
    }
    Matrix3DObject* made =
        Matrix3DClass::createFromRaw(toplevelOf(this), inPixels(own->attr().cacheSurface->transform3D->m_matrix));
    made->setOwner(own);
    own->setMatrix3D(made);
    return made;
}

void TransformObject::set_matrix3D(Matrix3DObject* value)
{
    vello::SObject* own = node();
    if (!own)
        return;
    PlayerToplevel* toplevel = toplevelOf(this);
    if (!value) {
        if (!own->has3DMatrix())
            return;
        // Flat again with the 2-D part of the placement.
        const render::Matrix4x4& m = own->attr().cacheSurface->transform3D->m_matrix;
        render::MATRIX flat;
        render::matrixIdentity(&flat, render::MatrixForm::kFloat);
        render::matrixSetABCD(&flat, m.m[0], m.m[1], m.m[4], m.m[5], 0, 0);
        flat.tx = render::sat_cast<int32_t>(m.m[12]);
        flat.ty = render::sat_cast<int32_t>(m.m[13]);
        own->drop3DMatrix();
        own->setMatrix(flat);
        own->propagate3D(own->nearest3DAncestor());
        markTransformed(own);
        return;
    }
    if (value->owner() && value->owner() != own)
        ErrorClass::throwError(toplevel->errorClass(), errors::kMatrix3DShared);
    if (render::matrix4x4Determinant(value->matrix()) == 0)
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kMatrixNotInvertible);
    own->makeSurface3D();
    vello::coreplayer::Surface3D& record = *own->attr().cacheSurface->transform3D;
    if (auto* previous = static_cast<Matrix3DObject*>(own->attr().matrix3D.value()); previous && previous != value)
        previous->setOwner(nullptr);
    record.m_matrix = value->matrix();
    for (int i = 12; i < 15; ++i)
        record.m_matrix.m[i] *= kTwipsPerPixel;
    record.m_decompositionValid = false;
    value->setOwner(own);
    own->setMatrix3D(value);
    own->propagate3D(own->nearest3DAncestor());
    markTransformed(own);
}

ScriptObject* TransformObject::get_perspectiveProjection()
{
    vello::SObject* own = node();
    const vello::Viewport3D* viewport = own ? own->ownViewport() : nullptr;
    if (!viewport)
        return nullptr;
    PlayerToplevel* toplevel = toplevelOf(this);
    auto* made = static_cast<PerspectiveProjectionObject*>(
        toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::PerspectiveProjection), ""));
    made->viewport()->initCopy(*viewport);
    made->refreshViewport(made->viewport());
    return made;
}

void TransformObject::set_perspectiveProjection(PerspectiveProjectionObject* value)
{
    vello::SObject* own = node();
    if (!own)
        return;
    if (!value) {
        own->setViewport(nullptr);
    } else {
        auto* copy = new vello::Viewport3D();
        copy->initCopy(*value->viewport());
        own->setViewport(copy);
    }
    own->setModified(vello::kNodeChanged);
}

ScriptObject* TransformObject::getRelativeMatrix3D(DisplayObject* relativeTo)
{
    vello::SObject* own = node();
    vello::SObject* other = relativeTo ? relativeTo->node() : nullptr;
    if (!own || !other)
        return nullptr;
    // Both into the raster units of the display, then the node's relative to the other's.
    render::Matrix4x4 mine;
    render::Matrix4x4 theirs;
    if (!own->build3DMatrix(&mine, nullptr, nullptr) || !other->build3DMatrix(&theirs, nullptr, nullptr)
        || !render::matrix4x4Invert(&theirs))
        return nullptr;
    render::matrix4x4Prepend(&theirs, mine);
    return Matrix3DClass::createFromRaw(toplevelOf(this), inPixels(theirs));
}

} // namespace ovrik
