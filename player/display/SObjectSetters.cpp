// The node's setters that do more than store a value: the pairing of a mask with the
// node it cuts out, the matrix a bitmap cache is drawn with, and the blend mode and
// bitmap caching that script-2 code sets.
#include "player/display/SObject.h"

#include "player/bitmaps/RenderSupport.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/Surface.h"

#include "memory/SystemAlloc.h"

#include <cstring>
#include <iterator>

namespace vello {

namespace {

// From this version on the script setters also mark the node as under script control.
constexpr int kFirstScriptControlVersion = 9;

// The script-2 names of the blend modes, by mode number; mode 0 has none.
constexpr const char* kBlendModeNames[] = {
    nullptr,      "normal", "layer", "multiply", "screen", "lighten", "darken",    "difference",
    "add",        "subtract", "invert", "alpha", "erase",  "overlay", "hardlight", "shader",
};
static_assert(std::size(kBlendModeNames) == SObject::kBlendModeCount);

// The partner leaves the pairing: it no longer cuts out or is cut out.
void unlinkMaskPartner(SObject* partner)
{
    partner->setMaskLink(nullptr);
    partner->flags &= ~uint32_t(kNodeIsMask);
    partner->setModified(kNodeMaskChanged | kNodeChanged);
}

// A cache surface drawn with a mask redraws when the pairing changes.
void redrawCacheForMask(SObject* node)
{
    if (coreplayer::Surface* cache = node->attr().cacheSurface) {
        cache->invalidateWhole();
        cache->stateFlags |= coreplayer::Surface::kStateMaskChanged;
    }
}

// The list whose pre-render queues hold the node: its own, else the player's.
DisplayList* preRenderListOf(SObject* node)
{
    if (DisplayList* own = node->getDisplayList())
        return own;
    DisplayHost* const owner = node->player();
    return owner ? owner->mainDisplayList() : nullptr;
}

} // namespace

const char* SObject::blendModeName(int32_t mode)
{
    return mode >= 1 && mode < kBlendModeCount ? kBlendModeNames[mode] : nullptr;
}

bool SObject::parseBlendMode(const ScriptAtom& value, uint8_t* mode)
{
    int32_t number = 0;
    switch (value.tag()) {
    case ScriptAtom::kInteger:
        number = value.intValue();
        break;
    case ScriptAtom::kNumber:
        number = render::sat_cast<int32_t>(value.numberValue());
        break;
    case ScriptAtom::kString:
    case ScriptAtom::kName: {
        char* const text = value.toCString();
        for (int32_t i = 1; text && i < kBlendModeCount; ++i) {
            if (std::strcmp(text, kBlendModeNames[i]) == 0)
                number = i;
        }
        Gelmo::systemFree(text);
        break;
    }
    default:
        return false;
    }
    if (!blendModeName(number))
        return false;
    *mode = uint8_t(number);
    return true;
}

bool SObject::setMask(SObject* mask)
{
    if (mask == this)
        return false;
    redrawCacheForMask(this);
    if (SObject* previous = attr().mask.value()) {
        unlinkMaskPartner(previous);
        redrawCacheForMask(previous);
    }
    setMaskLink(nullptr);
    flags &= ~uint32_t(kNodeIsMask);
    setClipDepth(0);
    if (mask) {
        if (SObject* previous = mask->attr().mask.value())
            unlinkMaskPartner(previous);
        mask->setMaskLink(this);
        mask->flags |= kNodeIsMask;
        mask->setClipDepth(0);
        mask->setModified(kNodeMaskChanged | kNodeChanged);
    }
    setMaskLink(mask);
    flags &= ~uint32_t(kNodeIsMask);
    setClipDepth(0);
    setModified(kNodeMaskChanged | kNodeChanged);
    return true;
}

void SObject::setCacheAsBitmapMatrix(const MATRIX* value)
{
    CacheMatrixBlock* block = attr().cacheAsBitmapMatrix;
    if (value) {
        MATRIX copy = *value;
        render::matrixToFloat(&copy);
        if (block && block->matrix._fp.a == copy._fp.a && block->matrix._fp.b == copy._fp.b
            && block->matrix._fp.c == copy._fp.c && block->matrix._fp.d == copy._fp.d) {
            block->matrix.tx = copy.tx;
            block->matrix.ty = copy.ty;
        } else {
            setCacheMatrix(copy);
            block = attr().cacheAsBitmapMatrix;
        }
    } else if (block) {
        if (getScriptObject()) {
            if (DisplayList* list = preRenderListOf(this))
                DisplayList::forgetPreRender(list, this);
        }
        setCacheAsBitmapMatrixBlock(nullptr);
        Gelmo::systemFree(block);
        block = nullptr;
    }
    if (coreplayer::Surface* cache = attr().cacheSurface) {
        setModified(kNodeChanged);
        cache->invalidateWhole();
    }
    if (block && !block->queued && getScriptObject()) {
        if (DisplayList* list = preRenderListOf(this))
            list->queuePreRender(this);
    }
}

void SObject::setBlendModeFromScript(const ScriptAtom& value)
{
    uint8_t mode = 0;
    if (!parseBlendMode(value, &mode) || mode == attr().blendMode)
        return;
    setBlendMode(mode);
    setModified(kNodeChanged);
    if (attr().cacheSurface)
        flags |= kNodeRecomposite;
    if (swfVersion() >= kFirstScriptControlVersion)
        flags |= kNodeScriptTransform;
}

void SObject::setCacheAsBitmapFromScript(const ScriptAtom& value)
{
    DisplayHost* const owner = player();
    if (value.isUndefined() || !owner)
        return;
    coreplayer::Surface* const cache = DisplayList::ensureCacheSurface(owner, this);
    const bool wanted = owner->toBoolean(value);
    const uint32_t before = cache->settings.flags;
    if (wanted) {
        cache->settings.flags |= coreplayer::Surface::kCacheAsBitmap;
        owner->render().m_hasCachedSurfaces = true;
    } else {
        cache->settings.flags &= ~coreplayer::Surface::kCacheAsBitmap;
    }
    if (cache->settings.flags != before) {
        setModified(kNodeChanged);
        cache->invalidateWhole();
    }
    if (swfVersion() >= kFirstScriptControlVersion)
        flags |= kNodeScriptTransform;
}

} // namespace vello
