// The video decompressors: one decoder per video source (a net stream, or a video
// character of the movie whose frames come from its VideoFrame tags), picked by codec id
// (2 Sorenson Spark, 3 and 6 screen video, 4 and 5 VP6). The base class owns what does
// not depend on the codec: the factories, the use count the stream, the video object's
// bitmap and short-lived users share, the playback state that decides which frames are
// decoded while the video is shown or hidden (and counts active videos for the player's
// pacing), the output set-up that gives the video object's bitmap its size and kind or
// puts frames into a GPU video texture, and the row sampling through which the software
// renderer converts a frame larger than the view as it draws it (a row cache per band
// worker). Everything runs on the main thread but the row sampling, which the band
// workers call during a redraw, each on its own cache entry; no decode runs meanwhile.
#pragma once

#include "player/bitmaps/SBitmapCore.h"

#include "media/audio/AudioMessage.h"
#include "media/video/YuvRgbConverter.h"
#include "memory/SystemAlloc.h"

#include <cstdint>
#include <memory>

namespace render {
class Canvas;
class IVideoBuffer;
}

namespace vello {

class DisplayHost;
class NetStream;
class SObject;
class VideoDecompressor;

// The bitmap a video node shows its frames in (its video display's); null for a node
// without one.
SBitmapCore* videoBitmapOf(SObject* video);

// A message's FLV frame type is 1: it carries a key frame.
bool isKeyFrameMessage(const media::QKMessage& message);

// Which frames a decoder decodes while its video is shown or hidden.
struct VideoPlaybackState {
    enum State : int32_t {
        kWaitingForKeyFrame = 0,
        kActive = 1,
        kHidden = 2,
        // Hidden, after a frame was decoded while hidden.
        kHiddenDecoded = 3,
    };

    int32_t state = kActive;
    // The state asked for while `hold` is set.
    int32_t pendingState = kActive;
    int32_t hold = 0;
    DisplayHost* player = nullptr;
    VideoDecompressor* decoder = nullptr;

    // Active, and counted so by the player.
    void init(DisplayHost* owner);
    // Shown (waiting for a key frame when `needKeyFrame`) or hidden; an active video
    // stays as it is when shown again.
    void setVisible(bool visible, bool needKeyFrame);
    // Whether the next message, or frame of embedded video, is to be decoded.
    bool acceptMessage(const media::QKMessage& message);
    bool acceptFrame(SObject* video, const uint8_t* data, int32_t length);
    // After a decode: a hidden decoder that decoded is done until shown again.
    void noteDecoded(bool decoded);
    bool active() const { return state == kWaitingForKeyFrame || state == kActive; }
};

class VideoDecompressor : public VideoSourceLink {
public:
    // Row cache entries: the calling thread (-1) and 15 band workers.
    static constexpr int32_t kRowCacheEntries = 16;
    // Frames whose side exceeds this are refused.
    static constexpr int32_t kMaxSide = 32766;

    ~VideoDecompressor() override;

    // ---- Factories. For a stream: 2 Sorenson, 3 and 6 screen video, 4 and 5 VP6; for a
    // video character, by its codec byte: 2 Sorenson, 3 screen video, 4 and 5 VP6. No
    // other id makes one. The caller takes the first use.
    static VideoDecompressor* createForCodec(int32_t codecId, SObject* video, DisplayHost* player, NetStream* stream);
    // Binds the new decoder to the video node (which holds a use of it).
    static VideoDecompressor* createForCharacter(SObject* video, DisplayHost* player);
    // The player is going: each decompressor of it forgets it. A decompressor's last use
    // may end in the collector's teardown, after its player is gone.
    static void forgetPlayer(DisplayHost* player);

    // ---- The codec's operations.
    // The codec ids decoded, variant 0, 1, …, then -1.
    virtual int32_t getCodecId(int32_t variant) const = 0;
    // One message of a stream.
    virtual bool decodeMessage(SObject* video, const media::QKMessage& message, bool allowDeferredOutput,
                               bool decodeOnly) = 0;
    // One frame of embedded video.
    virtual bool decodeFrame(SObject* video, const uint8_t* data, int32_t length) = 0;
    virtual bool isKeyFrame(SObject* video, const uint8_t* data, int32_t length) = 0;
    // The current YUV frame; null when there is none (screen video has none).
    virtual const media::YuvFrame* getFrame() const = 0;
    // Platform (hardware) decoders: none in this system, so these act on nothing.
    virtual bool notifyPlatformDecoder(int32_t, int32_t) { return true; }
    virtual bool notifyPlatformDecoderAlt(int32_t, int32_t) { return true; }
    virtual void detachDecoder(SObject*) {}
    virtual int32_t unitsNeeded() const { return 0; }
    virtual int32_t framesHeldBack(const media::QKMessage&) { return 0; }
    virtual bool acceptsMessage(int32_t) { return false; }
    // The GPU video texture the frames go into (null when it failed or there is none).
    virtual render::Canvas* getDecoder(SObject* video);
    // Software output from now on (the bitmap rebuilt by the codecs).
    virtual void markDirty(SObject* video);
    // Deletes the GPU texture.
    virtual void releaseConsumer();
    virtual void releaseDecoder() {}
    virtual const char* getDecoderName() const { return "Software"; }

