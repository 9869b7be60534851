#include "player/display/SorensonVideo.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayHost.h"
#include "player/display/SObject.h"

#include "render/gpu/OpenGLES2YUVTexture.h"
#include "render/software/Canvas.h"

#include "memory/RuntimeClocks.h"

#include <cstring>

namespace vello {

namespace {

constexpr int32_t kDefaultWidth = 320;
constexpr int32_t kDefaultHeight = 240;
constexpr uint8_t kVideoMessage = 9;
constexpr int32_t kSparkCodec = 2;

} // namespace

// ---- Decoder ------------------------------------------------------------------------------

SorensonVideoDecompressor::SorensonVideoDecompressor(SObject* video, DisplayHost* player, NetStream* stream)
    : VideoDecompressor(player, stream)
{
    attachPlatformDecoder(video, kSparkCodec);
    if (Gelmo::GCHeap* const heap = Gelmo::GCHeap::instance())
        heap->addOOMCallback(this);
    createCore(kDefaultWidth, kDefaultHeight);
}

SorensonVideoDecompressor::~SorensonVideoDecompressor()
{
    destroyCore();
    if (Gelmo::GCHeap* const heap = Gelmo::GCHeap::instance())
        heap->removeOOMCallback(this);
}

void SorensonVideoDecompressor::createCore(int32_t width, int32_t height)
{
    if (m_player)
        m_player->passGlobalLock();
    m_tablesHeld = media::SorensonTables::acquireDecoder();
    m_core = m_tablesHeld ? media::sparkDecoderCreate(width, height) : nullptr;
}

void SorensonVideoDecompressor::destroyCore()
{
    media::sparkDecoderDestroy(m_core);
    m_core = nullptr;
    if (!m_tablesHeld)
        return;
    if (m_player)
        m_player->passGlobalLock();
    media::SorensonTables::releaseDecoder();
    m_tablesHeld = false;
}

void SorensonVideoDecompressor::statusChanged(Gelmo::MemoryStatus, Gelmo::MemoryStatus to)
{
    if (to != Gelmo::MemoryStatus::Aborted)
        return;
    while (media::sparkReleaseCodeTables() > 0) {
    }
}

int32_t SorensonVideoDecompressor::deblockingFor(uint8_t videoFlags)
{
    const int32_t field = (videoFlags >> 1) & 7;
    return field < 2 ? field : 2;
}

const media::YuvFrame* SorensonVideoDecompressor::getFrame() const
{
    return m_core && m_core->picture.y ? &m_core->picture : nullptr;
}

bool SorensonVideoDecompressor::decodeMessage(SObject* video, const media::QKMessage& message,
                                              bool allowDeferredOutput, bool decodeOnly)
{
    const uint32_t bytes = message.dataBytes();
    if (bytes == 0 || message.payload()[0] < 16)
        return false;
    return decodeCore(video, message.payload() + 1, int32_t(bytes - 1), allowDeferredOutput, decodeOnly);
}

bool SorensonVideoDecompressor::decodeFrame(SObject* video, const uint8_t* data, int32_t length)
{
    return decodeCore(video, data, length, true, false);
}

bool SorensonVideoDecompressor::isKeyFrame(SObject*, const uint8_t* data, int32_t length)
{
    int32_t type = -1;
    return m_core && length > 0
        && media::sparkDecoderGetFrameInfo(m_core, data, size_t(length), &type, nullptr, nullptr) == media::kSparkOk
        && type == media::kSparkIntra;
}

bool SorensonVideoDecompressor::uploadPlanes(int32_t rows)
{
    render::IVideoBuffer* const buffer = videoBuffer();
    const media::YuvFrame* const frame = getFrame();
    if (!buffer || !frame || !buffer->acceptFrame(m_core))
        return false;
    render::VideoRows planes;
    planes.planes[0] = frame->y;
    planes.planes[1] = frame->u;
    planes.planes[2] = frame->v;
    planes.alpha = frame->alpha;
    buffer->writeRows(planes, 0, rows, frame->yStride, frame->uvStride, frame->alphaStride);
    buffer->finishFrame();
    return true;
}

bool SorensonVideoDecompressor::decodeCore(SObject* video, const uint8_t* data, int32_t length,
                                           bool allowDeferredOutput, bool decodeOnly)
{
    if (!m_core || length <= 0)
        return false;
    if (video && video->character) {
        const media::SparkOption deblocking{media::kSparkOptionDeblocking,
                                            deblockingFor(video->character->area.video.videoFlags)};
        if (media::sparkDecoderSetOption(m_core, deblocking) != 0)
            return false;
    }
    for (;;) {
        int32_t type = 0;
        int32_t width = 0;
        int32_t height = 0;
        if (media::sparkDecoderGetFrameInfo(m_core, data, size_t(length), &type, &width, &height) != media::kSparkOk)
            return false;
        const bool deferred = allowDeferredOutput && isLargerThanView(width, height);
        if (video)
            prepareOutput(video, width, height, deferred, false);
        SBitmapCore* const bitmap = videoBitmapOf(video);
        const bool intoBitmap = !decodeOnly && bitmap && bitmap->m_format != SBitmapCore::kVideo && !m_videoTexture;
        int32_t result;
        if (intoBitmap) {
            bitmap->lockBits(true);
            if (!bitmap->m_bits)
                bitmap->ensureDecoded();
            const media::VideoFrameTarget target{media::kVideoFrameArgb32, bitmap->m_width, bitmap->m_height, 0,
                                                 bitmap->m_rowBytes, bitmap->m_bits};
            result = media::sparkDecodeFrame(m_core, data, size_t(length), &target);
            bitmap->markChanged(0, bitmap->m_width, 0, bitmap->m_height);
            bitmap->unlockBits();
        } else {
            result = media::sparkDecodeFrame(m_core, data, size_t(length), nullptr);
        }
        if (result == media::kSparkOk) {
            if (!decodeOnly && m_videoTexture && bitmap)
                uploadPlanes(bitmap->m_height);
            forgetCachedRows();
            ++m_decodedFrames;
            return true;
        }
        if (result != media::kSparkSizeChanged)
            return false;
        destroyCore();
        if (uint32_t(width) > uint32_t(kMaxSide) || uint32_t(height) > uint32_t(kMaxSide)) {
            // A core of the first size again: a later picture makes one of its own size,
            // and the stream recovers at its next key frame.
            createCore(kDefaultWidth, kDefaultHeight);
            return false;
        }
        createCore(width, height);
        if (!m_core)
            return false;
    }
}

render::Canvas* SorensonVideoDecompressor::getDecoder(SObject* video)
{
    if (m_textureFailed)
        return nullptr;
    m_softwareOutput = false;
    if (SBitmapCore* const bitmap = videoBitmapOf(video)) {
        prepareOutput(video, bitmap->m_width, bitmap->m_height, true, false);
        if (m_videoTexture)
            uploadPlanes(bitmap->m_height);
    }
    return m_videoTexture.get();
}

void SorensonVideoDecompressor::markDirty(SObject* video)
{
    m_softwareOutput = true;
    if (SBitmapCore* const bitmap = videoBitmapOf(video)) {
        prepareOutput(video, bitmap->m_width, bitmap->m_height, true, false);
        bitmap->setDecompressor(this);
    }
}

// ---- Encoder ------------------------------------------------------------------------------

SorensonVideoCompressor::SorensonVideoCompressor(DisplayHost* player)
    : m_player(player)
{
}

SorensonVideoCompressor::~SorensonVideoCompressor()
{
    if (m_encoder) {
        media::sparkEncoderDestroy(m_encoder);
        m_encoder = nullptr;
    }
    if (m_tablesHeld) {
        if (m_player)
            m_player->passGlobalLock();
        media::SorensonTables::releaseEncoder();
        media::SorensonTables::releaseDecoder();
    }
    m_history.clear();
}

void SorensonVideoCompressor::reinit(int32_t width, int32_t height, int32_t pixelFormat)
{
    m_width = width;
    m_height = height;
    m_pixelFormat = pixelFormat;
    if (m_encoder) {
        media::sparkEncoderDestroy(m_encoder);
        m_encoder = nullptr;
        m_output.reset();
    } else if (!m_tablesHeld) {
        if (m_player)
            m_player->passGlobalLock();
        const bool decoder = media::SorensonTables::acquireDecoder();
        const bool encoder = media::SorensonTables::acquireEncoder();
        m_tablesHeld = decoder && encoder;
        if (!m_tablesHeld) {
            if (encoder)
                media::SorensonTables::releaseEncoder();
            if (decoder)
                media::SorensonTables::releaseDecoder();
        }
    }
    m_encoder = m_tablesHeld ? media::sparkEncoderCreate(width, height) : nullptr;
}

std::unique_ptr<media::QKMessage> SorensonVideoCompressor::compressFrame(const CameraFrameInfo& frame,
                                                                         int32_t* motionOut)
{
    if (frame.width != m_width || frame.height != m_height || frame.pixelFormat != m_pixelFormat) {
        reinit(frame.width, frame.height, frame.pixelFormat);
        m_keyFrameCounter = 0;
        media::SparkEncoderParams params;
        if (m_encoder && media::sparkEncoderGetParams(m_encoder, &params) == 0) {
            params = media::SparkEncoderParams{28, 1, 0, 0, 1, 0, 1};
            media::sparkEncoderSetParams(m_encoder, &params);
        }
        if (m_encoder) {
            m_outputSize = ((frame.height + 15) & ~15) * ((frame.width + 15) & ~15) * 4 + 1024;
            m_output.reset(static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(m_outputSize))));
        }
        const bool wide = frame.pixelFormat == 4;
        m_source.format = wide ? media::kVideoFrameArgb32 : media::kVideoFrameBgr24;
        m_source.rowBytes = frame.width * (wide ? 4 : 3);
        m_source.width = frame.width;
        m_source.height = frame.height;
        m_source.flip = 1;
        m_source.pixels = nullptr;
    }
    if (!m_output || !m_encoder) {
        *motionOut = 0;
        return nullptr;
    }
    const int32_t interval = frame.settings ? std::max(frame.settings[0], 1) : 1;
    const int32_t bandwidth = frame.settings ? frame.settings[1] : 0;
    const int32_t quality = frame.settings ? frame.settings[4] : 0;
    if (bandwidth != m_bandwidth || quality != m_quality) {
        m_bandwidth = bandwidth;
        m_quality = quality;
        if (quality > 0) {
            m_fixedQuality = quality;
            m_bytesPerFrame = 0;
        } else {
            m_fixedQuality = 0;
            m_bytesPerFrame = frame.framesPerSecond > 0 ? int32_t(float(bandwidth) / frame.framesPerSecond) : 0;
        }
    }
    const int32_t position = m_keyFrameCounter;
    m_keyFrameCounter = (position + 1) % interval;
    m_source.pixels = const_cast<uint8_t*>(frame.pixels);
    int32_t length = m_outputSize;
    int32_t score = 0;
    int32_t kind = -1;
    const int32_t result = media::sparkEncodeFrame(m_encoder, m_source, position == 0, m_bytesPerFrame,
                                                   m_fixedQuality, frame.framesPerSecond, m_output.get(), &length,
                                                   &score, &kind);
    if (result != 0)
        length = 0;
    if (result == 0 && length != 0)
        m_motion = score;
    *motionOut = m_motion;
    const int32_t nibble = kind == media::kSparkIntra ? 1 : kind == media::kSparkInter ? 2
        : kind == media::kSparkDisposable                                          ? 3
                                                                                   : 0;
    if (bandwidth < 1 || quality < 1) {
        m_history.clear();
    } else {
        double measured = 0;
        m_history.rates(nullptr, &measured);
        if (double(bandwidth) < measured) {
            m_history.record(0, frame.framesPerSecond);
            m_keyFrameCounter = 0;
            return nullptr;
        }
        m_history.record(uint32_t(length), frame.framesPerSecond);
    }
    auto message = std::make_unique<media::QKMessage>(uint32_t(length) + 1);
    if (!message->payload() || !message->setDataSize(uint32_t(length) + 1))
        return nullptr;
    message->setType(kVideoMessage);
    message->setTimestamp(Gelmo::timerMilliseconds());
    message->payload()[0] = uint8_t(nibble << 4 | kSparkCodec);
    std::memcpy(message->payload() + 1, m_output.get(), size_t(length));
    return message;
}

} // namespace vello
