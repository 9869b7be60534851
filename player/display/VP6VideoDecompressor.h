// The VP6 adapter, for FLV codec ids 4 (VP6) and 5 (VP6 with an alpha channel). It owns a
// colour decoder and, for codec 5, an alpha decoder (media/video/vp6/VP6Decoder.h), strips
// the container bytes before the VP6 data (the frame byte, the cropping byte, the alpha
// offset), keeps the displayed size (the decoded size less the cropping the container
// announces), sets the video object's output up and hands the decoded planes to the GPU
// video texture, the renderer's sampler (kind-6 bitmaps) or a 32-bit bitmap.
//
// On a device with two or more processors, a stream's first message starts a decode-ahead
// thread: after each picture, the next queued picture of the stream is copied and decoded
// on the thread while the current one is on screen. The thread alone uses the colour
// decoder between the work event and the done event; everything else that decodes or
// outputs through it waits for the done event first while a picture is pending. The
// picture decoded ahead goes into the decoder's spare buffer, so the one on screen stays
// readable.
#pragma once

#include "player/display/VideoDecompressor.h"

#include "media/video/vp6/VP6Decoder.h"
#include "memory/TSafeThread.h"
#include "memory/TThreadWait.h"

#include <atomic>
#include <memory>

namespace vello {

// The queued video messages of a net stream, as the decode-ahead reads them: under the
// stream's active queue lock, message n from the front of the queue (null past its end).
class VideoMessageQueue {
public:
    virtual ~VideoMessageQueue() = default;
    virtual void lockMessageQueue() = 0;
    virtual void leaveActiveQueueLock() = 0;
    virtual const media::QKMessage* bufferedVideoMessageAt(int32_t n) = 0;
};

// The hook that gives a stream's queue; the net stream installs it wherever it is linked
// in. Without it (a player built without streams) nothing is decoded ahead.
using VideoMessageQueueOf = VideoMessageQueue* (*)(NetStream* stream);
void setVideoMessageQueueHook(VideoMessageQueueOf hook);

class VP6VideoDecompressor final : public VideoDecompressor {
public:
    static constexpr int32_t kThreadType = 109;
    static constexpr uint32_t kThreadStopMilliseconds = 2000;

    VP6VideoDecompressor(SObject* video, DisplayHost* player, NetStream* stream);
    ~VP6VideoDecompressor() override;

    int32_t getCodecId(int32_t variant) const override { return variant == 0 ? 4 : variant == 1 ? 5 : -1; }
    bool decodeMessage(SObject* video, const media::QKMessage& message, bool allowDeferredOutput,
                       bool decodeOnly) override;
    bool decodeFrame(SObject* video, const uint8_t* data, int32_t length) override;
    bool isKeyFrame(SObject* video, const uint8_t* data, int32_t length) override;
    const media::YuvFrame* getFrame() const override;
    render::Canvas* getDecoder(SObject* video) override;
    void markDirty(SObject* video) override;
    const char* getDecoderName() const override { return "VP6 - On2"; }

    // The common path of messages and embedded frames.
    bool decodeCore(SObject* video, const uint8_t* data, int32_t length, bool alpha, bool allowDeferredOutput,
                    bool decodeOnly);

    // For tests: the queue the decode-ahead reads instead of the stream's, and the
    // processor count instead of the machine's (0: the machine's).
    void setMessageQueue(VideoMessageQueue* queue) { m_queue = queue; }
    void setProcessorCount(int32_t count) { m_processorCount = count; }

    const media::VP6Decoder* decoder() const { return m_decoder; }
    const media::VP6Decoder* alphaDecoder() const { return m_alphaDecoder; }
    int32_t displayWidth() const { return m_displayWidth; }
    int32_t displayHeight() const { return m_displayHeight; }
    int32_t threadMode() const { return m_threadMode; }
    bool hasEvents() const { return m_workEvent && m_doneEvent; }
    bool threadRunning() const { return m_thread.isRunning(); }
    bool picturePending() const { return m_pendingData != nullptr; }

private:
    static void decodeAheadEntry(void* self);
    void decodeAheadLoop();
    void startThreadIfUseful();
    void scheduleDecodeAhead();
    // The message whose picture is being decoded ahead: the same one, not merely one at
    // its address.
    bool isPendingMessage(const media::QKMessage& message) const;
    // Waits for the thread to finish the pending picture (once per picture).
    void waitForPending();
    void dropPending();
    bool ensureDecoder(media::VP6Decoder*& decoder, SObject* video);
    bool croppingApplies() const { return m_cropX >= 0 && m_cropY >= 0; }
    bool output(SObject* video, bool decodeOnly);
    void uploadPlanes(render::IVideoBuffer* buffer, int32_t rows);
    VideoMessageQueue* queue() const;

    media::VP6Decoder* m_decoder = nullptr;
    media::VP6Decoder* m_alphaDecoder = nullptr;
    int32_t m_displayWidth = 0;
    int32_t m_displayHeight = 0;
    int32_t m_cropX = 0;
    int32_t m_cropY = 0;
    // 2 not decided yet, 1 decode-ahead thread running, 0 no thread.
    int32_t m_threadMode = 2;
    std::unique_ptr<Gelmo::TThreadWait> m_workEvent;
    std::unique_ptr<Gelmo::TThreadWait> m_doneEvent;
    Gelmo::TSafeThread m_thread{kThreadType};
    std::atomic<bool> m_stopThread{false};
    // The queued message being decoded ahead (identity only) and the private copy whose
    // VP6 data the thread decodes.
    const media::QKMessage* m_pendingMessage = nullptr;
    std::unique_ptr<media::QKMessage> m_pendingCopy;
    const uint8_t* m_pendingData = nullptr;
    int32_t m_pendingLength = 0;
    bool m_pendingWaited = false;
    // The frame record of the last output, for the samplers.
    media::YuvFrame m_frame;
    VideoMessageQueue* m_queue = nullptr;
    int32_t m_processorCount = 0;
};

} // namespace vello