    // ---- Output.
    // Makes the video's bitmap ready for frames of `width` × `height`: a GPU texture, a
    // bitmap the renderer samples through this decoder (kind 6) or 32-bit pixels. A null
    // decoder sets the output up without a link. True when the bitmap was made again (its
    // pixels cleared).
    static bool prepareOutput(VideoDecompressor* decoder, SObject* video, int32_t width, int32_t height,
                              bool allowDeferredOutput, bool alpha);
    bool prepareOutput(SObject* video, int32_t width, int32_t height, bool allowDeferredOutput, bool alpha)
    {
        return prepareOutput(this, video, width, height, allowDeferredOutput, alpha);
    }
    // Whether the frame is larger than the view's pixels by more than a tenth; kept.
    bool isLargerThanView(int32_t width, int32_t height);
    // A platform decoder for a stream's video object: none in this system.
    void attachPlatformDecoder(SObject*, int32_t) {}

    // ---- Row sampling for the software renderer (coordinates as the renderer computed
    // them); false without a frame.
    bool sampleRow16(int32_t x, int32_t y, uint16_t* out, bool mode5);
    bool sampleSpan16(int32_t x, int32_t y, int32_t count, uint16_t* out, bool mode5);
    bool samplePixel(int32_t x, int32_t y, uint32_t* out);
    bool sampleSpan(int32_t x, int32_t y, int32_t count, uint32_t* out);
    // Thread `thread` (-1 to 14)'s scratch buffer of at least `size` bytes; a larger one
    // replaces it, its cache entry emptied.
    uint8_t* getRowBuffer(int32_t size, int32_t thread);
    // 0 when the thread's entry holds `key` with at least `extent`; else records them and
    // answers 1 (the caller fills the buffer).
    int32_t isRowCached(int32_t key, int32_t extent, int32_t thread);
    // A new frame: what the row caches hold is stale.
    void forgetCachedRows();

    // render::FrameSource: the band workers' view of the above (slot = thread + 1).
    void* rowBuffer(int32_t slot, size_t bytes) override;
    bool rowNeedsFetch(int32_t slot, int32_t x, int32_t y, int32_t count) override;
    void fetchRow32(int32_t x, int32_t y, int32_t count, uint32_t* out) override;
    void fetchRow16(int32_t x, int32_t y, int32_t count, uint16_t* out) override;
    uint32_t fetchPixel(int32_t x, int32_t y) override;

    VideoPlaybackState& playbackState() { return m_playbackState; }
    const VideoPlaybackState& playbackState() const { return m_playbackState; }
    int32_t useCount() const { return refCount(); }
    int32_t decodedFrames() const { return m_decodedFrames; }
    NetStream* stream() const { return m_stream; }
    void clearStream() { m_stream = nullptr; }
    DisplayHost* player() const { return m_player; }
    render::Canvas* videoTexture() const { return m_videoTexture.get(); }
    bool softwareOutput() const { return m_softwareOutput; }
    bool textureFailed() const { return m_textureFailed; }
    bool largerThanView() const { return m_largerThanView; }
    bool usesPlatformDecoder() const { return m_usesPlatformDecoder; }

protected:
    VideoDecompressor(DisplayHost* player, NetStream* stream);
    // The texture's video buffer, or null.
    render::IVideoBuffer* videoBuffer() const;

    VideoPlaybackState m_playbackState;
    Gelmo::SystemBlock<uint8_t> m_rowBuffers[kRowCacheEntries];
    int32_t m_rowBufferSizes[kRowCacheEntries] = {};
    int32_t m_rowKeys[kRowCacheEntries];
    int32_t m_rowExtents[kRowCacheEntries] = {};
    NetStream* m_stream = nullptr;
    int32_t m_decodedFrames = 0;
    DisplayHost* m_player = nullptr;
    std::unique_ptr<render::Canvas> m_videoTexture;
    bool m_softwareOutput = false;
    bool m_textureFailed = false;
    bool m_usesPlatformDecoder = false;
    bool m_largerThanView = true;

private:
    int32_t entryOf(int32_t thread) const;
};

// What the camera hands an encoder for one picture: its settings (key-frame interval in
// word 0, bandwidth in bytes a second in word 1, quality in word 4), size, rate, pixels
// (rows bottom-up) and pixel format (4: 32-bit, else 24-bit).
struct CameraFrameInfo {
    const int32_t* settings = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    float framesPerSecond = 0;
    const uint8_t* pixels = nullptr;
    int32_t pixelFormat = 0;
};

// The video encoders' base: camera pictures into video messages for publishing.
class VideoCompressor {
public:
    virtual ~VideoCompressor() = default;
    virtual int32_t getCodecId() const = 0;
    // The picture's message, or null when it is dropped; its motion measure through
    // `motionOut`.
    virtual std::unique_ptr<media::QKMessage> compressFrame(const CameraFrameInfo& frame, int32_t* motionOut) = 0;
};

} // namespace vello
