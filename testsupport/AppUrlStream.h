// A test fixture: bytes already in memory handed straight to a movie in chunks of chosen
// sizes, in the order a URL stream's calls reach it, for tests of the movie alone (no
// player, no stream). Tests of loading feed a real URL stream instead (FedUrlStream.h).
#pragma once

#include "player/movie/ScriptPlayer.h"

#include <algorithm>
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

inline void AppUrlStream::deliver(ScriptPlayer& movie, const std::function<int32_t()>& nextChunk) const
{
    const ScriptPlayer::StreamCall call(movie);
    if (announcedTotal)
        movie.setBytesTotal(*announcedTotal);
    movie.notifyOpen();
    size_t at = 0;
    while (at < m_bytes.size()) {
        const size_t size = std::min<size_t>(static_cast<size_t>(std::max(nextChunk(), 1)), m_bytes.size() - at);
        movie.streamData(m_bytes.data() + at, static_cast<int32_t>(size));
        at += size;
    }
    // The URL is final once the last byte is in; what is still held back goes on now.
    movie.streamOpened();
    movie.streamComplete(true, movie.swfVersion);
    if (!call.ended())
        movie.streamEnded(true);
}

inline void AppUrlStream::deliver(ScriptPlayer& movie, int32_t chunkSize) const
{
    deliver(movie, [chunkSize] { return chunkSize; });
}

inline bool AppUrlStream::deliverNext(ScriptPlayer& movie, int32_t chunkSize)
{
    if (m_delivered >= int64_t(m_bytes.size()))
        return false;
    const ScriptPlayer::StreamCall call(movie);
    if (m_delivered < 0) {
        if (announcedTotal)
            movie.setBytesTotal(*announcedTotal);
        movie.notifyOpen();
        m_delivered = 0;
    }
    const size_t at = size_t(m_delivered);
    if (failAfter && m_delivered >= *failAfter) {
        m_delivered = int64_t(m_bytes.size());
        movie.streamEnded(false);
        return true;
    }
    const size_t size = std::min<size_t>(size_t(std::max(chunkSize, 1)), m_bytes.size() - at);
    if (size > 0)
        movie.streamData(m_bytes.data() + at, int32_t(size));
    m_delivered = int64_t(at + size);
    if (m_delivered >= int64_t(m_bytes.size())) {
        movie.streamOpened();
        movie.streamComplete(true, movie.swfVersion);
        if (!call.ended())
            movie.streamEnded(true);
    }
    return true;
}

} // namespace vello
