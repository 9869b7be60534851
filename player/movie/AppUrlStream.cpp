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

} // namespace vello
