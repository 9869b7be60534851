// The small questions the player asks about nodes, and the operations on a container's
// depth-ordered child chain.
#include "player/display/ClipActions.h"
#include "player/objects/ScriptObject.h"
#include "player/display/DisplayMovie.h"
#include "player/display/EditTextEngine.h"
#include "player/display/DisplayTimeline.h"
#include "player/core/SCharacter.h"
#include "player/display/ActionList.h"
#include "player/display/DisplayList.h"
#include "player/display/NodeStandIns.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/SObject.h"
#include "player/display/DisplayHost.h"
#include "player/display/Surface.h"

#include "memory/SystemAlloc.h"

namespace vello {

namespace {

// The clip events of pointer and key input: press, release, release outside, roll over,
// roll out, drag over, drag out and key press.
constexpr uint32_t kButtonEvents = 0x3FC00;

// The link that points at the first child of `container` whose depth is `depth` or
// more (the end link when none is).
Gelmo::WriteBarrier<SObject>* linkAtDepth(SObject* container, int32_t depth)
{
    Gelmo::WriteBarrier<SObject>* link = &container->firstChild;
    while (link->value() && link->value()->depth < depth)
        link = &link->value()->nextSibling;
    return link;
}

// A node whose depth changed by script: redrawn, transform under script control, its
// cached drawing rebuilt, and its timeline told the depth.
void takeDepth(SObject* node, int32_t depth)
{
    node->setModified(kNodeChanged);
    node->flags |= kNodeScriptTransform | kNodeRecomposite;
    node->depth = depth;
    if (DisplayTimeline* thread = node->timeline.value())
        thread->depth = depth;
}

} // namespace

bool SObject::parentIsButton() const
{
    const SObject* const up = parent.value();
    if (!up)
        return false;
    if (up->characterType == int32_t(CharacterType::Button))
        return true;
    ScriptObject* const object = up->getScriptObject();
    DisplayHost* const owner = object ? player() : nullptr;
    return owner && owner->isSimpleButton(object);
}

bool SObject::actsAsButton() const
{
    DisplayTimeline* const thread = timeline.value();
    if (!thread || (characterType != int32_t(CharacterType::Sprite) && characterType != int32_t(CharacterType::Reserved97)))
        return false;
    if (getScriptObject())
        return boundSpriteInButtonMode();
    if (const DisplayMovie* movie = thread->displayMovie(); movie && movie->actionScript3)
        return false;
    uint32_t events = 0;
    if (thread->scriptObject)
        events |= static_cast<ScriptObject*>(thread->scriptObject)->eventFlags();
    if (const ClipActionHolder* holder = thread->clipActionHolder())
        events |= holder->eventMask();
    return (events & kButtonEvents) != 0;
}

bool SObject::subtreeIsQuiet() const
{
    if (const ScriptObject* object = getScriptObject()) {
        const uint32_t count = object->refCount() & 0xFF;
        if (count != 1 && count != 2)
            return false;
    }
    if (flags & kNodeQueued)
        return false;
    for (const SObject* child = firstChild.value(); child; child = child->nextSibling.value()) {
        if (!child->subtreeIsQuiet())
            return false;
    }
    return true;
}

void SObject::reinsertComplemented(SObject* parent, SObject* node)
{
    node->depth = ~node->depth;
    if (!parent)
        return;
    Gelmo::WriteBarrier<SObject>* const link = linkAtDepth(parent, node->depth);
    node->nextSibling = link->value();
    *link = node;
    node->parent = parent;
    node->flags &= ~uint32_t(kNodeOrphan);
    parent->flags |= kNodeChildArrayStale;
    // The node now lies below its siblings: what the hit test knew of the order goes.
    if (DisplayList* list = parent->getDisplayList())
        list->forgetHitAnswers();
}

void SObject::swapDepths(SObject* containerA, int32_t depthA, SObject* containerB, int32_t depthB)
{
    if (!containerA || !containerB || depthA == depthB)
        return;
    // The parent links stay: both nodes must already hang below the one container.
    TARMO_ASSERT(containerA == containerB);
    Gelmo::WriteBarrier<SObject>* const linkA = linkAtDepth(containerA, depthA);
    Gelmo::WriteBarrier<SObject>* const linkB = linkAtDepth(containerB, depthB);
    SObject* const q = linkA->value();
    SObject* const r = linkB->value();
    if (q && q->depth == depthA && r && r->depth == depthB) {
        takeDepth(q, depthB);
        takeDepth(r, depthA);
        *linkA = r;
        *linkB = q;
        SObject* const afterQ = q->nextSibling.value();
        q->nextSibling = r->nextSibling.value();
        r->nextSibling = afterQ;
    } else if (q && q->depth == depthA) {
        takeDepth(q, depthB);
        *linkA = q->nextSibling.value();
        Gelmo::WriteBarrier<SObject>* const place = linkAtDepth(containerB, depthB);
        q->nextSibling = place->value();
        *place = q;
    }
    containerA->flags |= kNodeChildArrayStale;
    containerB->flags |= kNodeChildArrayStale;
}

void SObject::unqueueSubtree(Gelmo::List<SObject*>& array, SObject* node)
{
    for (uint32_t i = 0; i < array.length(); ++i) {
        if (array.get(i) == node)
            array.set(i, nullptr);
    }
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
        unqueueSubtree(array, child);
}

void SObject::attachToSurfaces()
{
    if (const SObject* up = parent.value()) {
        coreplayer::Surface* const target = up->attr().cacheSurface ? up->attr().cacheSurface : up->surface;
        if (surface != target)
            setSurface(target);
    }
    DisplayList* const list = getDisplayList();
    if (coreplayer::Surface* cache = attr().cacheSurface)
        cache->displayList = list;
    if (DisplayTimeline* thread = timeline.value(); thread && thread->rootObject == this)
        thread->setDisplayList(list);
    if (list && (characterType == int32_t(CharacterType::EditText) || characterType == int32_t(CharacterType::TextLine)))
        list->deviceText[1] = 1;
    if (EditTextEngine* engine = attr().textEditor.value())
        engine->updateDeviceMatrix();
    if (ScriptObject* object = getScriptObject()) {
        if (DisplayHost* owner = player())
            owner->tellLoaderDisplayList(object, list);
    }
    for (SObject* child = firstChild.value(); child; child = child->nextSibling.value())
        child->attachToSurfaces();
}

const MATRIX* SObject::cacheMatrix() const
{
    const CacheMatrixBlock* const block = attr().cacheAsBitmapMatrix;
    return block ? &block->matrix : nullptr;
}

const MATRIX* SObject::cacheMatrixIfCached() const
{
    const coreplayer::Surface* const cache = attr().cacheSurface;
    if (!cache || !(cache->settings.flags & coreplayer::Surface::kCacheAsBitmap) || (flags & kNodeIsMask) ||
        has3DMatrix())
        return nullptr;
    return cacheMatrix();
}

void SObject::drop3DMatrix()
{
    if (!has3DMatrix())
        return;
    setMatrix3D(nullptr);
    coreplayer::Surface* const cache = attr().cacheSurface;
    cache->transform3D.reset();
    cache->settings.flags &= ~coreplayer::Surface::kThreeD;
    cache->newFlag = 1;
    setModified(kNodeChanged);
}

void SObject::setCacheMatrix(const MATRIX& value)
{
    CacheMatrixBlock* block = attr().cacheAsBitmapMatrix;
    if (!block) {
        // Freed by the attribute record's teardown.
        block = static_cast<CacheMatrixBlock*>(Gelmo::systemAlloc(sizeof(CacheMatrixBlock), Gelmo::AllocFlags::Zero));
        setCacheAsBitmapMatrixBlock(block);
    }
    block->matrix = value;
}

} // namespace vello
