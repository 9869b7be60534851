#include "api/display/TransformObject.h"

#include "api/display/DisplayObject.h"
#include "api/display/GeometryObject.h"
#include "player/display/DisplayHost.h"
#include "player/display/SObject.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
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
        // STAND-IN for the three-dimensional work, which gives the node a 3-D transform
        // derived from its matrix here: until then the node stays as it is.
        return;
    }
    vello::SObject* own = node();
    if (!own)
        return;
    own->drop3DMatrix();
    const vello::DisplayHost* player = own->player();
    own->setMatrix(matrixFromMatrixObject(value, render::matrixFormFor(player && player->useSwf8Features())));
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

} // namespace ovrik
