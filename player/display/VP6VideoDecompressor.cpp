#include "player/display/VP6VideoDecompressor.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayHost.h"
#include "player/display/SObject.h"

#include "media/audio/AudioMessage.h"
#include "platform/SystemInfo.h"
#include "render/gpu/OpenGLES2YUVTexture.h"
#include "render/software/Canvas.h"

#include <cstring>

namespace vello {

namespace {

constexpr uint8_t kVideoMessage = 9;
constexpr uint8_t kVideoMessageAlt = 41;
constexpr int32_t kVp6Codec = 4;
constexpr int32_t kVp6AlphaCodec = 5;
// The frame type of a command frame, which holds no picture.
constexpr int32_t kCommandFrame = 5;

VideoMessageQueueOf g_queueHook = nullptr;

int32_t deblockingOf(SObject* video)
{
    return video && video->character ? (video->character->area.video.videoFlags >> 1) & 7 : 0;
}

bool isKeyPicture(const uint8_t* data, int32_t length) { return length > 0 && !(data[0] & 0x80); }

} // namespace

void setVideoMessageQueueHook(VideoMessageQueueOf hook) { g_queueHook = hook; }

VP6VideoDecompressor::VP6VideoDecompressor(SObject* video, DisplayHost* player, NetStream* stream)
    : VideoDecompressor(player, stream)
{
    attachPlatformDecoder(video, kVp6Codec);
}

VP6VideoDecompressor::~VP6VideoDecompressor()
{
    waitForPending();
    dropPending();
    if (m_threadMode == 1 && m_thread.isRunning()) {
        m_stopThread = true;
        m_workEvent->signal();
        m_thread.stop(kThreadStopMilliseconds);
    }
    m_workEvent.reset();
    m_doneEvent.reset();
    media::VP6Decoder::destroy(m_decoder);
    media::VP6Decoder::destroy(m_alphaDecoder);
}

VideoMessageQueue* VP6VideoDecompressor::queue() const
{
    if (m_queue)
        return m_queue;
    return g_queueHook && m_stream ? g_queueHook(m_stream) : nullptr;
}

const media::YuvFrame* VP6VideoDecompressor::getFrame() const { return m_decoder && m_frame.y ? &m_frame : nullptr; }

bool VP6VideoDecompressor::isKeyFrame(SObject* video, const uint8_t* data, int32_t length)
{
    const int32_t start = video && video->character && video->character->area.video.codec == kVp6AlphaCodec ? 3 : 0;
    return length > start && isKeyPicture(data + start, length - start);
}

bool VP6VideoDecompressor::decodeMessage(SObject* video, const media::QKMessage& message, bool allowDeferredOutput,
                                         bool decodeOnly)
{
    if (message.type() != kVideoMessage && message.type() != kVideoMessageAlt)
        return false;
    const uint32_t bytes = message.dataBytes();
    const uint8_t* payload = message.payload();
    if (bytes < 2 || payload[0] < 16)
        return false;
    m_cropX = payload[1] >> 4;
    m_cropY = payload[1] & 15;
    if (m_threadMode == 2)
        startThreadIfUseful();
    if (m_pendingData && !isPendingMessage(message)) {
        waitForPending();
        dropPending();
    }
    const bool alpha = (payload[0] & 15) == kVp6AlphaCodec;
    const bool decoded = decodeCore(video, payload + 2, int32_t(bytes - 2), alpha, allowDeferredOutput, decodeOnly);
    if (decoded && !alpha && video && m_threadMode == 1)
        scheduleDecodeAhead();
    return decoded;
}

bool VP6VideoDecompressor::decodeFrame(SObject* video, const uint8_t* data, int32_t length)
{
    bool alpha = false;
    if (video && video->character) {
        const SRECT& bounds = video->character->bounds;
        m_displayWidth = (bounds.xmax - bounds.xmin) / 20;
        m_displayHeight = (bounds.ymax - bounds.ymin) / 20;
        alpha = video->character->area.video.codec == kVp6AlphaCodec;
    }
    m_cropX = m_cropY = -1;
    return decodeCore(video, data, length, alpha, true, false);
}

bool VP6VideoDecompressor::ensureDecoder(media::VP6Decoder*& decoder, SObject* video)
{
    if (!decoder)
        decoder = media::VP6Decoder::create();
    if (!decoder)
        return false;
    if (video)
        media::VP6Decoder::setOptions(decoder, deblockingOf(video), false);
    return true;
}

bool VP6VideoDecompressor::decodeCore(SObject* video, const uint8_t* data, int32_t length, bool alpha,
                                      bool allowDeferredOutput, bool decodeOnly)
{
    waitForPending();
    if (length < 0)
        return false;
    const uint8_t* colour = data;
    int32_t colourLength = length;
    // The bytes the displayed size is read from: the alpha picture for alpha video.
    const uint8_t* sizeSource = data;
    int32_t sizeLength = length;
    if (alpha) {
        if (length < 3)
            return false;
        const int32_t offset = int32_t(data[0]) << 16 | int32_t(data[1]) << 8 | data[2];
        if (length - 3 < offset)
            return false;
        if (!ensureDecoder(m_alphaDecoder, video))
            return false;
        colour = data + 3;
        colourLength = offset;
        sizeSource = data + 3 + offset;
        sizeLength = length - 3 - offset;
        if (croppingApplies() && isKeyPicture(colour, colourLength)) {
            int32_t width = 0, height = 0;
            if (media::VP6Decoder::peekFrameSize(m_alphaDecoder, sizeSource, size_t(sizeLength), 0, &width,
                                                 &height) != media::kVP6Ok)
                return false;
            m_displayWidth = width - m_cropX;
            m_displayHeight = height - m_cropY;
        }
        if (media::VP6Decoder::decodeFrame(m_alphaDecoder, sizeSource, size_t(sizeLength)) != media::kVP6Ok ||
            media::VP6Decoder::outputFrame(m_alphaDecoder, nullptr, m_displayWidth, m_displayHeight, nullptr,
                                           nullptr) != media::kVP6Ok)
            return false;
    }
    if (!ensureDecoder(m_decoder, video))
        return false;
    if (croppingApplies() && isKeyPicture(colour, colourLength)) {
        int32_t width = 0, height = 0;
        if (media::VP6Decoder::peekFrameSize(m_decoder, sizeSource, size_t(sizeLength), 0, &width, &height) !=
            media::kVP6Ok)
            return false;
        m_displayWidth = width - m_cropX;
        m_displayHeight = height - m_cropY;
    }
    allowDeferredOutput = allowDeferredOutput && isLargerThanView(m_displayWidth, m_displayHeight);
    if (video)
        prepareOutput(video, m_displayWidth, m_displayHeight, allowDeferredOutput, alpha);
    media::VP6Decoder::setAlphaSource(m_decoder, alpha ? m_alphaDecoder : nullptr);
    if (!m_pendingData &&
        media::VP6Decoder::decodeFrame(m_decoder, colour, size_t(colourLength)) != media::kVP6Ok)
        return false;
    dropPending();
    if (!output(video, decodeOnly))
        return false;
    m_frame = m_decoder->frame();
    forgetCachedRows();
    ++m_decodedFrames;
    return true;
}

void VP6VideoDecompressor::uploadPlanes(render::IVideoBuffer* buffer, int32_t rows)
{
    const uint8_t* planes[4];
    int32_t lumaStride = 0, chromaStride = 0, alphaStride = 0;
    media::VP6Decoder::getPlanes(m_decoder, planes, &lumaStride, &chromaStride, &alphaStride);
    render::VideoRows videoRows;
    videoRows.planes[0] = planes[0];
    videoRows.planes[1] = planes[1];
    videoRows.planes[2] = planes[2];
    videoRows.alpha = planes[3];
    buffer->writeRows(videoRows, 0, rows, lumaStride, chromaStride, alphaStride);
}

bool VP6VideoDecompressor::output(SObject* video, bool decodeOnly)
{
    SBitmapCore* const bitmap = videoBitmapOf(video);
    if (render::IVideoBuffer* const buffer = m_videoTexture ? videoBuffer() : nullptr) {
        if (decodeOnly || !buffer->acceptFrame(m_decoder))
            return true;
        if (media::VP6Decoder::outputFrame(m_decoder, nullptr, m_displayWidth, m_displayHeight, nullptr, nullptr) !=
            media::kVP6Ok) {
            buffer->finishFrame();
            return false;
        }
        uploadPlanes(buffer, bitmap ? bitmap->m_height : m_displayHeight);
        buffer->finishFrame();
        return true;
    }
    if (!video || !bitmap || bitmap->m_format == SBitmapCore::kVideo || decodeOnly)
        return media::VP6Decoder::outputFrame(m_decoder, nullptr, m_displayWidth, m_displayHeight, nullptr,
                                              nullptr) == media::kVP6Ok;
    bitmap->lockBits(true);
    if (!bitmap->m_bits)
        bitmap->ensureDecoded();
    if (!bitmap->m_bits) {
        bitmap->unlockBits();
        return false;
    }
    const media::VideoFrameTarget target{media::kVideoFrameArgb32, bitmap->m_width, bitmap->m_height, 0,
                                         bitmap->m_rowBytes, bitmap->m_bits};
    const int32_t result =
        media::VP6Decoder::outputFrame(m_decoder, &target, m_displayWidth, m_displayHeight, nullptr, nullptr);
    if (result == media::kVP6Ok)
        bitmap->markChanged(0, bitmap->m_width, 0, bitmap->m_height);
    bitmap->unlockBits();
    return result == media::kVP6Ok;
}

render::Canvas* VP6VideoDecompressor::getDecoder(SObject* video)
{
    if (m_textureFailed)
        return nullptr;
    m_softwareOutput = false;
    if (SBitmapCore* const bitmap = videoBitmapOf(video))
        prepareOutput(video, bitmap->m_width, bitmap->m_height, true, m_alphaDecoder != nullptr);
    render::IVideoBuffer* const buffer = m_videoTexture ? videoBuffer() : nullptr;
    if (buffer && m_decoder && buffer->acceptFrame(m_decoder)) {
        const SBitmapCore* const bitmap = videoBitmapOf(video);
        uploadPlanes(buffer, bitmap ? bitmap->m_height : m_displayHeight);
        buffer->finishFrame();
    }
    return m_videoTexture.get();
}

void VP6VideoDecompressor::markDirty(SObject* video)
{
    m_softwareOutput = true;
    SBitmapCore* const bitmap = videoBitmapOf(video);
    if (!video || !bitmap)
        return;
    waitForPending();
    prepareOutput(video, bitmap->m_width, bitmap->m_height, true, m_alphaDecoder != nullptr);
    if (m_alphaDecoder && m_decoder)
        media::VP6Decoder::setAlphaSource(m_decoder, m_alphaDecoder);
    if (bitmap->m_format == SBitmapCore::kVideo) {
        bitmap->setDecompressor(this);
        return;
    }
    bitmap->setDecompressor(nullptr);
    if (!m_decoder)
        return;
    bitmap->lockBits(true);
    if (!bitmap->m_bits)
        bitmap->ensureDecoded();
    if (bitmap->m_bits) {
        const media::VideoFrameTarget target{media::kVideoFrameArgb32, bitmap->m_width, bitmap->m_height, 0,
                                             bitmap->m_rowBytes, bitmap->m_bits};
        if (media::VP6Decoder::outputFrame(m_decoder, &target, bitmap->m_width, bitmap->m_height, nullptr,
                                           nullptr) == media::kVP6Ok) {
            m_frame = m_decoder->frame();
            forgetCachedRows();
        }
        bitmap->markChanged(0, bitmap->m_width, 0, bitmap->m_height);
    }
    bitmap->unlockBits();
}

// ---- Decode-ahead -------------------------------------------------------------------------

void VP6VideoDecompressor::startThreadIfUseful()
{
    const int32_t processors = m_processorCount > 0 ? m_processorCount : platform::cpuCount();
    if (processors < 2) {
        m_threadMode = 0;
        return;
    }
    m_threadMode = 1;
    m_workEvent = std::make_unique<Gelmo::TThreadWait>(&m_thread);
    m_doneEvent = std::make_unique<Gelmo::TThreadWait>(&m_thread);
    if (!m_thread.start(&VP6VideoDecompressor::decodeAheadEntry, this))
        m_threadMode = 0;
}

void VP6VideoDecompressor::decodeAheadEntry(void* self) { static_cast<VP6VideoDecompressor*>(self)->decodeAheadLoop(); }

void VP6VideoDecompressor::decodeAheadLoop()
{
    while (!m_thread.shouldQuit()) {
        if (!m_workEvent || !m_doneEvent)
            return;
        m_workEvent->wait(-1);
        if (m_thread.shouldQuit() || m_stopThread)
            return;
        // A failed picture is found when it is output.
        if (m_pendingData)
            (void)media::VP6Decoder::decodeFrame(m_decoder, m_pendingData, size_t(m_pendingLength));
        m_doneEvent->signal();
    }
}

void VP6VideoDecompressor::scheduleDecodeAhead()
{
    VideoMessageQueue* const messages = queue();
    if (!messages || !m_decoder)
        return;
    messages->lockMessageQueue();
    for (int32_t n = 0;; ++n) {
        const media::QKMessage* const next = messages->bufferedVideoMessageAt(n);
        if (!next)
            break;
        if (next->dataBytes() > 0 && (next->payload()[0] >> 4) == kCommandFrame)
            continue;
        std::unique_ptr<media::QKMessage> copy = next->clone();
        if (copy && copy->dataBytes() >= 2) {
            m_pendingMessage = next;
            m_pendingData = copy->payload() + 2;
            m_pendingLength = int32_t(copy->dataBytes() - 2);
            m_pendingCopy = std::move(copy);
            m_pendingWaited = false;
            m_workEvent->signal();
        }
        break;
    }
    messages->leaveActiveQueueLock();
}

bool VP6VideoDecompressor::isPendingMessage(const media::QKMessage& message) const
{
    // An earlier time means a seek back. The stream frees the messages a seek or a
    // reset throws away, and a later one can take the address of the one decoded
    // ahead: only the same bytes make it that message.
    return m_pendingMessage == &message && message.timestamp() >= m_pendingCopy->timestamp() &&
           message.dataBytes() == m_pendingCopy->dataBytes() &&
           std::memcmp(message.payload(), m_pendingCopy->payload(), message.dataBytes()) == 0;
}

void VP6VideoDecompressor::waitForPending()
{
    if (!m_pendingData || m_pendingWaited)
        return;
    m_doneEvent->wait(-1);
    m_pendingWaited = true;
}

void VP6VideoDecompressor::dropPending()
{
    m_pendingMessage = nullptr;
    m_pendingCopy.reset();
    m_pendingData = nullptr;
    m_pendingLength = 0;
    m_pendingWaited = false;
}

} // namespace vello
