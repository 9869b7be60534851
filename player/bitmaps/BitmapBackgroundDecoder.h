// The background decode of an image file a Loader loaded: the decode job's decoder runs
// on the background-work thread, so that a large picture does not stall the frame loop,
// and the job finishes on the player's thread, where the Loader is handed its content.
// The work keeps the Loader and the content alive while it waits: counted references
// inside a collector root of the Loader's player.
#pragma once

#include "player/bitmaps/SBitmapCore.h"
#include "player/core/BackgroundWork.h"

#include "memory/GCRoot.h"
#include "memory/WriteBarrier.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vello {

class BitmapDecodeJob;

// What a background decode asks of the Loader that waits for it. The display API's Loader
// natives answer over their collected object; tests answer with their own.
class BitmapDecodeLoader {
public:
    // The Loader's own collected object, which the work keeps while it waits.
    virtual Gelmo::RCObject* loaderObject() = 0;
    // The bitmap of `content` when it is a bitmap display object over a loaded-image
    // character, reached through its bitmap data; null for any other content.
    virtual SBitmapCore* loadedImageBitmap(Gelmo::RCObject* content) = 0;
    // The decode is done: the Loader forgets the work, adds the content as its child and
    // carries on with its load.
    virtual void contentReady(Gelmo::RCObject* content) = 0;
    // The player stops, or the work goes, before the decode completed: the Loader forgets
    // `work` (when it is the one it keeps), which never calls back.
    virtual void decodeAbandoned(SBitmapCore::BitmapBackgroundDecoder* work) = 0;

protected:
    ~BitmapDecodeLoader() = default;
};

class SBitmapCore::BitmapBackgroundDecoder final : public BackgroundWork, public Gelmo::GCRoot {
public:
    BitmapBackgroundDecoder(Gelmo::GC* gc, BitmapDecodeLoader* loader, Gelmo::RCObject* content,
                            std::unique_ptr<BitmapDecodeJob> job, SBitmapCore* bitmap);
    // The job (and its buffer reference), the counted references and the root go.
    ~BitmapBackgroundDecoder() override;

    // Worker thread: the job's decoder, unless cancelled; then the bitmap is no longer
    // queued and any decode waiting for it goes on.
    void run(BackgroundServices& services) override;
    // Player's thread: unless cancelled, the job finishes and the Loader takes its
    // content.
    void complete(CorePlayer* player) override;
    // Player's thread, at the manager's stop, maybe while `run` is under way: the
    // references and the root go at once, the job when the work is deleted.
    void cancel() override;

    // The Loader unloads or closes before the work completed: it is never called back.
    static void cancel(BitmapBackgroundDecoder* work);

    bool cancelled() const { return m_cancelled.load() == 1; }

private:
    Gelmo::RCPtr<Gelmo::RCObject> m_loader;
    std::unique_ptr<BitmapDecodeJob> m_job;
    Gelmo::RCPtr<Gelmo::RCObject> m_content;
    std::atomic<int32_t> m_cancelled{0};
    SBitmapCore* m_bitmap;
    // The Loader's answers (the Loader behind m_loader).
    BitmapDecodeLoader* m_loaderCalls;
};

} // namespace vello
