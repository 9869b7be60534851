#include "player/movie/ScriptPlayer.h"
#include "player/host/CorePlayer.h"

namespace vello {

int32_t CorePlayer::forwardStreamData(MovieStream* stream, const uint8_t* data, int32_t length)
{
    if (!stream)
        return 0;
    if (ScriptPlayer* consumer = stream->consumer())
        return consumer->streamData(data, length);
    return stream->answer();
}

} // namespace vello
