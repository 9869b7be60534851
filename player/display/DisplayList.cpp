#include "player/display/DisplayList.h"

#include "player/display/Surface.h"
#include "player/core/SCharacter.h"
#include "player/display/CharacterRelease.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/display/DisplayHost.h"

#include "memory/SystemAlloc.h"

namespace vello {

DisplayList* DisplayList::create(CTGlobals* globals, Gelmo::GC* gc)
{
    return new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) DisplayList(globals, gc);
}

DisplayList::DisplayList(CTGlobals*, Gelmo::GC* gc)
    : smallArray(gc, kArrayCapacity)
    , constructionStack(gc, kArrayCapacity)
    , preRenderQueue(gc, kArrayCapacity)
    , preRendered(gc, kArrayCapacity)
    , frameConstructedListeners(gc, kArrayCapacity)
    , exitFrameListeners(gc, kArrayCapacity)
    , enterFrameListeners(gc, kArrayCapacity)
    , fourthListeners(gc, kArrayCapacity)
    , m_gc(gc)
{
    stageSurface = makeCounted<coreplayer::Surface>(this, nullptr);

    createRoot(gc);

    // No player is known yet: the root transform's matrix takes the 16.16 form.
    TransformBlock::setIdentity(&baseTransform, render::MatrixForm::kFixed);

    resetHitCache();
    for (uint8_t& channel : background)
        channel = 255;
    backgroundPriority = 0;
    backgroundCopy = 0xFFFFFFFF;
    render::rectSetEmpty(&focusRect);
    render::rectSetEmpty(&secondRect);
    for (render::SRECT& rect : screenRects)
        render::rectSetEmpty(&rect);
}

void DisplayList::requestRender(SecurityContext* context)
{
    // One request per context is enough: each listener gets at most one "render" per
    // update however often its context asked.
    for (SecurityContext* asked : m_renderRequests) {
        if (asked == context)
            return;
    }
    if (m_renderRequests.empty())
        m_renderRequests.reserve(kRenderRequestRoom);
    m_renderRequests.push_back(context);
}

DisplayList::~DisplayList()
{
    clearLoadContext();
    if (SCharacter* owned = std::exchange(rootCharacter, nullptr))
        releaseOwnedCharacter(owned);
    // Deleted outside a collection, while the player lives: the tree's edges and colours
    // go back to the player's allocators and caches now, not when the collector later
    // finalises nodes whose player is gone.
    if (!m_gc->isDestroying() && !m_gc->isCollecting())
        dropRenderCaches();

    // While the collector tears the heap down the player and its movies go as well; in a
    // collection a movie finalised before the list is left alone.
    if (!m_gc->isDestroying()) {
        auto live = [this](const DisplayTimeline* movie) {
            return movie && (!m_gc->isCollecting() || Gelmo::GC::isFinalized(movie));
        };
        if (DisplayTimeline* movie = player ? player->rootPlayer() : nullptr; live(movie) && movie->display == this)
            movie->setDisplayList(nullptr);
        if (live(rootScriptPlayer) && rootScriptPlayer->display == this)
            rootScriptPlayer->setDisplayList(nullptr);
        if (SObject* top = root.value(); top && Gelmo::GC::isFinalized(top))
            top->setSubtreeDisplayList(nullptr);
    }

    if (stageSurface)
        stageSurface->displayList = nullptr;
    stageSurface.clear();

    nativeWindow = nullptr;
    view = nullptr;
    rootDisplayObject = nullptr;

    primaryButton.node = nullptr;
    secondaryButton.node = nullptr;
    oldChildren = nullptr;
    root = nullptr;
}

void DisplayList::createRoot(Gelmo::GC* gc)
{
    auto* node = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
    root.set(gc, this, node);
    render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
    node->flags |= kNodeVisible;
    node->xScale = 100.0;
    node->yScale = 100.0;
    node->setSurface(stageSurface);
    node->setCharacter(rootCharacter);
}

void DisplayList::resetHitCache()
{
    hitCacheValid = 0;
    hitCacheFlag = 0;
    hitCacheResult = nullptr;
    hitCacheX = 0;
    hitCacheY = 0;
}

} // namespace vello
