// Event sounds (StartSound, StartSound2, the older engine's Sound.start) and the feed of a
// timeline's streaming sound.
//
// The feed runs on the main thread, during the tick's sound service: it reads the
// timeline's tags ahead of the playhead and copies each SoundStreamBlock's bytes into the
// stream channel's ring. The mixing pass only drains that ring (silence when it is
// empty), so it never reads the movie's buffer nor takes the player's lock.

#include "player/core/SCharacter.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/IntakeStandIns.h"
#include "player/core/SParser.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/movie/SoundPlayback.h"
#include "player/movie/SoundStream.h"
#include "player/movie/TimelineSound.h"
#include "player/movie/MovieHost.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"
#include "player/sound/SoundMix.h"

#include "media/audio/StreamBlockRing.h"

#include "memory/RuntimeClocks.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace vello {

namespace {

constexpr int32_t kEndTag = 0;
constexpr int32_t kShowFrameTag = 1;
constexpr int32_t kDefineSoundTag = 14;
constexpr int32_t kStartSoundTag = 15;
constexpr int32_t kSoundStreamBlockTag = 19;
constexpr int32_t kStartSound2Tag = 89;
constexpr int32_t kInternalSoundTag = 1022;

constexpr int32_t kCompressionMp3 = 2;
constexpr int32_t kCompressionNellyFirst = 4;
constexpr int32_t kCompressionNellyLast = 6;

// How far the tick's service keeps a stream fed ahead of the pass: enough blocks to
// outlast the output's queued buffers between two ticks, few enough that the sounds the
// feed starts on the way are not early; and the frames read in one service.
constexpr int32_t kFeedAheadBlocks = 4;
constexpr int32_t kFeedFramesPerService = 4;

// Offset in seconds to samples at 44.1 kHz, truncated, held at the 32-bit limit.
int32_t inPointOf(double seconds)
{
    const double samples = seconds * 44100.0;
    if (samples >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(samples);
}

bool wholeMovieIn(const ScriptPlayer& movie)
{
    return movie.loaded || (movie.declaredLength >= 0 && movie.scriptLen >= movie.declaredLength);
}

// Whether a buffering stream has enough of its movie to go on.
bool bufferedEnough(const ScriptThread& timeline, const SoundStream& stream)
{
    const ScriptPlayer& movie = *timeline.player;
    const MovieHost* owner = timeline.owningPlayer();
    const double bufferSeconds = owner ? owner->sound().m_soundBufferTime : 5;
    if (movie.loadFlags & ScriptPlayer::kLoadHeaderStreaming) {
        // A stream whose data are all in has no time noted: nothing more is coming to
        // wait for.
        if (movie.incompleteDataTime < 0)
            return true;
        const int64_t waited = int64_t(Gelmo::timerMilliseconds()) - movie.incompleteDataTime;
        return double(waited) >= bufferSeconds * 1000.0;
    }
    const int64_t frames = movie.framePeriod > 0 ? std::llround(bufferSeconds * 1000.0 / movie.framePeriod) : 100;
    return int64_t(movie.framesLoaded) >= frames + stream.startFrame;
}

// Gives the channel the sound, the timeline and the settings of the start, then hands it
// to the mixer; the starter's reference goes either way.
void startEventChannel(ScriptThread& timeline, SCharacter* character, SParser* parser, ScriptSoundObject* soundObject,
                       double offsetSeconds, int32_t loops)
{
    ScriptPlayer* movie = timeline.player;
    MovieHost* owner = timeline.owningPlayer();
    CoreSoundMix* mixer = owner ? owner->timelineSoundMix(true) : nullptr;
    SoundPlayback* playback = soundPlaybackOf(character);
    if (!mixer || !playback)
        return;
    playback->sound.m_securityContext = movie->securityContext;
    const CountedPtr<CSoundChannel> channel = makeCounted<CSoundChannel>(owner, movie->securityContext);
    channel->m_sound = &playback->sound;
    channel->m_soundCharacter = character;
    channel->m_owningTimeline = timeline.soundFace();
    channel->m_startingTimeline = channel->m_owningTimeline;
    channel->m_soundObject = soundObject;
    if (parser) {
        ScriptThread::readSoundInfo(*parser, channel);
    } else {
        if (offsetSeconds > 0)
            channel->m_inPoint = inPointOf(offsetSeconds);
        if (loops >= 1)
            channel->m_loops = loops;
    }
    mixer->addChannel(channel, movie->getSwfVersion());
}

} // namespace

// ---- The sound record of a character.

SoundPlayback* soundPlaybackOf(SCharacter* character)
{
    if (!character || character->type != CharacterType::Sound)
        return nullptr;
    SoundFields& fields = character->area.sound;
    if (!fields.playback) {
        auto* playback = new SoundPlayback();
        media::SSound& sound = playback->sound;
        sound.m_format = fields.format;
        sound.m_sampleCount = int32_t(std::min<uint32_t>(fields.sampleCount, std::numeric_limits<int32_t>::max()));
        sound.setData(fields.samples);
        sound.m_dataLength = fields.samplesLength;
        sound.m_seekSamples = fields.seekSamples;
        sound.m_complete = true;
        sound.m_computedFrames = fields.counted;
        fields.playback.reset(playback);
    }
    return fields.playback;
}

void releaseSoundPlayback(SCharacter* character)
{
    SoundPlayback* playback = character->area.sound.playback;
    if (!playback)
        return;
    MovieHost* owner = characterPlayer(character);
    if (CoreSoundMix* mixer = owner ? owner->timelineSoundMix(false) : nullptr)
        mixer->stopSound(&playback->sound);
    character->area.sound.playback.reset();
}

CoreSoundMix* MovieHost::timelineSoundMix(bool create)
{
    if (m_sound.m_timelineSoundMix)
        return m_sound.m_timelineSoundMix;
    return globalSoundMix(create);
}

void MovieHost::startButtonSound(SCharacter* character, SParser& info, int32_t swfVersion)
{
    CoreSoundMix* const mixer = timelineSoundMix(true);
    SoundPlayback* const playback = soundPlaybackOf(character);
    if (!mixer || !playback || !character->movie)
        return;
    SecurityContext* const context = character->movie->securityContext;
    playback->sound.m_securityContext = context;
    const CountedPtr<CSoundChannel> channel = makeCounted<CSoundChannel>(this, context);
    channel->m_sound = &playback->sound;
    channel->m_soundCharacter = character;
    ScriptThread::readSoundInfo(info, channel);
    mixer->addChannel(channel, swfVersion);
}

// ---- Event sounds.

void ScriptThread::startSound(SParser* parser, ScriptSoundObject* soundObject, int32_t soundId, double offsetSeconds,
                              int32_t loops)
{
    if (soundId == -1)
        soundId = parser ? parser->getWord() : -1;
    ScriptPlayer* movie = player;
    SCharacter* character = movie && soundId >= 0 ? movie->findCharacter(uint16_t(soundId)) : nullptr;
    if (!character || character->type != CharacterType::Sound || movie->soundSuppressed)
        return;
    startEventChannel(*this, character, parser, soundObject, offsetSeconds, loops);
}

void ScriptThread::startSound2(SParser& parser)
{
    ScriptPlayer* movie = player;
    if (!movie || !movie->actionScript3)
        return;
    movie->startAvm();
    const char* className = parser.getString();
    // The name must end inside the tag.
    if (!className || parser.pos() > parser.tagEnd())
        return;
    MovieHost* owner = owningPlayer();
    SCharacter* definition = owner ? owner->findClassCharacter(movie, className) : nullptr;
    if (!definition || definition->type != CharacterType::Sound || movie->soundSuppressed)
        return;
    startEventChannel(*this, definition, &parser, nullptr, 0, 0);
}

// ---- The stream feed.

namespace {

// Copies the SoundStreamBlock at the parser's position into the ring. False when the
// ring has no room for it yet (the timeline's flags are then as they were).
bool feedStreamBlock(ScriptThread& timeline, SParser& parser, SoundStream& stream, media::StreamBlockRing* ring)
{
    const int32_t compression = (stream.streamFormat >> 4) & 0x0f;
    media::StreamBlock block;
    if (compression == kCompressionMp3) {
        block.sampleCount = parser.getWord();
        block.seekSamples = int16_t(parser.getWord());
    }
    const SParserBuffer* data = parser.buffer();
    const int32_t start = parser.pos();
    const int32_t end = parser.tagEnd();
    if (!data || !data->data || start < 0 || end < start || size_t(end) > data->dataSize)
        return true;
    block.length = end - start;
    if (compression >= kCompressionNellyFirst && compression <= kCompressionNellyLast)
        block.sampleCount = 4 * block.length;
    else if (compression != kCompressionMp3)
        block.sampleCount = stream.samplesPerBlock;
    stream.blockData = data->data + start;
    stream.blockLength = block.length;
    const uint16_t flagsBefore = timeline.flags;
    block.restart = (timeline.flags & ScriptThread::kStreamRestart) != 0;
    block.countSamples = (stream.streamingMode & 0xff) != 0;
    if (compression == kCompressionMp3)
        block.skipSamples = timeline.applyStreamSeekSamples(block.sampleCount, block.seekSamples);
    // A block that can never fit plays as the silence of a missing one.
    if (!ring || !ring->canHold(block.length))
        return true;
    if (ring->push(block, stream.blockData))
        return true;
    timeline.flags = flagsBefore;
    return false;
}

// The stand-in of a frame's missing block: no bytes, the stream's samples of a block.
// False when the ring has no room for it yet.
bool pushSilentBlock(const SoundStream& stream, media::StreamBlockRing* ring)
{
    static constexpr uint8_t kNoBytes = 0;
    media::StreamBlock block;
    block.sampleCount = stream.samplesPerBlock;
    return !ring || block.sampleCount <= 0 || ring->push(block, &kNoBytes);
}

} // namespace

int32_t ScriptThread::feedSoundStream(int32_t /*request*/)
{
    SoundStream* stream = getSoundStream();
    ScriptPlayer* movie = player;
    if (stream->ended || !movie)
        return 0;
    if (stream->buffering) {
        if (!bufferedEnough(*this, *stream))
            return 0;
        stream->buffering = 0;
    }
    media::StreamBlockRing* ring = stream->channel ? stream->channel->m_streamRing.get() : nullptr;

    SParser parser;
    parser.attachShared(buffer(), stream->streamPosition, -1);
    // A feed that stopped for room always resumes at a block, so a frame's block is never
    // forgotten here.
    bool frameHadBlock = false;
    for (;;) {
        const int32_t tagStart = parser.pos();
        // The movie's data received bounds every timeline's tags, a sprite's as its own.
        const int32_t code = parser.getTag(movie->scriptLen);
        if (code == -2) {
            raiseInvalidData();
            return 0;
        }
        if (code == -1) {
            movie->incompleteDataTime = int32_t(Gelmo::timerMilliseconds());
            if (wholeMovieIn(*movie))
                return 1;
            stream->buffering = 1;
            return 0;
        }
        stream->streamPosition = parser.tagEnd();
        switch (code) {
        case kStartSoundTag:
            startSound(&parser, nullptr, -1, 0, 0);
            break;
        case kStartSound2Tag:
            startSound2(parser);
            break;
        case kDefineSoundTag:
        case kInternalSoundTag:
            defineSound(parser, code == kInternalSoundTag);
            break;
        case kShowFrameTag:
            // A frame without a block plays a block's length of silence, so that the
            // stream keeps the pace of its frames until the timeline ends it.
            if (!frameHadBlock && !pushSilentBlock(*stream, ring)) {
                stream->streamPosition = tagStart;
                return 0;
            }
            ++stream->startFrame;
            return 1;
        case kEndTag:
            stream->ended = 1;
            return 1;
        case kSoundStreamBlockTag:
            if (!feedStreamBlock(*this, parser, *stream, ring)) {
                // The ring is full: this block is read again by the next feed.
                stream->streamPosition = tagStart;
                return 0;
            }
            frameHadBlock = true;
            break;
        default:
            break;
        }
        parser.setPos(parser.tagEnd());
    }
}

int32_t TimelineSoundFace::feedSoundStream(int32_t request)
{
    return timeline ? timeline->feedSoundStream(request) : 0;
}

int32_t ScriptThread::soundStreamCallback(CSoundChannel* channel, int32_t request)
{
    return channel && channel->m_streamTimeline ? channel->m_streamTimeline->feedSoundStream(request) : 0;
}

void ScriptThread::feedSoundStreams(MovieHost* owner)
{
    ScriptThreadList::Iterator timelines(owner->timelines().m_soundStreamThreads);
    while (ScriptThread* timeline = static_cast<ScriptThread*>(timelines.next())) {
        CSoundChannel* channel = timeline->soundStream ? timeline->soundStream->channel.get() : nullptr;
        if (!channel || !channel->m_streamRing)
            continue;
        for (int32_t frame = 0; frame < kFeedFramesPerService; ++frame) {
            if (channel->m_streamRing->queuedBlocks() >= kFeedAheadBlocks || timeline->soundStream->ended
                || soundStreamCallback(channel, 0) == 0)
                break;
        }
    }
}

void ScriptThread::openStreamFeed(CSoundChannel* channel)
{
    SoundStream* stream = getSoundStream();
    refreshSoundStream();
    media::SSound& sound = stream->sound;
    sound.m_complete = false;
    // The stream's sound reads the block its channel's ring last handed out: a new ring
    // has none yet, and the last channel's ring may be gone with its channel.
    sound.setData(nullptr);
    sound.m_dataLength = 0;
    channel->m_sound = &sound;
    channel->m_streamRing = std::make_unique<media::StreamBlockRing>();
    channel->m_streamFill = &CSoundChannel::fillFromStreamRing;
    // The stream's transform is gathered through the timeline's clips like an event
    // sound's.
    channel->m_streamTimeline = channel->m_owningTimeline = soundFace();
    // A channel without a Sound object of its own tells the one the movie streams for.
    if (!channel->m_soundObject && player && player->host)
        channel->m_soundObject = player->host->soundRecordOf(*player);
    stream->channel = channel;
    stream->ended = 0;
    if (MovieHost* owner = owningPlayer())
        owner->timelines().m_soundStreamThreads.add(this);
}

} // namespace vello
