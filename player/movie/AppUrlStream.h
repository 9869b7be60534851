// STAND-IN for the URL-stream subsystem: an "app:" URL whose bytes are already in memory,
// handed to a movie in chunks of chosen sizes, as a network stream would.
#pragma once

#include "player/movie/ScriptPlayer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vello {

class AppUrlStream {
public:
    explicit AppUrlStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    // The announced total, given through setBytesTotal before the first byte.
    std::optional<int32_t> announcedTotal;
    // With deliverNext, the stream fails once this many bytes have gone, as a dropped
    // connection does.
    std::optional<int64_t> failAfter;

    // Delivers every byte in chunks whose sizes `nextChunk` chooses (at least 1), opens
    // the stream after the last chunk, then ends it with success. A movie its load ends
    // (a data load) is gone when this returns.
    void deliver(ScriptPlayer& movie, const std::function<int32_t()>& nextChunk) const;
    // The same in chunks of one size.
    void deliver(ScriptPlayer& movie, int32_t chunkSize) const;
    // The same one chunk a call, for a stream that trickles in: the first call announces
    // the total and opens the stream, each hands over the next chunk of at most
    // `chunkSize` bytes (at least 1), and the call that hands over the last byte ends the
    // stream as `deliver` does. False once every byte has gone.
    bool deliverNext(ScriptPlayer& movie, int32_t chunkSize);

private:
    std::vector<uint8_t> m_bytes;
    // How far deliverNext has come; -1 before its first call.
    int64_t m_delivered = -1;
};

} // namespace vello
