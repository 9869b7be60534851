#include "player/display/VideoDecompressor.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayHost.h"
#include "player/display/SObject.h"
#include "player/display/SorensonVideo.h"
#include "player/display/VP6VideoDecompressor.h"
#include "player/display/VideoFrames.h"
#include "player/display/ZLibVideoDecompressor.h"

#include "render/gpu/OpenGLES2YUVTexture.h"
#include "render/software/Canvas.h"

#include "platform/Mutex.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vello {

namespace {

constexpr int32_t kAvcCodecId = 7;
// Row keys pack a row and its first column below 2^30.
constexpr int32_t kKeyColumns = 32768;

bool rotated(const SObject* video)
{
    const MATRIX& m = video->matrix;
    if (m.flags == MATRIX::kFloatForm)
        return m._fp.b != 0.0f || m._fp.c != 0.0f;
    return m._fixed.b != 0 || m._fixed.c != 0;
}

bool holdsPixels(const SBitmapCore* bitmap)
{
    return bitmap->m_pixels != nullptr || bitmap->hasPendingDecode();
}

} // namespace

SBitmapCore* videoBitmapOf(SObject* video)
{
    if (!video)
        return nullptr;
    auto* const frames = dynamic_cast<VideoFrames*>(video->attr().videoDisplay.get());
    return frames ? &frames->bitmap : nullptr;
}

bool isKeyFrameMessage(const media::QKMessage& message)
{
    return message.dataSize() != 0 && message.payloadLength() > 0 && (message.payload()[0] >> 4) == 1;
}

// ---- Playback state -----------------------------------------------------------------

void VideoPlaybackState::init(DisplayHost* owner)
{
    state = kActive;
    pendingState = kActive;
    hold = 0;
    player = owner;
    if (player)
        player->setVideoActive(true);
}

void VideoPlaybackState::setVisible(bool visible, bool needKeyFrame)
{
    const int32_t target = !visible ? kHidden : needKeyFrame ? kWaitingForKeyFrame : kActive;
    if (hold != 0) {
        pendingState = target;
        return;
    }
    if (state >= 4)
        return;
    if (state == kHidden || state == kHiddenDecoded) {
        if (target != kHidden && player)
            player->setVideoActive(true);
        state = target;
        return;
    }
    // An active video keeps waiting for its key frame when shown again.
    if (target == kHidden) {
        if (player)
            player->setVideoActive(false);
        state = kHidden;
    }
}

bool VideoPlaybackState::acceptMessage(const media::QKMessage& message)
{
    if (state == kWaitingForKeyFrame) {
        if (!isKeyFrameMessage(message))
            return false;
        state = kActive;
        return true;
    }
    if (state == kHiddenDecoded) {
        if (!player || player->m_hiddenVideoDecoding == 0)
            return false;
        if (isKeyFrameMessage(message))
            return true;
        const uint8_t* const payload = message.payload();
        if (message.dataBytes() <= 1 || (payload[0] & 0xF) != kAvcCodecId)
            return false;
        const uint8_t packetType = payload[1];
        return packetType == 0 || packetType == 2 || packetType == 255;
    }
    return true;
}

bool VideoPlaybackState::acceptFrame(SObject* video, const uint8_t* data, int32_t length)
{
    if (state == kWaitingForKeyFrame) {
        if (!decoder || !decoder->isKeyFrame(video, data, length))
            return false;
        state = kActive;
        return true;
    }
    if (state == kHiddenDecoded)
        return player && player->m_hiddenVideoDecoding != 0 && decoder && decoder->isKeyFrame(video, data, length);
    return true;
}

void VideoPlaybackState::noteDecoded(bool decoded)
{
    if (state == kHidden && decoded)
        state = kHiddenDecoded;
}

// ---- Life and factories -----------------------------------------------------------------

namespace {

// Every live decompressor, for its player's end.
struct LiveDecompressors {
    platform::Mutex lock;
    std::vector<VideoDecompressor*> list;
};

LiveDecompressors& liveDecompressors()
{
    static LiveDecompressors live;
    return live;
}

} // namespace

VideoDecompressor::VideoDecompressor(DisplayHost* player, NetStream* stream)
    : m_stream(stream)
    , m_player(player)
{
    m_playbackState.decoder = this;
    m_playbackState.init(player);
    std::fill(std::begin(m_rowKeys), std::end(m_rowKeys), -1);
    LiveDecompressors& live = liveDecompressors();
    const platform::MutexLocker locker(live.lock);
    live.list.push_back(this);
}

void VideoDecompressor::forgetPlayer(DisplayHost* player)
{
    LiveDecompressors& live = liveDecompressors();
    const platform::MutexLocker locker(live.lock);
    for (VideoDecompressor* decoder : live.list) {
        if (decoder->m_player != player)
            continue;
        decoder->m_player = nullptr;
        decoder->m_playbackState.player = nullptr;
    }
}

