// A timeline's streaming-sound state: the format its head tag gave, the block being
// decoded, and the channel that plays the stream once a block is reached while playing.
#pragma once

#include "player/core/Counted.h"
#include "player/sound/SoundChannel.h"

#include "media/audio/SSound.h"

#include <cstdint>

namespace vello {

class SecurityContext;

struct SoundStream {
    // The feed waits until enough of the movie has arrived (a main timeline after a stop).
    uint8_t buffering = 0;
    // The feed met the End tag.
    uint8_t ended = 0;
    // 22 kHz, 16 bits, stereo.
    int32_t playbackFormat = 11;
    // The format block handed to the decoder starts here. Compression bits 4-7, rate
    // bits 2-3, 16-bit bit 1, stereo bit 0.
    int32_t streamFormat = 0;
    int32_t samplesPerBlock = 0;
    // The block being decoded, inside the movie's body buffer: moved with the buffer.
    const uint8_t* blockData = nullptr;
    int32_t blockLength = 0;
    int32_t latencySeek = 0;
    // Set by every head tag.
    uint8_t fresh = 1;
    uint8_t headFlag = 0;
    // 0 in header-driven streaming.
    int32_t samplesPerFrame = 0;
    uint8_t streamingMode = 0;
    // Kept by the decoder.
    int32_t decoderWords[2] = {};
    // The security context of the movie whose sound this is.
    SecurityContext* ownerContext = nullptr;
    uint8_t ownerFlag = 0;
    CountedPtr<CSoundChannel> channel;
    // The timeline's frame when the channel opened; the feed counts on from it.
    int32_t startFrame = 0;
    // Where the feed reads the timeline's tags next.
    int32_t streamPosition = 0;
    // Volume, left-to-left, left-to-right, right-to-left, right-to-right.
    int32_t transform[5] = {100, 100, 0, 0, 100};
    // The sound record of the stream's channel: the pass points it at each block it
    // takes from the channel's ring.
    media::SSound sound;
};

} // namespace vello
