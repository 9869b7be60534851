#include "player/bitmaps/BitmapBackgroundDecoder.h"

#include "player/bitmaps/BitmapDecodeJob.h"
#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/BitmapMovie.h"

namespace vello {

SBitmapCore::BitmapBackgroundDecoder::BitmapBackgroundDecoder(Gelmo::GC* gc, BitmapDecodeLoader* loader,
                                                              Gelmo::RCObject* content,
                                                              std::unique_ptr<BitmapDecodeJob> job,
                                                              SBitmapCore* bitmap)
    : GCRoot(gc, this, sizeof(*this))
    , m_loader(loader->loaderObject())
    , m_job(std::move(job))
    , m_content(content)
    , m_bitmap(bitmap)
    , m_loaderCalls(loader)
{
}

SBitmapCore::BitmapBackgroundDecoder::~BitmapBackgroundDecoder()
{
    m_job.reset();
    // A work deleted without completing or being cancelled (a manager that goes with
    // works queued) leaves no Loader pointing at it.
    if (m_loader && m_loaderCalls)
        m_loaderCalls->decodeAbandoned(this);
    m_loader.clear();
    m_content.clear();
    m_bitmap = nullptr;
    unregister();
}

void SBitmapCore::BitmapBackgroundDecoder::run(BackgroundServices&)
{
    {
        Gelmo::CriticalSectionGuard guard(m_bitmap->m_lock);
        m_bitmap->m_decodeRunning = true;
    }
    if (!cancelled())
        m_job->run();
    Gelmo::CriticalSectionGuard guard(m_bitmap->m_lock);
    m_bitmap->m_decodeRunning = false;
    m_bitmap->m_decodeQueued = false;
    m_bitmap->m_decodeDone.broadcast(m_bitmap->m_lock);
}

void SBitmapCore::BitmapBackgroundDecoder::complete(CorePlayer*)
{
    if (cancelled())
        return;
    m_job->finish();
    if (m_loader)
        m_loaderCalls->contentReady(m_content);
}

void SBitmapCore::BitmapBackgroundDecoder::cancel()
{
    // The Loader is still held here: it lets go of the work before the work goes. A work
    // the Loader cancelled itself it has forgotten already.
    if (m_cancelled.exchange(1) == 0 && m_loader && m_loaderCalls)
        m_loaderCalls->decodeAbandoned(this);
    m_loader.clear();
    m_content.clear();
    m_loaderCalls = nullptr;
    // A work that never ran leaves its bitmap queued no longer; a running one clears
    // the flag itself as it ends.
    {
        Gelmo::CriticalSectionGuard guard(m_bitmap->m_lock);
        if (!m_bitmap->m_decodeRunning) {
            m_bitmap->m_decodeQueued = false;
            m_bitmap->m_decodeDone.broadcast(m_bitmap->m_lock);
        }
    }
    // The collector may be gone before the work is deleted.
    unregister();
}

void SBitmapCore::BitmapBackgroundDecoder::cancel(BitmapBackgroundDecoder* work)
{
    if (work)
        work->m_cancelled.store(1);
}

SBitmapCore::BitmapBackgroundDecoder* SBitmapCore::startBackgroundDecode(BitmapDecodeLoader* loader,
                                                                          Gelmo::RCObject* content,
                                                                          BitmapMovie* scriptPlayer)
{
    const int32_t kind = scriptPlayer ? scriptPlayer->loadedContentKind() : 0;
    if (kind != BitmapMovie::kLoadedJpeg && kind != BitmapMovie::kLoadedPng && kind != BitmapMovie::kLoadedGif)
        return nullptr;
    SBitmapCore* bitmap = loader ? loader->loadedImageBitmap(content) : nullptr;
    BitmapHost* player = loader ? BitmapHost::fromGCObject(loader->loaderObject()) : nullptr;
    if (!bitmap || !player)
        return nullptr;
    {
        Gelmo::CriticalSectionGuard guard(bitmap->m_lock);
        if (bitmap->m_decodeQueued)
            return nullptr;
        bitmap->m_decodeQueued = true;
    }
    auto job = std::make_unique<BitmapDecodeJob>();
    job->init(bitmap, player, scriptPlayer);
    job->begin(false);
    auto* work = new BitmapBackgroundDecoder(player->gc(), loader, content, std::move(job), bitmap);
    player->queueBackgroundWork(work);
    return work;
}

} // namespace vello
