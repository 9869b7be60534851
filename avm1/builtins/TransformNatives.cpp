// The Transform natives (id 1106) of the native table.
#include "avm1/builtins/TransformNatives.h"

#include "avm1/builtins/GeometryValues.h"

#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/script2/ColorTransformValues.h"
#include "player/script2/NativeTable.h"

namespace vello {

namespace {

constexpr uint32_t kTransformFamily = 1106;

enum TransformMethod : uint32_t {
    kConstructor = 0,
    kGetMatrix = 101,
    kSetMatrix = 102,
    kConcatenatedMatrix = 103,
    kGetColorTransform = 105,
    kSetColorTransform = 106,
    kConcatenatedColorTransform = 107,
    kPixelBounds = 109,
};

// The object keeps the clip's handle, which the collector holds for it.
void keepsHandleOnly(uintptr_t) {}

void construct(NativeCallInfo* call, ScriptObject* self)
{
    Script2Host& player = *call->m_player;
    const ScriptAtom argument = call->m_argc == 1 ? call->m_argv[0].unboxed() : ScriptAtom();
    if (call->m_argc != 1 || !call->m_construct || argument.kind() != ScriptAtom::kMovieClip) {
        // The new-expression yields undefined.
        call->m_this.release();
        call->m_this.setUndefined();
        return;
    }
    SObject* const node = argument.toSObject();
    if (!node || !node->timeline.value()) {
        self->setCollectedNativeData(nullptr);
        return;
    }
    ScriptObject* const clipObject = player.clipObjectOf(node);
    if (!clipObject) {
        self->setCollectedNativeData(nullptr);
        return;
    }
    self->setType(kTransformObjectType);
    self->setCollectedNativeData(static_cast<ScriptObjectHandle*>(clipObject->getHandle()));
    self->setNativeKind(kTransformObjectType, &keepsHandleOnly);
}

// The display object of a Transform whose clip still lives, or null.
SObject* clipOf(ScriptObject* self)
{
    if (self->type() != kTransformObjectType)
        return nullptr;
    auto* const handle = reinterpret_cast<ScriptObjectHandle*>(self->nativeRecord()->m_nativeData);
    ScriptObject* const clip = handle ? handle->getScriptObject(false) : nullptr;
    return clip ? clip->getDisplayObject() : nullptr;
}

// A script write of the transform: the node redraws, and from SWF 9 on it is under
// script control.
void markScriptChanged(SObject* node)
{
    node->setModified(kNodeChanged);
    if (node->swfVersion() > 8)
        node->flags |= kNodeScriptTransform;
}

} // namespace

void transformNatives(NativeCallInfo* call)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    if (call->m_this.unboxed().kind() != ScriptAtom::kObject)
        return;
    ScriptObject* const self = player.scriptConversions().toObject(call->m_this.unboxed());
    if (!self)
        return;
    if (call->m_index == kConstructor) {
        construct(call, self);
        return;
    }
    SObject* const node = clipOf(self);
    if (!node)
        return;
    switch (call->m_index) {
    case kGetMatrix:
        makeScriptMatrix(call, node->matrix);
        break;
    case kSetMatrix: {
        render::MATRIX matrix;
        if (call->m_argc >= 1 && readScriptMatrix(player, call->m_argv[0].unboxed(), &matrix)) {
            node->setMatrix(matrix);
            markScriptChanged(node);
        }
        break;
    }
    case kConcatenatedMatrix: {
        render::MATRIX matrix;
        node->getConcatenatedMatrix(&matrix);
        makeScriptMatrix(call, matrix);
        break;
    }
    case kGetColorTransform:
        makeScriptColorTransform(call, node->attr().colorTransform);
        break;
    case kSetColorTransform: {
        ColorTransformValues values;
        setColorTransformIdentity(&values);
        if (call->m_argc >= 1 && player.readColorTransformObject(call->m_argv[0].unboxed(), &values)) {
            render::ColorTransform fixed;
            toFixedColorTransform(values, &fixed);
            node->setColorTransform(fixed);
            markScriptChanged(node);
        }
        break;
    }
    case kConcatenatedColorTransform: {
        render::ColorTransform fixed;
        node->getConcatenatedColorTransform(&fixed);
        makeScriptColorTransform(call, fixed);
        break;
    }
    case kPixelBounds: {
        render::SRECT bounds;
        node->getPixelBounds(&bounds);
        makeScriptRectangle(call, bounds.xmin, bounds.ymin, bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin);
        break;
    }
    default:
        break;
    }
}

void installTransformNatives()
{
    NativeDispatchTable::install(kTransformFamily, &transformNatives);
}

} // namespace vello
