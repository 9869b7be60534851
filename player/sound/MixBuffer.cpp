// The mixing pass: one output buffer of 2,048 frames from every live channel. It runs
// under the sound lock, on the output's thread or on the main thread while the output
// is primed, and reads nothing the main thread owns but the atomics of the channels and
// the players, what `serviceChannels` handed over under the lock, and the records a
// channel was given before it joined (its sound, and its character's owning movie).
#include "player/core/SCharacter.h"
#include "player/sound/SoundChannel.h"
#include "player/sound/SoundHost.h"
#include "player/sound/SoundMix.h"

#include "media/audio/ScriptDecomp.h"

#include "platform/Assert.h"

#include <algorithm>
#include <cstring>

namespace vello {

using media::SSound;

struct CoreSoundMix::PassState {
    int32_t index = 0;
    int32_t bufferCount = 0;
    bool idle = true;
    const int16_t* buffers[kPoolBuffers] = {};
};

namespace {

// Frames of the sound's own format in a channel buffer that may be missing (a channel
// past the pool advances without producing samples).
struct ChannelBuffer {
    uint8_t* data;
    uint32_t format;
    int32_t bytesPerFrame;

    uint8_t* at(int32_t frame) const { return data ? data + size_t(frame) * size_t(bytesPerFrame) : nullptr; }
    void silence(int32_t from, int32_t frames) const
    {
        if (data && frames > 0)
            media::fillSoundSilence(at(from), frames, format);
    }
};

// Under a shifter a stream decodes at most this many frames at a time, so that a shift's
// result always fits in the overflow: it holds at most one window more than its input.
int32_t shiftedChunkFrames(int32_t bytesPerFrame)
{
    return CSoundChannel::kShiftOverflowBytes / bytesPerFrame - media::TimeStretcher::kMaxWindow;
}

void wake(SoundHost* player)
{
    player->signalWakeUp();
}

} // namespace

void CoreSoundMix::endChannel(CSoundChannel& channel)
{
    channel.m_stop.store(1, std::memory_order_relaxed);
    wake(channel.m_player);
}

void CoreSoundMix::mixStream(CSoundChannel& channel, uint8_t* data, int32_t wanted, int32_t index)
{
    SSound& sound = *channel.m_sound;
    const int32_t s = media::soundRateShift(sound.m_format);
    const ChannelBuffer buffer{data, sound.m_format, media::soundBytesPerFrame(sound.m_format)};
    const int32_t frames = wanted;
    // Blocks that may still be fetched without a frame decoded.
    int64_t budget = sound.m_streamWord != 0 ? int64_t(sound.m_seekSamples) / sound.m_streamWord + 8
                                             : int64_t(sound.m_seekSamples) + 1;
    channel.m_bufferSamples[index] = 0;
    int32_t done = 0;
    while (wanted > 0) {
        // A block in another format (the stream's format changed) waits for the next
        // pass, which is laid out for it; this one ends in silence.
        if (sound.m_format != buffer.format)
            break;
        const int32_t taken = takeShiftedFrames(channel, buffer.at(done), wanted);
        done += taken;
        wanted -= taken;
        if (wanted == 0)
            break;
        int32_t n = std::min(wanted, channel.m_blockFramesLeft);
        if (channel.m_shifter)
            n = std::min(n, shiftedChunkFrames(buffer.bytesPerFrame));
        if (n > 0) {
            int32_t got;
            int32_t delivered;
            media::CSoundDecomp* const decomp = channel.decompressor();
            if (!channel.m_silentBlock && decomp) {
                got = decomp->decompress(buffer.at(done), n);
                delivered = shiftFrames(channel, buffer.at(done), got, wanted);
                if (got == 0) {
                    if (channel.m_ended)
                        break;
                    if (budget <= 0) {
                        const int32_t quiet = std::min(wanted, channel.m_blockFramesLeft);
                        buffer.silence(done, quiet);
                        done += quiet;
                        wanted -= quiet;
                        break;
                    }
                }
                if (sound.m_streamWord == 0 && got > 0 && got < n && !channel.m_ended)
                    decomp->restart(&sound);
            } else {
                buffer.silence(done, n);
                got = delivered = n;
            }
            if (!channel.m_ended)
                channel.m_bufferSamples[index] += got << s;
            done += delivered;
            wanted -= delivered;
            channel.m_blockFramesLeft -= got;
            if (got > 0) {
                budget = 32;
                continue;
            }
        }
        const bool loaded = channel.m_streamFill(channel);
        channel.m_ended = !loaded;
        if (loaded) {
            channel.m_drained = false;
            --budget;
        }
        if (channel.m_blockFramesLeft < 1) {
            if (!channel.m_firstBlock) {
                channel.m_blockFramesLeft = sound.m_sampleCount;
                // A block of no samples, or of fewer than none (an MP3 block whose seek
                // count passes its sample count), gives no frames to wait for.
                if (channel.m_blockFramesLeft <= 0)
                    break;
            } else {
                channel.m_firstBlock = false;
                if (channel.m_firstBlockAdjustment < 0) {
                    channel.m_blockFramesLeft = -channel.m_firstBlockAdjustment;
                    channel.m_firstBlockAdjustment = 0;
                }
            }
            // A missing block plays as one block of silence, keeping the stream's timing.
            channel.m_silentBlock = true;
        } else {
            // So does a block that stands for a frame without one.
            channel.m_silentBlock = loaded && channel.m_blockIsSilence;
        }
        if (channel.m_soundObject && channel.m_blockFramesLeft != 0 && !channel.m_silentBlock)
            channel.m_soundObjectGrowth.fetch_add(sound.m_sampleCount << s, std::memory_order_relaxed);
    }
    buffer.silence(done, frames - done);

    if (channel.m_player->sound().m_soundMuted.load(std::memory_order_relaxed))
        buffer.silence(0, frames);
    if (channel.m_fadeIn) {
        channel.m_fadeIn = false;
        media::SoundEnvelope fade;
        fade.count = 2;
        fade.points[0] = {0, 0, 0};
        fade.points[1] = {std::min(m_samplesPerPass, 11'025), 32'768, 32'768};
        if (data)
            media::applyEnvelope(buffer.format, data, m_samplesPerPass, 0, fade);
    }
    // The blocks are fed ahead of the pass: a stopped stream ends when it has played the
    // ones it was given.
    if (channel.m_streamStopSeen.load(std::memory_order_relaxed) && channel.m_ended) {
        channel.m_completed.store(1, std::memory_order_relaxed);
        endChannel(channel);
    }
}

int32_t CoreSoundMix::takeShiftedFrames(CSoundChannel& channel, uint8_t* frames, int32_t wanted)
{
    CSoundChannel::ShiftOverflow* overflow = channel.m_shiftOverflow.get();
    if (!overflow || overflow->frames == 0)
        return 0;
    const int32_t bytesPerFrame = media::soundBytesPerFrame(channel.m_sound->m_format);
    const int32_t taken = std::min(wanted, overflow->frames);
    if (frames)
        std::memcpy(frames, overflow->bytes + overflow->read, size_t(taken) * size_t(bytesPerFrame));
    overflow->read += taken * bytesPerFrame;
    overflow->frames -= taken;
    return taken;
}

int32_t CoreSoundMix::shiftFrames(CSoundChannel& channel, uint8_t* frames, int32_t got, int32_t wanted)
{
    const uint32_t format = channel.m_sound->m_format;
    media::SoundShifter* shifter = channel.m_shifter.get();
    // The shifter works on 16-bit samples.
    if (!shifter || !frames || got <= 0 || !(format & 2))
        return got;
    const NetStreamAudioStandIn* stream = channel.m_netStream;
    const int32_t speed = stream && stream->speedControl() ? stream->audioSpeedHint() : 0;
    const int32_t bytesPerFrame = media::soundBytesPerFrame(format);
    auto* samples = reinterpret_cast<int16_t*>(frames);
    const int32_t shifted = shifter->shift(samples, got, speed, wanted * bytesPerFrame, format);
    if (shifted <= wanted)
        return shifted;
    // Too many for the request: shifted in the overflow, what fits goes on now.
    CSoundChannel::ShiftOverflow& overflow = *channel.m_shiftOverflow;
    std::memcpy(overflow.bytes, frames, size_t(got) * size_t(bytesPerFrame));
    const int32_t held = shifter->shift(reinterpret_cast<int16_t*>(overflow.bytes), got, speed,
                                        CSoundChannel::kShiftOverflowBytes, format);
    // The chunks the pass decodes under a shifter always fit.
    TARMO_ASSERT(held * bytesPerFrame <= CSoundChannel::kShiftOverflowBytes);
    const int32_t now = std::min(held, wanted);
    std::memcpy(frames, overflow.bytes, size_t(now) * size_t(bytesPerFrame));
    overflow.read = now * bytesPerFrame;
    overflow.frames = held - now;
    return now;
}

void CoreSoundMix::mixEvent(CSoundChannel& channel, uint8_t* data, int32_t wanted)
{
    SSound& sound = *channel.m_sound;
    const int32_t s = media::soundRateShift(sound.m_format);
    const ChannelBuffer buffer{data, sound.m_format, media::soundBytesPerFrame(sound.m_format)};
    const int32_t frames = wanted;
    int32_t done = 0;
    while (wanted > 0) {
        const int32_t n = std::min(wanted, channel.m_endPosition - channel.m_currentPosition);
        if (n < 0)
            break;
        if (n == 0) {
            if (--channel.m_loops < 1) {
                if (channel.m_soundCharacter && channel.m_soundCharacter->movie)
                    channel.m_completed.store(1, std::memory_order_relaxed);
                buffer.silence(done, wanted);
                done += wanted;
                wanted = 0;
                endChannel(channel);
                break;
            }
            channel.m_currentPosition = channel.m_inPoint >> s;
            channel.m_decomp->setSound(&sound, true, false);
            channel.m_decomp->decompress(nullptr, channel.m_currentPosition);
            continue;
        }
        const int32_t got = channel.m_decomp->decompress(buffer.at(done), n);
        // A decompressor that delivers less than asked leaves silence in its place.
        buffer.silence(done + std::max(got, 0), n - std::max(got, 0));
        done += n;
        wanted -= n;
        channel.m_currentPosition += n;
        if (channel.m_soundObject)
            channel.m_soundObjectPosition.store(channel.m_currentPosition << s, std::memory_order_relaxed);
    }
    buffer.silence(done, frames - done);
    if (channel.m_player->sound().m_soundMuted.load(std::memory_order_relaxed))
        buffer.silence(0, frames);
}

void CoreSoundMix::mixScriptEvent(CSoundChannel& channel, uint8_t* data, int32_t wanted, int32_t index)
{
    SSound& sound = *channel.m_sound;
    const int32_t s = media::soundRateShift(sound.m_format);
    const ChannelBuffer buffer{data, sound.m_format, media::soundBytesPerFrame(sound.m_format)};
    const int32_t frames = wanted;
    int32_t done = 0;
    channel.m_bufferSamples[index] = 0;
    // The end of the data (or a short delivery): buffering, another loop, or the end.
    // False ends the pass's loop.
    const auto reachedEnd = [&]() -> bool {
        if (!sound.m_complete) {
            sound.m_buffering = true;
            return false;
        }
        if (--channel.m_loops < 1) {
            // A script sound ends only once its script stopped supplying it.
            const media::CScriptDecomp* script = media::CScriptDecomp::of(channel.m_decomp.get());
            if (sound.formatCode() != media::kSoundScript || !script || script->scriptStopped()) {
                channel.m_completed.store(1, std::memory_order_relaxed);
                endChannel(channel);
            }
            return false;
        }
        if (channel.m_swfVersion >= 10) {
            channel.m_playedSamples = 0;
            channel.m_bufferSamples[0] = channel.m_bufferSamples[1] = 0;
            channel.m_lastBufferSamples = 0;
        }
        channel.m_currentPosition = channel.m_inPoint >> s;
        channel.m_decomp->setSound(&sound, true, false);
        channel.m_decomp->decompress(nullptr, channel.m_currentPosition);
        return true;
    };
    while (wanted > 0) {
        const int32_t n = std::min(wanted, channel.m_endPosition - channel.m_currentPosition);
        if (n < 0)
            break;
        if (n == 0) {
            if (reachedEnd())
                continue;
            break;
        }
        if (sound.m_buffering && !sound.m_complete)
            break;
        const int32_t got = std::max(channel.m_decomp->decompress(buffer.at(done), n), 0);
        if (got == 0 && channel.m_decomp->getStatus() == 3)
            break;
        channel.m_bufferSamples[index] += got << s;
        done += got;
        if (got < n) {
            channel.m_currentPosition += got;
            wanted -= got;
            if (reachedEnd())
                continue;
            break;
        }
        wanted -= n;
        channel.m_currentPosition += n;
    }
    buffer.silence(done, frames - done);
}

void CoreSoundMix::finishChannelBuffer(CSoundChannel& channel, uint8_t* data, int32_t frames, uint32_t format)
{
    const int32_t bytesPerFrame = media::soundBytesPerFrame(format);
    uint8_t last[4] = {};
    if (frames > 0)
        std::memcpy(last, data + size_t(frames - 1) * size_t(bytesPerFrame), size_t(bytesPerFrame));
    if (!channel.m_havePreviousFrame) {
        // The first frame of a channel is interpolated against itself, not silence.
        std::memcpy(channel.m_previousFrame, data, size_t(bytesPerFrame));
        channel.m_havePreviousFrame = true;
    }
    if ((format & 15) != (m_outputFormat & 15) && m_samplesPerPass != 0)
        media::convertToOutputFormat(data, frames, format, channel.m_previousFrame);
    std::memcpy(channel.m_previousFrame, last, sizeof last);

    auto* samples = reinterpret_cast<int16_t*>(data);
    if (channel.m_envelope.count > 0) {
        media::applyEnvelope(m_outputFormat, data, m_samplesPerPass, channel.m_envelopePosition, channel.m_envelope);
        channel.m_envelopePosition += m_samplesPerPass;
    }
    // Every channel has a player, so every buffer is transformed: by the channel's own
    // transform inside the player's, by what its timeline gathered, or by the player's.
    media::SoundXform xform;
    if (channel.m_ownXform)
        media::concatSoundXform(xform, channel.m_player->sound().m_globalSoundXform, *channel.m_ownXform);
    else if (channel.m_owningTimeline)
        xform = channel.m_timelineXform;
    else
        xform = channel.m_player->sound().m_globalSoundXform;
    media::applySoundXform(samples, m_samplesPerPass, m_outputFormat, xform);
    if (channel.m_peakTracking.load(std::memory_order_relaxed)) {
        int32_t left = 0;
        int32_t right = 0;
        media::measurePeaks(samples, m_samplesPerPass, left, right);
        channel.m_leftPeak.store(left, std::memory_order_relaxed);
        channel.m_rightPeak.store(right, std::memory_order_relaxed);
    }
}

void CoreSoundMix::mixChannel(CSoundChannel& channel, PassState& pass)
{
    if (channel.m_deferredStart) {
        pass.idle = false;
        return;
    }
    if (channel.isStopped() || channel.m_player->sound().m_soundsPaused.load(std::memory_order_relaxed) || !channel.m_sound)
        return;
    if (!channel.m_streamFill || !channel.m_drained)
        pass.idle = false;
    if (m_capture) {
        const void* owner = channel.m_sound->m_securityContext;
        m_bufferOwners[pass.bufferCount] = owner ? owner : channel.m_securityContext;
    }
    uint8_t* buffer = pass.bufferCount < kPoolBuffers ? nextChannelBuffer() : nullptr;
    if (buffer)
        pass.buffers[pass.bufferCount++] = reinterpret_cast<const int16_t*>(buffer);
    // The pass is laid out in the format the channel starts it in, even when its stream
    // changes format during it.
    const uint32_t format = channel.m_sound->m_format;
    const int32_t wanted = m_samplesPerPass >> media::soundRateShift(format);
    if (channel.m_streamFill)
        mixStream(channel, buffer, wanted, pass.index);
    else if (channel.m_scriptChannel)
        mixScriptEvent(channel, buffer, wanted, pass.index);
    else
        mixEvent(channel, buffer, wanted);
    if (buffer)
        finishChannelBuffer(channel, buffer, wanted, format);
}

void CoreSoundMix::mixBuffer(int32_t index)
{
    Gelmo::CriticalSectionGuard guard(m_soundLock);
    std::fill(std::begin(m_bufferOwners), std::end(m_bufferOwners), nullptr);
    PassState pass;
    pass.index = index;
    for (CSoundChannel* c = m_channels; c; c = c->m_next)
        mixChannel(*c, pass);
    m_idlePasses = pass.idle ? m_idlePasses + 1 : 0;

    auto* out = reinterpret_cast<int16_t*>(m_outputBuffers[index]);
    const int32_t samples = m_framesPerBuffer * 2;
    media::sumChannelBuffers(out, pass.buffers, pass.bufferCount, samples, m_accumulator);
    if (m_capture) {
        if (pass.bufferCount == 0) {
            std::memset(m_leftSnapshot, 0, sizeof m_leftSnapshot);
            std::memset(m_rightSnapshot, 0, sizeof m_rightSnapshot);
        } else {
            media::captureSnapshot(out, m_framesPerBuffer, m_leftSnapshot, m_rightSnapshot);
        }
    }
    resetChannelBuffers();
}

} // namespace vello
