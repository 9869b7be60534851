// A net stream's publishing side as a camera feeds it: what a camera instance's service
// pass reads of the stream and what it hands it. The net stream implements it; tests
// use streams of their own.
#pragma once

#include "media/audio/AudioMessage.h"
#include "player/display/VideoDecompressor.h"

#include <cstdint>
#include <memory>

namespace vello {

class VideoPublishStream {
public:
    // `m_videoInfoState`: 1 asks for the snapshot's one-byte message after the next frame,
    // 2 has had it (the camera then lets the stream go).
    static constexpr int32_t kVideoInfoWanted = 1;
    static constexpr int32_t kVideoInfoSent = 2;

    virtual ~VideoPublishStream();

    // The stream publishes (its mode is 1).
    virtual bool publishing() const = 0;
    // Its video channel or its publish queue is connected.
    virtual bool connected() const = 0;
    virtual uint32_t streamId() const = 0;
    // Its video send flow exists and cannot take data now.
    virtual bool videoFlowBlocked() const = 0;
    // A direct publisher without an active peer.
    virtual bool directPublisherWithoutPeers() const = 0;
    // A direct publisher hears that a frame went by unsent.
    virtual void noteVideoFrameSkipped() = 0;
    // A camera time on the stream's clock.
    virtual uint32_t mapTimestamp(uint32_t timestamp) = 0;
    virtual void sendMessage(std::unique_ptr<media::QKMessage> message) = 0;
    // A video frame went out.
    virtual void noteVideoFrameSent() = 0;

    // The stream's own encoder, made by the camera at the first frame.
    std::unique_ptr<VideoCompressor> m_videoCompressor;
    uint32_t m_lastVideoTimestamp = 0;
    int32_t m_videoInfoState = 0;
    // Milliseconds after the frame of the snapshot's one-byte message; below 1 none.
    int32_t m_videoInfoDelay = 0;
    int32_t m_droppedFrames = 0;
};

} // namespace vello