VideoDecompressor::~VideoDecompressor()
{
    {
        LiveDecompressors& live = liveDecompressors();
        const platform::MutexLocker locker(live.lock);
        live.list.erase(std::remove(live.list.begin(), live.list.end(), this), live.list.end());
    }
    m_videoTexture.reset();
    m_playbackState.setVisible(false, false);
}

VideoDecompressor* VideoDecompressor::createForCodec(int32_t codecId, SObject* video, DisplayHost* player,
                                                     NetStream* stream)
{
    switch (codecId) {
    case 2:
        return new SorensonVideoDecompressor(video, player, stream);
    case 3:
    case 6:
        return new ZLibVideoDecompressor(player, stream);
    case 4:
    case 5:
        return new VP6VideoDecompressor(video, player, stream);
    default:
        return nullptr;
    }
}

VideoDecompressor* VideoDecompressor::createForCharacter(SObject* video, DisplayHost* player)
{
    if (!video || !video->character || video->character->type != CharacterType::Video)
        return nullptr;
    VideoDecompressor* made = nullptr;
    switch (video->character->area.video.codec) {
    case 2:
        made = new SorensonVideoDecompressor(nullptr, player, nullptr);
        break;
    case 3:
        made = new ZLibVideoDecompressor(player, nullptr);
        break;
    case 4:
    case 5:
        made = new VP6VideoDecompressor(nullptr, player, nullptr);
        break;
    default:
        // Screen video 2 (6) is never embedded.
        return nullptr;
    }
    video->storeVideoDecompressor(made);
    return made;
}

// ---- Output -------------------------------------------------------------------------------

render::Canvas* VideoDecompressor::getDecoder(SObject*)
{
    if (m_textureFailed)
        return nullptr;
    m_softwareOutput = false;
    return m_videoTexture.get();
}

void VideoDecompressor::markDirty(SObject*)
{
    m_softwareOutput = true;
}

void VideoDecompressor::releaseConsumer()
{
    m_videoTexture.reset();
}

render::IVideoBuffer* VideoDecompressor::videoBuffer() const
{
    return dynamic_cast<render::IVideoBuffer*>(m_videoTexture.get());
}

bool VideoDecompressor::isLargerThanView(int32_t width, int32_t height)
{
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    if (m_player)
        m_player->viewPixelSize(&viewWidth, &viewHeight);
    const int64_t area = int64_t(viewWidth) * viewHeight;
    m_largerThanView = area + area / 10 < int64_t(width) * height;
    return m_largerThanView;
}

bool VideoDecompressor::prepareOutput(VideoDecompressor* decoder, SObject* video, int32_t width, int32_t height,
                                      bool allowDeferredOutput, bool alpha)
{
    SBitmapCore* const bitmap = videoBitmapOf(video);
    if (!bitmap)
        return false;
    if (width > kMaxSide || height > kMaxSide) {
        if (holdsPixels(bitmap))
            bitmap->freeBits(false);
        return false;
    }
    DisplayList* const list = video->getDisplayList();
    DisplayHost* const owner = decoder ? decoder->m_player : video->player();
    if (allowDeferredOutput && decoder) {
        if (list && owner && !decoder->m_softwareOutput && owner->videoCompositesOnGpu(list)) {
            if (holdsPixels(bitmap)) {
                bitmap->freeBits(false);
                bitmap->setDecompressor(decoder);
            }
            bitmap->m_width = width;
            bitmap->m_height = height;
            bitmap->m_format = SBitmapCore::kVideo;
            bitmap->notifyModified(0);
            render::Canvas* const held = decoder->m_videoTexture.get();
            if (held) {
                const render::IVideoBuffer* const buffer = decoder->videoBuffer();
                if (held->width() != width || held->height() != height || !held->hasPixels()
                    || (alpha && (!buffer || !buffer->canHoldAlpha())))
                    decoder->m_videoTexture.reset();
            }
            if (decoder->m_videoTexture || width == 0 || height == 0)
                return false;
            decoder->m_videoTexture.reset(owner->createVideoTexture(list, width, height, alpha));
            if (decoder->m_videoTexture)
                return false;
            decoder->m_softwareOutput = true;
            decoder->m_textureFailed = true;
            bitmap->freeBits(false);
        }
        if (list)
            decoder->m_videoTexture.reset();
        if (bitmap->decompressor() != decoder && !alpha)
            bitmap->setDecompressor(decoder);
    }
    const bool fits = ((bitmap->m_format == SBitmapCore::kVideo && !alpha) || holdsPixels(bitmap))
        && bitmap->m_width == width && bitmap->m_height == height && bitmap->m_hasAlpha == alpha
        && (bitmap->m_format != SBitmapCore::kVideo || allowDeferredOutput);
    if (fits)
        return false;
    // The node's drawing and the bitmap's link go; the decoder may have no other holder.
    if (decoder)
        decoder->addRef();
    video->invalidateTree();
    bitmap->freeBits(false);
    bitmap->reset(false);
    if (decoder) {
        bitmap->setDecompressor(decoder);
        // The caller's decoder lives on in the bitmap's link.
        decoder->release();
    }
    if (allowDeferredOutput && !rotated(video) && !alpha) {
        bitmap->allocPixels(SBitmapCore::kVideo, width, height, nullptr, false, true);
    } else if (bitmap->allocPixels(SBitmapCore::kArgb32, width, height, nullptr, true, true)) {
        bitmap->notifyModified(0);
        bitmap->lockBits(true);
        if (bitmap->m_bits)
            std::memset(bitmap->m_bits, 0, size_t(bitmap->m_rowBytes) * size_t(height));
        bitmap->unlockBits();
    }
    bitmap->m_hasAlpha = alpha;
    return true;
}

