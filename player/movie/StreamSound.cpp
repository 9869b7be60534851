// A timeline's streaming-sound state: the head tags that describe the stream, the first
// block reached while playing that opens its channel, the stop, the seek adjustment of
// its MP3 blocks; and the SOUNDINFO record of its event sounds.

#include "player/core/SParser.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/movie/SoundStream.h"
#include "player/movie/MovieHost.h"

#include "player/sound/SoundChannel.h"
#include "player/sound/SoundMix.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace vello {

namespace {

constexpr int32_t kCompressionMp3 = 2;
// The codecs a stream channel plays: PCM, ADPCM, MP3, little-endian PCM and the
// Nellymoser family. Speex (11) and anything later open no channel.
constexpr int32_t kLastStreamCompression = 6;

int32_t compressionOf(const SoundStream& stream)
{
    return (stream.streamFormat >> 4) & 0x0f;
}

// Where a channel opened in `frame` starts, in samples at 44.1 kHz: the frames before it
// at the stream's samples per frame, scaled up from the stream's rate.
int32_t startSampleOf(const SoundStream& stream, int32_t frame)
{
    if (frame < 1)
        return 0;
    const int32_t rateShift = 3 - ((stream.streamFormat >> 2) & 3);
    const int64_t samples = int64_t(frame) * (int64_t(stream.samplesPerFrame) << rateShift);
    return int32_t(std::min<int64_t>(samples, std::numeric_limits<int32_t>::max()));
}

} // namespace

SoundStream* ScriptThread::getSoundStream()
{
    if (!soundStream) {
        soundStream = std::make_unique<SoundStream>();
        initSoundStreamState(*soundStream);
    }
    return soundStream.get();
}

void ScriptThread::initSoundStreamState(SoundStream& record)
{
    record.buffering = 0;
    record.ended = 0;
    record.playbackFormat = 11;
    record.streamFormat = 0;
    record.samplesPerBlock = 0;
    record.blockData = nullptr;
    record.blockLength = 0;
    record.latencySeek = 0;
    record.fresh = 1;
    record.headFlag = 0;
    record.samplesPerFrame = 0;
    record.streamingMode = 0;
    record.decoderWords[0] = 0;
    record.decoderWords[1] = 0;
    record.ownerContext = nullptr;
    record.ownerFlag = 0;
    record.channel.clear();
    record.startFrame = 0;
    record.streamPosition = 0;
    // The identity sound transform: full volume, each side to itself.
    static constexpr int32_t kIdentity[5] = {100, 100, 0, 0, 100};
    std::copy(std::begin(kIdentity), std::end(kIdentity), record.transform);
    record.sound = media::SSound{};
}

void ScriptThread::refreshSoundStream()
{
    if (!soundStream)
        return;
    media::SSound& sound = soundStream->sound;
    sound.m_format = uint32_t(soundStream->streamFormat) & 0xff;
    sound.m_streamWord = soundStream->samplesPerFrame;
}

void ScriptThread::soundStreamHead()
{
    SoundStream* const stream = getSoundStream();
    // A new description of the stream: what the last one said and what its blocks
    // left goes; an open channel stays and plays on with the new format.
    stream->blockData = nullptr;
    stream->blockLength = 0;
    stream->latencySeek = 0;
    stream->headFlag = 0;
    stream->streamingMode = 0;
    stream->decoderWords[0] = stream->decoderWords[1] = 0;
    stream->ownerContext = nullptr;
    stream->ownerFlag = 0;
    stream->fresh = 1;
    stream->playbackFormat = int32_t(getTagField(1));
    stream->streamFormat = int32_t(getTagField(1));
    stream->samplesPerBlock = int32_t(getTagField(2));
    if (player && (player->loadFlags & ScriptPlayer::kLoadHeaderStreaming)) {
        // The stream's blocks arrive with the data rather than one a frame.
        stream->streamingMode = 1;
        stream->samplesPerFrame = 0;
    } else {
        stream->samplesPerFrame = stream->samplesPerBlock;
    }
    // Heads of older encoders end before LatencySeek: it is 0 then.
    if (compressionOf(*stream) == kCompressionMp3 && pos() + 2 <= tagEnd())
        stream->latencySeek = int32_t(getTagField(2));
    if (stream->channel) {
        if (MovieHost* owner = owningPlayer())
            owner->sound().m_soundStreamsChanged = true;
    }
}

void ScriptThread::soundStreamBlock()
{
    SoundStream* const stream = getSoundStream();
    ScriptPlayer* const movie = player;
    MovieHost* const owner = owningPlayer();
    if (!(flags & kPlaying) || !movie || movie->soundSuppressed || compressionOf(*stream) > kLastStreamCompression)
        return;
    // Nothing sounds before the player plays its root movie, nor without a mixer.
    CoreSoundMix* const mixer = owner && owner->life().m_moviePlaying ? owner->timelineSoundMix(true) : nullptr;
    if (!mixer)
        return;
    // Header-driven streaming names the movie's stream owner as the channel's owner once
    // something feeds such movies; until then it is the movie's own context, as always.
    SecurityContext* const context = movie->securityContext;
    const CountedPtr<CSoundChannel> channel = makeCounted<CSoundChannel>(owner, context);
    stream->ownerContext = context;
    channel->m_playedSamples = startSampleOf(*stream, curFrame);
    stream->startFrame = curFrame;
    // The feed reads this block again as the stream's first, from its header on.
    stream->streamPosition = tagPos();
    openStreamFeed(channel);
    if (!mixer->addChannel(channel, movie->getSwfVersion())) {
        stream->channel = nullptr;
        owner->timelines().m_soundStreamThreads.remove(this);
    }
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
