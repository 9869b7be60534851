#include "player/glyphs/Vavuviz.h"

#include "player/display/DisplayHost.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/glyphs/CSMSelection.h"

namespace saffron {

GlyphGlobals::~GlyphGlobals()
{
    Vavuviz::destroyForGlobals(*this);
}

Vavuviz::Vavuviz()
    : m_context(createSaffronContext(nullptr))
{
    loadBuiltinTables(m_builtinTables);
}

Vavuviz::~Vavuviz()
{
    if (m_context) {
        cacheTableDestroy(m_context, m_fieldCache);
        cacheTableDestroy(m_context, m_imageCache);
        freeSaffronContext(m_context);
    }
}

Vavuviz* Vavuviz::forGlobals(GlyphGlobals& globals)
{
    if (Vavuviz* front = globals.front.load(std::memory_order_acquire))
        return front;
    Gelmo::CriticalSectionGuard hold(globals.lock);
    Vavuviz* front = globals.front.load(std::memory_order_relaxed);
    if (!front) {
        front = new Vavuviz();
        front->m_globals = &globals;
        globals.front.store(front, std::memory_order_release);
    }
    return front;
}

Vavuviz* Vavuviz::forPlayer(vello::DisplayHost* player)
{
    return forGlobals(*player->glyphGlobals());
}

bool Vavuviz::existsForPlayer(vello::DisplayHost* player)
{
    return player->glyphGlobals()->front.load(std::memory_order_acquire) != nullptr;
}

void Vavuviz::destroyForGlobals(GlyphGlobals& globals)
{
    if (!globals.front.load(std::memory_order_acquire))
        return;
    Gelmo::CriticalSectionGuard hold(globals.lock);
    delete globals.front.exchange(nullptr, std::memory_order_acq_rel);
}

void Vavuviz::ageForFrame(vello::DisplayHost* player, uint32_t now)
{
    if (!existsForPlayer(player))
        return;
    Vavuviz* const front = forPlayer(player);
    front->m_now = now;
    front->ageCaches(now > kCacheAgeMs ? now - kCacheAgeMs : 0);
}

void Vavuviz::ageCaches(uint32_t threshold)
{
    Gelmo::CriticalSectionGuard hold(m_globals->lock);
    if (m_fieldCache)
        cacheTablePurge(m_context, m_fieldCache, threshold);
    if (m_imageCache)
        cacheTablePurge(m_context, m_imageCache, threshold);
}

GlyphCacheTable* Vavuviz::distanceFieldCache()
{
    return m_fieldCache ? m_fieldCache : createDistanceFieldCache();
}

GlyphCacheTable* Vavuviz::imageCache()
{
    return m_imageCache ? m_imageCache : createImageCache();
}

GlyphCacheTable* Vavuviz::createDistanceFieldCache()
{
    cacheTableDestroy(m_context, m_fieldCache);
    m_fieldCache = cacheTableCreate(
        m_context, GlyphCacheParams{m_fieldCacheBytes, kCacheMaxEntries, kFieldCache, kCacheLog2Buckets, kFieldKeyWords});
    return m_fieldCache;
}

GlyphCacheTable* Vavuviz::createImageCache()
{
    cacheTableDestroy(m_context, m_imageCache);
    m_imageCache = cacheTableCreate(
        m_context, GlyphCacheParams{m_imageCacheBytes, kCacheMaxEntries, kImageCache, kCacheLog2Buckets, kImageKeyWords});
    return m_imageCache;
}

void Vavuviz::releaseGlyphImage(GlyphImage* image)
{
    if (!image)
        return;
    // Holders on several threads drop theirs at once: the one that takes the count from
    // 1 frees it.
    if (image->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        freeGlyphImage(m_context, image);
}

void Vavuviz::releaseImage(void* image)
{
    releaseGlyphImage(static_cast<GlyphImage*>(image));
}

void Vavuviz::retainGlyph(const void* glyph)
{
    if (glyph)
        const_cast<GlyphImage*>(static_cast<const GlyphImage*>(glyph))->refCount.fetch_add(1, std::memory_order_acq_rel);
}

void Vavuviz::releaseGlyph(const void* glyph)
{
    releaseGlyphImage(const_cast<GlyphImage*>(static_cast<const GlyphImage*>(glyph)));
}

void Vavuviz::renderImage(render::DensityGlyph& glyph, const render::GlyphSettings& settings)
{
    Gelmo::CriticalSectionGuard hold(m_globals->lock);
    if (std::atomic_ref<uint8_t>(glyph.cached).load(std::memory_order_acquire))
        return;
    renderQueuedGlyph(glyph, settings);
    std::atomic_ref<uint8_t>(glyph.cached).store(1, std::memory_order_release);
}

int32_t Vavuviz::maxLevel(const vello::DisplayMovie* movie)
{
    return movie->m_textMaxLevel;
}

void Vavuviz::setMaxLevel(uint32_t value, vello::DisplayMovie* movie)
{
    if (int64_t(value) == movie->m_textMaxLevel || (value != 3 && value != 4 && value != 7))
        return;
    movie->m_textMaxLevel = int32_t(value);
    if (vello::DisplayTimeline* const root = movie->movieTimeline(); root && root->rootObject)
        root->rootObject->setModified(1);
}

} // namespace saffron

saffron::GlyphGlobals* vello::DisplayHost::glyphGlobals()
{
    static saffron::GlyphGlobals shared;
    return &shared;
}