// ---- Row sampling -------------------------------------------------------------------------

bool VideoDecompressor::sampleRow16(int32_t x, int32_t y, uint16_t* out, bool mode5)
{
    const media::YuvFrame* const frame = getFrame();
    if (!frame)
        return false;
    media::convertPixelToRgb16(*frame, x, y, out, mode5 ? media::kRgb16x565 : media::kRgb16x555);
    return true;
}

bool VideoDecompressor::sampleSpan16(int32_t x, int32_t y, int32_t count, uint16_t* out, bool mode5)
{
    const media::YuvFrame* const frame = getFrame();
    if (!frame)
        return false;
    media::convertRunToRgb16(*frame, x, y, count, out, mode5 ? media::kRgb16x565 : media::kRgb16x555);
    return true;
}

bool VideoDecompressor::samplePixel(int32_t x, int32_t y, uint32_t* out)
{
    const media::YuvFrame* const frame = getFrame();
    if (!frame)
        return false;
    media::convertPixelToRgb32(*frame, x, y, out);
    return true;
}

bool VideoDecompressor::sampleSpan(int32_t x, int32_t y, int32_t count, uint32_t* out)
{
    const media::YuvFrame* const frame = getFrame();
    if (!frame)
        return false;
    media::convertRunToRgb32(*frame, x, y, count, out);
    return true;
}

int32_t VideoDecompressor::entryOf(int32_t thread) const
{
    return std::clamp(thread + 1, 0, kRowCacheEntries - 1);
}

uint8_t* VideoDecompressor::getRowBuffer(int32_t size, int32_t thread)
{
    const int32_t entry = entryOf(thread);
    if (m_rowBuffers[entry] && m_rowBufferSizes[entry] >= size)
        return m_rowBuffers[entry].get();
    m_rowBuffers[entry].reset(static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(std::max(size, 1)))));
    m_rowBufferSizes[entry] = size;
    m_rowKeys[entry] = -1;
    m_rowExtents[entry] = 0;
    return m_rowBuffers[entry].get();
}

int32_t VideoDecompressor::isRowCached(int32_t key, int32_t extent, int32_t thread)
{
    const int32_t entry = entryOf(thread);
    if (m_rowKeys[entry] == key && key != -1 && m_rowExtents[entry] >= extent)
        return 0;
    m_rowKeys[entry] = key;
    m_rowExtents[entry] = extent;
    return 1;
}

void VideoDecompressor::forgetCachedRows()
{
    std::fill(std::begin(m_rowKeys), std::end(m_rowKeys), -1);
    std::fill(std::begin(m_rowExtents), std::end(m_rowExtents), 0);
}

void* VideoDecompressor::rowBuffer(int32_t slot, size_t bytes)
{
    return getRowBuffer(int32_t(std::min<size_t>(bytes, INT32_MAX)), slot - 1);
}

bool VideoDecompressor::rowNeedsFetch(int32_t slot, int32_t x, int32_t y, int32_t count)
{
    if (x < 0 || y < 0 || x >= kKeyColumns || y >= kKeyColumns)
        return true;
    return isRowCached(y * kKeyColumns + x, count, slot - 1) != 0;
}

void VideoDecompressor::fetchRow32(int32_t x, int32_t y, int32_t count, uint32_t* out)
{
    // The renderer hands whole pixels; the converter's runs take 16.16.
    if (!sampleSpan(int32_t(uint32_t(x) << 16), int32_t(uint32_t(y) << 16), count, out))
        std::fill(out, out + std::max(count, 0), 0u);
}

void VideoDecompressor::fetchRow16(int32_t x, int32_t y, int32_t count, uint16_t* out)
{
    if (!sampleSpan16(int32_t(uint32_t(x) << 16), int32_t(uint32_t(y) << 16), count, out, false))
        std::fill(out, out + std::max(count, 0), uint16_t(0));
}

uint32_t VideoDecompressor::fetchPixel(int32_t x, int32_t y)
{
    uint32_t pixel = 0;
    samplePixel(x, y, &pixel);
    return pixel;
}

} // namespace vello
