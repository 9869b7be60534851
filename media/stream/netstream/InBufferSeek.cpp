// Seeks and steps served from what the buffer already holds, and the played history
// they rewind into.
#include "media/stream/netstream/NetStream.h"

namespace vello {

// stand-in: in-buffer seeking comes with the played history; until then the buffer
// serves no seek, so the command goes to the server.
bool NetStream::seekInBuffer(uint32_t, NativeCallInfo*, bool, bool)
{
    return false;
}

// stand-in: frame stepping comes with the played history; no step moves a frame yet.
void NetStream::step(int32_t, NativeCallInfo*) {}

// stand-in: the played history comes with in-buffer seeking; nothing is kept yet.
media::QKMessage* PlaybackBuffer::historyStart()
{
    return nullptr;
}

// stand-in: with no history kept there is nothing to rewind into.
bool PlaybackBuffer::rewindIntoHistory()
{
    return false;
}

// stand-in: the seek and pause commands to the server come with in-buffer seeking; until
// then nothing is sent.
void NetStream::sendSeek(NativeCallInfo*, bool) {}
void NetStream::sendPauseRaw(NativeCallInfo*, bool) {}

} // namespace vello
