// What a movie keeps while a streamed MP3 becomes a movie of its own making, chunk by
// chunk: the ring the chunks pass through and the bookkeeping of the frames wrapped.
#pragma once

#include "player/core/RingBuffer.h"

#include <cstdint>

namespace vello {

struct Mp3StreamState {
    static constexpr int32_t kRingSize = 10000;

    RingBuffer ring{kRingSize};
    // The movie header and the stream head are written once, before the first frame.
    bool headerWritten = false;
    int32_t framesWrapped = 0;
    // What the conversion of each frame's samples to 44.1 kHz carries to the next.
    int64_t sampleRemainder = 0;
    // The millisecond clock when the header was written.
    uint32_t startTime = 0;
    float firstFrameDuration = 0;
    // Milliseconds of every frame wrapped, and the mean frame of the last chunk that had
    // any.
    double totalDuration = 0;
    double averageFrameDuration = 0;
};

} // namespace vello
