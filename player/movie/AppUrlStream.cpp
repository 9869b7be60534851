#include "player/movie/AppUrlStream.h"

#include <algorithm>

namespace vello {

void AppUrlStream::deliver(ScriptPlayer& movie, const std::function<int32_t()>& nextChunk) const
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

void AppUrlStream::deliver(ScriptPlayer& movie, int32_t chunkSize) const
{
    deliver(movie, [chunkSize] { return chunkSize; });
}

bool AppUrlStream::deliverNext(ScriptPlayer& movie, int32_t chunkSize)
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
