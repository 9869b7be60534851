// The bitmap-data part of the store: a bitmap's own canvas, its holders and users, the
// change notices every pixel operation ends with, the memory charge, and its end.
#include "player/bitmaps/SBitmapCore.h"

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/BitmapUse.h"
#include "player/bitmaps/PixelSource.h"

#include "player/core/HashTable.h"
#include "player/core/SCharacter.h"
#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include "memory/GC.h"

#include <algorithm>

namespace vello {

namespace {

// The users table: three buckets, as most bitmaps are shown once or twice.
constexpr int32_t kUserBuckets = 3;

HashTable::Word userKey(const SObject* user)
{
    return reinterpret_cast<HashTable::Word>(user);
}

} // namespace

void SBitmapCore::initBitmapDataFields(BitmapHost* player, int32_t userCount)
{
    attachCanvas(nullptr, 0, 0);
    m_player = player;
    m_userCount = userCount;
    m_canvas.reset();
    m_scaledCopy.reset();
    m_scaledCopyValid = false;
    m_locked = false;
    m_chargeMemory = false;
    m_chargedBytes = 0;
    m_users.reset();
    m_sharing = nullptr;
    m_topRow = nullptr;
    m_rowStride = 0;
}

void SBitmapCore::initEmpty(BitmapHost* player)
{
    init();
    initBitmapDataFields(player, 0);
}

void SBitmapCore::initWithSize(BitmapHost* player, int32_t width, int32_t height, bool transparent,
                               uint32_t fillColor, bool flag)
{
    init();
    // The creator is the first holder.
    initBitmapDataFields(player, 1);
    if (width < 1 || height < 1 || !player->bitmapSizeAllowed(width, height))
        return;
    const uint32_t flags = kBitmapDataCanvas | (flag ? kNativeCanvas : 0);
    m_canvas.reset(
        player->createBitmapCanvas(nullptr, width, height, transparent ? render::kFormat32Alpha : render::kFormat32, flags));
    // A canvas without pixels is no bitmap: the bitmap stays empty.
    if (m_canvas && !m_canvas->hasPixels())
        m_canvas.reset();
    updateMemoryCharge();
    if (!m_canvas)
        return;
    adoptCanvas(BitmapCacheItem::kBitmapDataCanvas);
    const uint32_t opaqueColor = fillColor | 0xff000000u;
    fillCanvasRect(m_canvas.get(), render::SRECT{0, width, 0, height},
                   transparent ? render::scaleArgb(opaqueColor, fillColor >> 24) : opaqueColor);
    attachCanvas(m_canvas.get(), m_canvas->width(), m_canvas->height());
}

void SBitmapCore::adoptCanvas(int32_t counterKind)
{
    // Undone only by dispose or destruction: the row addresses stay valid.
    m_canvas->lock(nullptr);
    BitmapCacheCounterItem::attachToCanvas(m_player, m_canvas.get(), counterKind);
    int32_t stride = 0;
    m_topRow = reinterpret_cast<uint32_t*>(m_canvas->rowAddress(render::SRECT{}, &stride));
    m_rowStride = stride / 4;
}

bool SBitmapCore::hasContent() const
{
    if (m_canvas && m_canvas->width() > 0 && m_canvas->height() > 0 && m_canvas->hasPixels())
        return true;
    const SBitmapCore* source = m_sharing ? m_sharing->source : nullptr;
    return source && (source->m_external || source->m_pixels || source->m_cacheItem);
}

int32_t SBitmapCore::bitmapDataWidth() const
{
    if (m_canvas)
        return m_canvas->width();
    return m_sharing && m_sharing->source ? m_sharing->source->m_width : 0;
}

int32_t SBitmapCore::bitmapDataHeight() const
{
    if (m_canvas)
        return m_canvas->height();
    return m_sharing && m_sharing->source ? m_sharing->source->m_height : 0;
}

bool SBitmapCore::isTransparent() const
{
    if (m_canvas)
        return m_canvas->format() == render::kFormat32Alpha;
    return m_sharing && m_sharing->source && m_sharing->source->m_hasAlpha;
}

void SBitmapCore::addUser(SObject* user)
{
    ++m_userCount;
    if (!user)
        return;
    if (!m_users)
        m_users = std::make_unique<HashTable>(kUserBuckets);
    m_users->insert(userKey(user), userKey(user));
}

void SBitmapCore::releaseUser(SObject* user)
{
    if (user && m_users)
        m_users->remove(userKey(user));
    if (m_userCount-- == 1)
        destroyBitmapCore(this);
}

void SBitmapCore::notifyChanged(const render::SRECT& rect)
{
    m_scaledCopyValid = false;
    notifyModified(0);
    if (m_locked)
        return;
    updateDerivedRect(rect);
    if (!m_users)
        return;
    struct Notice {
        SBitmapCore* bitmap;
        const render::SRECT* rect;
    } notice{this, &rect};
    m_users->forEach(
        [](HashTable::Word value, void* data) {
            auto* n = static_cast<Notice*>(data);
            n->bitmap->notifyUser(reinterpret_cast<SObject*>(value), *n->rect);
        },
        &notice);
}

void SBitmapCore::notifyUser(SObject* user, const render::SRECT& rect)
{
    if (!m_player)
        return;
    SCharacter* const character = m_player->nodeCharacter(user);
    const bool scriptBitmap = character && character->type == CharacterType::ScriptBitmap;
    if (scriptBitmap && character->area.scriptBitmap.use)
        character->area.scriptBitmap.use->addChangedArea(rect);
    m_player->markBitmapUserChanged(user, scriptBitmap);
}

void SBitmapCore::updateMemoryCharge()
{
    Gelmo::GC* const collector = m_player ? m_player->gc() : nullptr;
    uint64_t total = 0;
    if (m_chargeMemory) {
        for (const render::Canvas* canvas : {m_canvas.get(), m_scaledCopy.get()}) {
            if (canvas && canvas->hasPixels())
                total += canvas->byteSize();
        }
        total = std::min<uint64_t>(total, UINT32_MAX);
    }
    if (!collector || total == m_chargedBytes)
        return;
    if (total > m_chargedBytes)
        collector->addExternalMemory(size_t(total - m_chargedBytes));
    else
        collector->removeExternalMemory(size_t(m_chargedBytes - total));
    m_chargedBytes = uint32_t(total);
}

void SBitmapCore::releaseShared(bool purge)
{
    if (!m_sharing)
        return;
    if (SBitmapCore* source = m_sharing->source) {
        source->removeSharer();
        if (purge && source->m_lockCount == 0 && source->m_sharerCount == 0)
            source->freeBits(false);
    }
    releaseSharedSource(std::exchange(m_sharing, nullptr), false);
}

void SBitmapCore::disposeContents()
{
    releaseShared(true);
    freeDerived();
    attachCanvas(nullptr, 0, 0);
    releaseCanvas();
    m_scaledCopy.reset();
    m_scaledCopyValid = false;
    // The charge follows the canvases that are left: none.
    updateMemoryCharge();
}

void SBitmapCore::destroyContents()
{
    releaseShared(false);
    freeDerived();
    releaseCanvas();
    m_users.reset();
    m_scaledCopy.reset();
    m_chargeMemory = false;
    updateMemoryCharge();
}

void SBitmapCore::releaseCanvas()
{
    if (!m_canvas)
        return;
    m_canvas->unlock(false);
    m_canvas.reset();
    m_topRow = nullptr;
    m_rowStride = 0;
}

// ---- BitmapUse ----

void BitmapUse::init(SBitmapCore* bitmap, SObject* user, SCharacter* character)
{
    m_bitmap = bitmap;
    m_user = nullptr;
    m_character = character;
    render::rectSetEmpty(&m_changedArea);
    if (user)
        setUser(user);
    m_smoothing = false;
    m_pixelSnapping = kSnapAuto;
    if (bitmap && bitmap->m_canvas)
        bitmap->m_noDerived = false;
}

void BitmapUse::setUser(SObject* user)
{
    m_user = user;
    if (m_bitmap)
        m_bitmap->addUser(user);
}

void BitmapUse::release()
{
    // The bitmap may die here: the record forgets it.
    if (SBitmapCore* bitmap = std::exchange(m_bitmap, nullptr))
        bitmap->releaseUser(m_user);
}

void BitmapUse::addChangedArea(const render::SRECT& rect)
{
    if (render::rectIsEmpty(rect))
        return;
    // Wide, so that edges near the 32-bit limits neither wrap nor meet the empty marker.
    int64_t xmin = int64_t(rect.xmin) - 1;
    int64_t xmax = int64_t(rect.xmax) + 1;
    int64_t ymin = int64_t(rect.ymin) - 1;
    int64_t ymax = int64_t(rect.ymax) + 1;
    if (!render::rectIsEmpty(m_changedArea)) {
        xmin = std::min<int64_t>(xmin, m_changedArea.xmin);
        xmax = std::max<int64_t>(xmax, m_changedArea.xmax);
        ymin = std::min<int64_t>(ymin, m_changedArea.ymin);
        ymax = std::max<int64_t>(ymax, m_changedArea.ymax);
    }
    const int64_t width = m_bitmap ? m_bitmap->bitmapDataWidth() : 0;
    const int64_t height = m_bitmap ? m_bitmap->bitmapDataHeight() : 0;
    xmin = std::max<int64_t>(xmin, 0);
    ymin = std::max<int64_t>(ymin, 0);
    xmax = std::min(xmax, width);
    ymax = std::min(ymax, height);
    if (xmin > xmax || ymin > ymax) {
        render::rectSetEmpty(&m_changedArea);
        return;
    }
    m_changedArea = render::SRECT{int32_t(xmin), int32_t(xmax), int32_t(ymin), int32_t(ymax)};
}

} // namespace vello
