// The transform of a node to and from the stage, and the per-frame bounds update pass that
// gives changed nodes their device bounds and invalidates the areas they left and took.
#include "player/display/Surface.h"
#include "player/display/EditTextEngine.h"
#include "player/display/GraphicsData.h"
#include "player/display/DisplayList.h"
#include "player/display/LayoutSeams.h"
#include "player/display/NodeGeometry_p.h"
#include "player/display/NodeStandIns.h"
#include "player/display/SObject.h"
#include "player/display/TransformBlock.h"
#include "player/display/DisplayHost.h"

#include <algorithm>
#include <limits>

namespace vello {

using render::SRECT;
using detail::concat;
using detail::saturate32;

namespace {

constexpr int32_t kTwipsPerPixel = 20;

// The node bits the pass reads: its own change, a descendant's, a position change and a
// bitmap's changed pixels.
constexpr uint32_t kPassMarks = kNodeChanged | kNodeDescendantChanged | kNodePositionChanged | kNodeBitmapRectChanged;
// The node bits handed on to the children, and those of them that mean "changed".
constexpr uint32_t kChangeBits = 0x28140001;
constexpr uint32_t kChanged = kNodeChanged | kNodePositionChanged | kNodeBitmapRectChanged;
// Bits only the pass hands down: inside a mask or clip layer; inside an invisible node.
constexpr uint32_t kInheritedClip = 0x4000000;
constexpr uint32_t kInheritedInvisible = 0x20000;
constexpr uint32_t kClearedOnChange =
    kNodeChanged | kNodeDescendantChanged | kNodeRecomposite | kNodePositionChanged | kNodeBitmapRectChanged
    | kNodeMaskChanged;
constexpr uint32_t kClearedOtherwise = kNodeDescendantChanged | kNodeRecomposite;

render::MatrixForm formOf(const SObject* node)
{
    const DisplayHost* const owner = node->player();
    return render::matrixFormFor(owner && owner->useSwf8Features());
}

// The state a node hands its children: its own matrix after the parent's and, while the
// player draws through cache surfaces, its colour transform too.
void deriveState(const SObject& node, const TransformBlock& parentState, bool withColour, TransformBlock* out)
{
    out->matrix = concat(node.matrix, parentState.matrix);
    out->colorTransform = parentState.colorTransform;
    if (withColour)
        combineColorTransform(&out->colorTransform, node.attr().colorTransform);
}

void updateSubtree(SObject* node, const TransformBlock& parentState, uint32_t inherited, bool withColour);

void updateChanged(SObject* node, const TransformBlock& state, uint32_t& changes)
{
    node->invalidateTree();
    if (GraphicsData* data = node->graphics())
        data->releaseGpuCache();
    if (node->flags & kNodeDrawn) {
        if (node->surface)
            node->surface->invalidateRect(node->devBounds, true);
        node->flags &= ~kNodeDrawn;
    }
    if (SObject* up = node->parent.value())
        node->setSurface(up->childTargetSurface(node));
    node->calcCharacterBounds(state.matrix, &node->devBounds);
    if ((node->flags & kNodeIsMask) || node->attr().clipDepth != 0)
        changes |= kInheritedClip;
    if (!(node->flags & kNodeVisible) && !(changes & kInheritedClip))
        changes |= kInheritedInvisible;
    if (!(changes & kInheritedInvisible) && node->surface)
        node->surface->invalidateRect(node->devBounds, true);
    node->flags &= ~kClearedOnChange;
    if (EditTextEngine* engine = node->attr().textEditor.value())
        engine->m_perFrame = 0;
}

void updateSubtree(SObject* node, const TransformBlock& parentState, uint32_t inherited, bool withColour)
{
    if (!inherited && !(node->flags & kPassMarks))
        return;
    TransformBlock state;
    deriveState(*node, parentState, withColour, &state);
    uint32_t changes = (node->flags & kChangeBits) | inherited;
    const bool ownChanged = node->flags & kNodeChanged;
    if (changes & kChanged)
        updateChanged(node, state, changes);
    else
        node->flags &= ~kClearedOtherwise;
    // A cached node's children draw into its cache: their matrices become the node's to
    // the cache, and they are measured again only when the cache is painted again.
    coreplayer::Surface* const cache =
        withColour && node->wantsCacheSurface() && node->attr().clipDepth == 0 ? node->attr().cacheSurface.get() : nullptr;
    const bool visible = cache && (node->flags & kNodeVisible) && !(changes & kInheritedInvisible);
    if (cache) {
        const bool wasActive = cache->active;
        const bool repaint = cache->updateCacheState(node, state, visible, changes & kChanged, ownChanged);
        if (cache->active) {
            node->calcCharacterBounds(state.matrix, &node->devBounds);
            node->releaseRenderCache();
        }
        if (repaint || wasActive != cache->active)
            changes |= kNodeChanged;
        else if (cache->active)
            changes &= kInheritedClip | kInheritedInvisible;
        // Without a bitmap the children are drawn straight into the target: their changes
        // reach it as any node's do.
    }
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
        updateSubtree(child, state, changes, withColour);
    if (visible)
        cache->propagateDirty(cache->targetSurface.get());
}

} // namespace

void combineColorTransform(ColorTransform* state, const ColorTransform& node)
{
    if (node.flags == 0)
        return;
    if (state->flags == 0) {
        *state = node;
        return;
    }
    // Saturated to the 16-bit fields: a wrapped multiplier would flip a channel's sign.
    const auto field = [](int32_t value) {
        return int16_t(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
    };
    const auto combine = [&field](int16_t& multiplier, int16_t& offset, int16_t nodeMultiplier, int16_t nodeOffset) {
        offset = field(offset + ((int32_t(nodeOffset) * multiplier) >> 8));
        multiplier = field((int32_t(multiplier) * nodeMultiplier) >> 8);
    };
    combine(state->alphaMultiplier, state->alphaOffset, node.alphaMultiplier, node.alphaOffset);
    combine(state->redMultiplier, state->redOffset, node.redMultiplier, node.redOffset);
    combine(state->greenMultiplier, state->greenOffset, node.greenMultiplier, node.greenOffset);
    combine(state->blueMultiplier, state->blueOffset, node.blueMultiplier, node.blueOffset);
    const ColorTransform& c = *state;
    uint32_t flags = 0;
    if (c.alphaMultiplier != 256 || c.redMultiplier != 256 || c.greenMultiplier != 256 || c.blueMultiplier != 256)
        flags |= ColorTransform::kHasMultiply;
    if (c.alphaOffset != 0 || c.redOffset != 0 || c.greenOffset != 0 || c.blueOffset != 0)
        flags |= ColorTransform::kHasAdd;
    state->flags = flags;
}

bool SObject::accumulateState(TransformBlock* state, render::SPOINT* point)
{
    const DisplayList* const list = getDisplayList();
    if (list && list->root.value() == this) {
        state->matrix = concat(list->baseTransform.matrix, state->matrix);
        return true;
    }
    SObject* const up = parent.value();
    if (!up || !up->accumulateState(state, point))
        return false;
    state->matrix = concat(matrix, state->matrix);
    combineColorTransform(&state->colorTransform, attr().colorTransform);
    return true;
}

bool SObject::getStageState(TransformBlock* state, render::SPOINT* point)
{
    TransformBlock::setIdentity(state, formOf(this));
    SObject* const up = parent.value();
    return up && up->accumulateState(state, point);
}

void SObject::getConcatenatedMatrix(MATRIX* out)
{
    ScopedTransformBlock state;
    getStageState(&state.block());
    const MATRIX m = concat(matrix, state->matrix);
    // The stage state is in device units, the level's multiple of pixels: back to twips.
    const int32_t level = rasterScale();
    const double factor = double(kTwipsPerPixel) / double(level);
    MATRIX result;
    render::matrixIdentity(&result, render::MatrixForm::kFloat);
    result._fp = {float(render::matrixGetA(m) * factor), float(render::matrixGetB(m) * factor),
                  float(render::matrixGetC(m) * factor), float(render::matrixGetD(m) * factor)};
    result.tx = saturate32(int64_t(m.tx) * kTwipsPerPixel / level);
    result.ty = saturate32(int64_t(m.ty) * kTwipsPerPixel / level);
    *out = result;
}

void SObject::getConcatenatedColorTransform(ColorTransform* out)
{
    ScopedTransformBlock state;
    getStageState(&state.block());
    *out = state->colorTransform;
    combineColorTransform(out, attr().colorTransform);
}

void SObject::updateDevBounds(const TransformBlock& parentState, uint32_t inherited)
{
    DisplayHost* const owner = player();
    if (owner && owner->hostActionsPending())
        return;
    updateSubtree(this, parentState, inherited, owner && owner->render().m_hasCachedSurfaces);
}

} // namespace vello
