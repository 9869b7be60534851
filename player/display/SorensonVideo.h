// The Sorenson Spark adapters. `SorensonVideoDecompressor` owns one decoder core for one
// picture size (320 × 240 until a picture says otherwise), sets the video object's output
// up before each picture and, with a GPU video texture, uploads the decoded planes into
// it. `SorensonVideoCompressor` turns camera pictures into Spark video messages for
// publishing, with a forced key frame every interval and, when a quality and a bandwidth
// are both set, pictures dropped while the measured byte rate is over the bandwidth.
// The cores' shared tables are acquired and released passing through the player's
// global lock; no core call runs under it.
#pragma once

#include "player/display/VideoDecompressor.h"

#include "media/video/FrameSizeHistory.h"
#include "media/video/SparkDecoder.h"
#include "media/video/SparkEncoder.h"
#include "memory/GCHeap.h"

namespace vello {

class SorensonVideoDecompressor final : public VideoDecompressor, public Gelmo::OOMCallback {
public:
    SorensonVideoDecompressor(SObject* video, DisplayHost* player, NetStream* stream);
    ~SorensonVideoDecompressor() override;

    int32_t getCodecId(int32_t variant) const override { return variant == 0 ? 2 : -1; }
    bool decodeMessage(SObject* video, const media::QKMessage& message, bool allowDeferredOutput,
                       bool decodeOnly) override;
    bool decodeFrame(SObject* video, const uint8_t* data, int32_t length) override;
    bool isKeyFrame(SObject* video, const uint8_t* data, int32_t length) override;
    const media::YuvFrame* getFrame() const override;
    render::Canvas* getDecoder(SObject* video) override;
    void markDirty(SObject* video) override;
    const char* getDecoderName() const override { return "H263 - Sorenson"; }
    // After the heap's abort, the core's cached tables go.
    void statusChanged(Gelmo::MemoryStatus from, Gelmo::MemoryStatus to) override;

    void createCore(int32_t width, int32_t height);
    void destroyCore();
    bool decodeCore(SObject* video, const uint8_t* data, int32_t length, bool allowDeferredOutput, bool decodeOnly);
    const media::SparkDecoder* core() const { return m_core; }
    // The core's deblocking option for a character's video flags (bits 1 to 3).
    static int32_t deblockingFor(uint8_t videoFlags);

private:
    // The current picture into the texture; false when it takes none.
    bool uploadPlanes(int32_t rows);

    media::SparkDecoder* m_core = nullptr;
    bool m_tablesHeld = false;
};

class SorensonVideoCompressor final : public VideoCompressor {
public:
    explicit SorensonVideoCompressor(DisplayHost* player);
    ~SorensonVideoCompressor() override;

    int32_t getCodecId() const override { return 2; }
    std::unique_ptr<media::QKMessage> compressFrame(const CameraFrameInfo& frame, int32_t* motionOut) override;
    void reinit(int32_t width, int32_t height, int32_t pixelFormat);

    int32_t bytesPerFrame() const { return m_bytesPerFrame; }
    int32_t fixedQuality() const { return m_fixedQuality; }
    const media::FrameSizeHistory& history() const { return m_history; }

private:
    DisplayHost* m_player;
    int32_t m_width = -1;
    int32_t m_height = -1;
    int32_t m_pixelFormat = -1;
    media::SparkEncoder* m_encoder = nullptr;
    media::VideoFrameTarget m_source;
    Gelmo::SystemBlock<uint8_t> m_output;
    int32_t m_outputSize = 0;
    int32_t m_keyFrameCounter = 0;
    int32_t m_bandwidth = -1;
    int32_t m_quality = -1;
    int32_t m_bytesPerFrame = 0;
    int32_t m_fixedQuality = 0;
    int32_t m_motion = 0;
    media::FrameSizeHistory m_history;
    bool m_tablesHeld = false;
};

} // namespace vello
