// The stream's own sound channel: made and looked after by the per-frame service, and
// fed from the audio queue by its fill routine in the mixing pass.
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/PlaybackBuffer.h"
#include "media/stream/netstream/StreamFileSource.h"

#include "media/audio/SoundRecord.h"
#include "net/http/security/SecurityContext.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/sound/SoundChannel.h"
#include "player/sound/SoundMix.h"

#include <algorithm>
#include <cmath>

namespace vello {

using media::QKMessage;

namespace {

constexpr int kAudio = 0;
// 50 ms at 44,100 Hz: what a restart or a message that decodes to nothing plays.
constexpr uint32_t kSilenceSamples = 2'205;
constexpr double kMsPerSample = 1'000.0 / 44'100.0;

// The format word as the decoders deliver it: every codec but uncompressed PCM decodes to
// 16-bit samples, whatever the format byte says.
uint32_t decodedFormat(uint8_t header)
{
    const uint32_t code = header & media::kSoundFormatMask;
    const bool raw = code == media::kSoundPcmNative || code == media::kSoundPcmLittle;
    return raw ? header : header | 2u;
}

// 44,100 Hz units per frame of the record's rate, as a shift.
int32_t rateShift(const media::SSound& sound)
{
    return 3 - int32_t((sound.m_format >> 2) & 3);
}

// The frames one block of the record holds; 0 when nothing can be told.
int32_t blockFrames(media::SSound& sound)
{
    if (const std::optional<double> frames = media::soundDataFrames(sound))
        return int32_t(std::clamp(*frames, 0.0, 1.0e9));
    // Speex (two wideband frames a packet) and the codes without a measure.
    return std::max(sound.prepareBlock(sound.m_format, sound.m_dataLength, false, 2, 16), 0);
}

template <typename Timeline>
SoundTimeline* timelineSound(Timeline* timeline)
{
    auto* const thread = dynamic_cast<ScriptThread*>(timeline);
    return thread ? thread->soundFace() : nullptr;
}

} // namespace

bool NetStream::audioDataCallback(CSoundChannel& channel)
{
    auto* const stream = static_cast<NetStream*>(channel.m_netStream);
    if (!stream)
        return false;
    PlaybackBuffer& buffer = stream->m_playback;
    media::SSound& sound = buffer.m_channelSound;
    const PlaybackBuffer::MixerFill onMixer;

    // Silence of 50 ms at the channel's rate, counted as supplied audio.
    const auto supplySilence = [&](uint32_t& supplied) {
        const int32_t frames = int32_t(kSilenceSamples) >> rateShift(sound);
        channel.m_blockFramesLeft = frames;
        channel.m_blockIsSilence = true;
        supplied = uint32_t(frames) << rateShift(sound);
    };

    if (stream->isPaused()) {
        // A decoder with nothing left of its block starts afresh on the next one.
        if (channel.m_blockFramesLeft <= 0) {
            Gelmo::CriticalSectionGuard guard(buffer.lock());
            buffer.m_channelDecoder = nullptr;
        }
        channel.m_blockFramesLeft = 0;
        return false;
    }
    {
        // The file's messages are moved on the main thread: an empty audio queue asks the
        // service pass for them.
        Gelmo::CriticalSectionGuard consumers(stream->m_audioConsumerLock);
        if (stream->m_fileStream) {
            Gelmo::CriticalSectionGuard guard(buffer.lock());
            if (buffer.m_bufferTime != 0 && buffer.m_audioBaseTime != -1 && buffer.m_soundChannel &&
                buffer.tail(kAudio) == nullptr)
                stream->m_fileDeliveryWanted = true;
        }
    }
    QKMessage* const message = buffer.takeDue(kAudio);
    SoundTimeline* owner = nullptr;
    {
        Gelmo::CriticalSectionGuard consumers(stream->m_audioConsumerLock);
        if (const ThreadConsumerNode* first = stream->m_audioConsumers.head)
            owner = timelineSound(ThreadConsumerNode::target(first));
    }
    if (!owner && stream->m_player)
        owner = timelineSound(stream->m_player->rootPlayer());
    {
        Gelmo::CriticalSectionGuard guard(buffer.lock());
        channel.m_owningTimeline = owner;
    }
    if (!message) {
        Gelmo::CriticalSectionGuard guard(buffer.lock());
        if (buffer.m_audioRestart) {
            uint32_t supplied = 0;
            supplySilence(supplied);
            buffer.m_samplesQueued += supplied;
            const double ms = double(supplied) * kMsPerSample;
            buffer.m_queuedTime += ms;
            buffer.m_audioTime += ms;
            return true;
        }
        if (buffer.m_audioClockFallback && buffer.m_channelDecoder && !buffer.m_channelEndFed) {
            // The data ended: the decoder gives out the frame it held back for more input.
            // Those samples were counted with their block.
            buffer.m_channelEndFed = 1;
            buffer.m_channelDecoder->endOfStream();
            channel.m_blockFramesLeft = std::max(sound.m_sampleCount, 1);
            channel.m_blockIsSilence = false;
            return true;
        }
        if (stream->playsLocalFile() || (stream->m_soundSwfVersion <= 9 && !buffer.m_bufferManaged) ||
            stream->m_clientSeekState != 1)
            buffer.enterBuffering();
        channel.m_blockFramesLeft = 0;
        return false;
    }

    const uint32_t time = messageTime(*message);
    const uint32_t bytes = message->dataBytes();
    {
        Gelmo::CriticalSectionGuard stats(stream->m_statsLock);
        stream->m_rates[kAudioPlayback].addTimed(bytes, time);
    }
    // The message stays held until the next one comes, so the channel may decode its
    // bytes in place; the service pass lets go of it after that.
    buffer.holdMessage(message);

    Gelmo::CriticalSectionGuard guard(buffer.lock());
    uint32_t supplied = 0;
    if (bytes == 0) {
        // An empty message restarts the audio: the wall clock takes over until the next
        // payload sets the base again.
        buffer.m_audioRestart = 1;
        buffer.startWallClock(time);
        supplySilence(supplied);
    } else {
        const uint8_t header = message->payload()[0];
        if (buffer.m_audioRestart) {
            buffer.m_audioRestart = 0;
            buffer.m_audioBaseTime = int32_t(time);
            buffer.m_audioOffset = 0;
            const uint32_t played = uint32_t(std::max(channel.m_playedSamples, 0));
            const uint32_t common = std::min(buffer.m_samplesQueued, played);
            const bool queuedLarger = buffer.m_samplesQueued > played;
            buffer.m_samplesQueued -= common;
            channel.m_playedSamples = int32_t(played - common);
            if (buffer.m_samplesQueued == 0) {
                buffer.m_queuedTime -= buffer.m_audioTime;
                buffer.m_audioTime = 0;
            }
            if (channel.m_playedSamples == 0) {
                buffer.m_audioTime -= buffer.m_queuedTime;
                buffer.m_queuedTime = 0;
            }
            if (queuedLarger)
                channel.m_lastBufferSamples = 0;
        }
        if (int32_t(header) != buffer.m_audioFormat.flags) {
            const int32_t last = channel.m_lastBufferSamples;
            if (last > 0) {
                const uint32_t b = uint32_t(last);
                const uint32_t played = uint32_t(std::max(channel.m_playedSamples, 0));
                const uint32_t wholeAudioTime = uint32_t(std::max(std::floor(buffer.m_audioTime), 0.0));
                if (buffer.m_samplesQueued >= played) {
                    buffer.m_samplesQueued -= buffer.m_samplesQueued % b;
                    buffer.m_audioTime -= double(wholeAudioTime % b);
                } else {
                    channel.m_playedSamples -= int32_t(buffer.m_samplesQueued % b);
                    buffer.m_queuedTime -= double(wholeAudioTime % b);
                }
            }
            buffer.m_audioFormat.flags = header;
            buffer.m_audioFormat.soundFormat = header >> 4;
            buffer.m_audioFormat.rateIndex = uint8_t((header >> 2) & 3);
        }
        buffer.m_channelEndFed = 0;
        sound.m_format = decodedFormat(header);
        sound.setData(message->payload() + 1);
        sound.m_dataLength = int32_t(bytes - 1);
        sound.m_seekSamples = 0;
        sound.m_complete = true;
        const int32_t frames = blockFrames(sound);
        sound.m_sampleCount = frames;
        // A stream record: the decoder takes each block as the next part of one stream.
        sound.m_streamWord = std::max(frames, 1);
        media::CSoundDecomp* const decomp = buffer.m_decoderSet.get(sound.formatCode(), true);
        channel.borrowDecompressor(decomp);
        stream->m_audioCodec = header >> 4;
        if (buffer.m_audioBaseTime == -1)
            buffer.m_audioBaseTime = int32_t(time);
        if (decomp && frames > 0) {
            decomp->setSound(&sound, decomp != buffer.m_channelDecoder, false);
            buffer.m_channelDecoder = decomp;
            channel.m_blockFramesLeft = frames;
            channel.m_blockIsSilence = false;
            supplied = uint32_t(frames) << rateShift(sound);
        } else {
            // No decoder for the format (AAC among them), or nothing to decode.
            buffer.m_channelDecoder = nullptr;
            supplySilence(supplied);
        }
        buffer.m_audioFormat.sampleCount = uint32_t(frames);
        // The time the samples say this message starts at, against its own.
        const double sampleTime =
            double(buffer.m_audioBaseTime) + double(buffer.m_samplesQueued) * kMsPerSample - buffer.m_audioOffset;
        const double drift = sampleTime - double(time);
        if (std::fabs(drift) > 1)
            buffer.m_audioOffset = std::floor(buffer.m_audioOffset + drift);
    }
    buffer.m_samplesQueued += supplied;
    const double ms = double(supplied) * kMsPerSample;
    buffer.m_queuedTime += ms;
    buffer.m_audioTime += ms;
    return true;
}

void PlaybackBuffer::serviceSoundChannel(NetStream& stream)
{
    CoreSoundMix* const mix = soundMix(true);
    if (!mix)
        return;
    {
        Gelmo::CriticalSectionGuard sound(mix->soundLock());
        {
            Gelmo::CriticalSectionGuard guard(m_lock);
            // A channel at the end of the data goes once it has played all it was given.
            if (m_soundChannel && m_buffering && m_audioClockFallback && bufferLengthLocked() == 0 &&
                m_soundChannel->isDrained()) {
                mix->stopChannel(m_soundChannel);
                releaseChannel();
            }
        }
        drainPendingAudio(false, false);
    }
    CSoundChannel* made = nullptr;
    bool newerEngine = false;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        if (m_heads[kAudio])
            m_audioPending = 1;
        else if (!m_audioPending)
            return;
        if ((!m_buffering || m_audioClockFallback) && !m_soundChannel && m_player) {
            // A newer-engine stream's channel is one the script side's spectrum reads.
            newerEngine = stream.getScriptObject() != nullptr;
            const StreamFileSource* const file = stream.m_fileStream;
            if (file) {
                m_channelContext = file->securityContext();
            } else if (stream.m_connection) {
                m_channelContext =
                    m_player->securityContexts().findOrCreateContextForUrl(stream.m_connection->urlRecord());
                if (m_channelContext)
                    m_channelContext->setSampleAccessState(stream.m_audioSampleAccessGranted ? 1 : 4);
            } else {
                m_channelContext = nullptr;
            }
            made = new CSoundChannel(m_player, m_channelContext);
            m_audioRestart = 1;
            // The channel starts in the format of the audio it will play first, so that
            // its first pass is laid out for it.
            m_channelSound = media::SSound{};
            m_channelSound.m_format = uint32_t(m_audioFormat.flags);
            // An empty message in front (a restart after a seek in the buffer) plays as
            // silence; the audio behind it decides.
            const QKMessage* head = m_heads[kAudio];
            while (head && head->dataBytes() == 0)
                head = head->link1();
            if (head)
                m_channelSound.m_format = decodedFormat(head->payload()[0]);
            m_channelSound.m_complete = true;
            m_channelSound.m_streamWord = 1;
            m_channelSound.m_securityContext = m_channelContext;
            made->m_sound = &m_channelSound;
            made->m_netStream = &stream;
            made->m_streamFill = &NetStream::audioDataCallback;
            made->m_playedSamples = 0;
            made->m_lastBufferSamples = 0;
            if (const int32_t* values = stream.soundTransform())
                made->setTransform(media::SoundXform{values[0], values[1], values[2], values[3], values[4]});
            m_channelDecoder = nullptr;
            m_soundChannel = made;
            stream.m_soundSwfVersion = stream.movieSwfVersion();
        }
    }
    // The mixer's capture flag is set under its own lock, which goes before the buffer's.
    if (made && newerEngine)
        mix->enableCapture();
    if (made && !mix->addChannel(made, stream.m_soundSwfVersion)) {
        Gelmo::CriticalSectionGuard sound(mix->soundLock());
        Gelmo::CriticalSectionGuard guard(m_lock);
        if (m_soundChannel == made)
            releaseChannel();
        while (m_heads[kAudio])
            media::releaseQKMessage(dropHead(kAudio));
    }
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_audioPending = 0;
}

} // namespace vello
