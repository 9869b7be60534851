// A timeline's streaming-sound state, the seek adjustment of its MP3 blocks, and the
// SOUNDINFO record of its event sounds.

#include "player/core/SParser.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/movie/SoundStream.h"
#include "player/movie/MovieHost.h"

#include "player/sound/SoundChannel.h"

#include <algorithm>

namespace vello {

SoundStream* ScriptThread::getSoundStream()
{
    if (!soundStream)
        soundStream = std::make_unique<SoundStream>();
    return soundStream.get();
}

void ScriptThread::refreshSoundStream()
{
    if (!soundStream)
        return;
    media::SSound& sound = soundStream->sound;
    sound.m_format = uint32_t(soundStream->streamFormat) & 0xff;
    sound.m_streamWord = soundStream->samplesPerFrame;
}

void ScriptThread::stopStreamSound()
{
    if (!soundStream)
        return;
    if (CSoundChannel* channel = soundStream->channel) {
        channel->stop();
        soundStream->channel = nullptr;
        if (MovieHost* owner = owningPlayer())
            owner->timelines().m_soundStreamThreads.remove(this);
    }
    // A main timeline gathers data again before its next stream block plays.
    soundStream->buffering = static_cast<ScriptThread*>(player) == this ? 1 : 0;
}

void ScriptThread::applyStreamSeekSamples()
{
    CSoundChannel* channel = soundStream ? soundStream->channel.get() : nullptr;
    media::SSound* block = channel ? channel->m_sound : nullptr;
    if (!block)
        return;
    const int32_t skip = applyStreamSeekSamples(block->m_sampleCount, block->m_seekSamples);
    if (skip > 0) {
        if (media::CSoundDecomp* decoder = channel->decompressor())
            decoder->decompress(nullptr, skip);
    }
}

int32_t ScriptThread::applyStreamSeekSamples(int32_t& sampleCount, int32_t seekSamples)
{
    if (flags & kStreamRestart) {
        flags &= uint16_t(~kStreamRestart);
        if (sampleCount <= 0 && seekSamples >= 0)
            return 0;
        flags |= kStreamSeekPending;
    }
    int32_t skip = 0;
    if ((flags & kStreamSeekPending) && sampleCount > 0) {
        flags &= uint16_t(~kStreamSeekPending);
        sampleCount -= seekSamples;
        // A negative count has nothing to skip: the block only grows by it.
        skip = seekSamples > 0 ? seekSamples : 0;
    }
    if (seekSamples < 0)
        flags |= kStreamSeekPending;
    return skip;
}

void ScriptThread::readSoundInfo(SParser& parser, CSoundChannel* channel)
{
    constexpr uint8_t kHasInPoint = 0x01;
    constexpr uint8_t kHasOutPoint = 0x02;
    constexpr uint8_t kHasLoops = 0x04;
    constexpr uint8_t kHasEnvelope = 0x08;
    constexpr int32_t kEnvelopePointBytes = 8;

    const uint8_t info = parser.getByte();
    if (!channel) {
        int32_t skip = 0;
        if (info & kHasInPoint)
            skip += 4;
        if (info & kHasOutPoint)
            skip += 4;
        if (info & kHasLoops)
            skip += 2;
        parser.setPos(parser.pos() + skip);
        if (info & kHasEnvelope) {
            const int32_t points = parser.getByte();
            parser.setPos(parser.pos() + points * kEnvelopePointBytes);
        }
        return;
    }
    channel->m_syncFlags = info >> 4;
    if (info & kHasInPoint)
        channel->m_inPoint = static_cast<int32_t>(parser.getUInt32());
    if (info & kHasOutPoint)
        channel->m_outPoint = static_cast<int32_t>(parser.getUInt32());
    if (info & kHasLoops)
        channel->m_loops = parser.getWord();
    if (info & kHasEnvelope) {
        media::SoundEnvelope& envelope = channel->m_envelope;
        const int32_t points = parser.getByte();
        // The count never says more than the points kept; the rest are stepped over so
        // that a following record is read from its start.
        envelope.count = std::min(points, media::SoundEnvelope::kMaxPoints);
        for (int32_t i = 0; i < envelope.count; ++i) {
            envelope.points[i].position = static_cast<int32_t>(parser.getUInt32());
            envelope.points[i].left = parser.getWord();
            envelope.points[i].right = parser.getWord();
        }
        parser.setPos(parser.pos() + (points - envelope.count) * kEnvelopePointBytes);
    }
}

} // namespace vello
