// The playback clock of a net stream and the release timing of its queued messages:
// the clock on the sound channel's played samples or the wall clock, the due and
// overdue tests, the underrun rule, the removal of a queue head and the stream time.
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/PlaybackBuffer.h"

#include "net/rtmp/NetConnectionNatives.h"
#include "player/display/VideoDecompressor.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/sound/CoreSpeaker.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"

#include <algorithm>
#include <cmath>

namespace vello {

using media::QKMessage;

namespace {

constexpr int kAudio = 0;
constexpr int kVideo = 1;
constexpr double kMsPerSample = 1'000.0 / 44'100.0;

int frameType(const QKMessage& message)
{
    return message.dataBytes() > 0 ? message.payload()[0] >> 4 : -1;
}

// Halves to even, wrapped into 32 bits as a message time is.
int32_t roundClock(double clock)
{
    if (!std::isfinite(clock))
        return 0;
    return int32_t(uint32_t(int64_t(std::nearbyint(clock))));
}

} // namespace

int32_t NetStream::playbackClock(PlaybackBuffer& buffer)
{
    buffer.catchUpStep();
    CSoundChannel* const channel = buffer.m_soundChannel;
    if (buffer.m_wallStopped || !buffer.hasAudioClock())
        return int32_t(buffer.wallClock());
    const uint32_t now = netTimeMs();
    double clock = double(buffer.m_audioBaseTime) + double(channel->m_playedSamples) * kMsPerSample - buffer.m_audioOffset;
    if ((!isPaused() || !m_fileStream) && channel->m_bufferStartTime != 0)
        clock += double(int32_t(now - channel->m_bufferStartTime));
    if (buffer.m_audioClockFallback && channel->isDrained()) {
        bool audioQueued;
        {
            Gelmo::CriticalSectionGuard guard(buffer.lock());
            audioQueued = buffer.head(0) != nullptr;
        }
        // The audio has ended: the clock goes on from its last reading on the wall.
        if (!audioQueued)
            return roundClock(std::max(clock, buffer.m_lastClock + (double(now) - buffer.m_lastClockWall)));
    }
    buffer.m_lastClock = clock;
    buffer.m_lastClockWall = now;
    return roundClock(clock);
}

bool PlaybackBuffer::isVideoFrameDue(bool suppress)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (m_buffering || !m_owner)
        return false;
    const int32_t clock = m_owner->playbackClock(*this);
    const QKMessage* const head = m_heads[kVideo];
    return head && messageTime(*head) <= uint32_t(clock) && clock > 0 && !suppress;
}

bool PlaybackBuffer::isKeyFrameOverdue(const QKMessage* message, bool suppress)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (m_buffering || !m_owner)
        return false;
    if (!hasAudioClock() && (m_soundChannel || m_heads[kAudio]))
        return false;
    const uint32_t clock = uint32_t(m_owner->playbackClock(*this));
    if (suppress)
        return false;
    const bool givenKey = message && frameType(*message) == 1;
    for (const QKMessage* queued = m_heads[kVideo]; queued && clock > messageTime(*queued);
         queued = queued->link1()) {
        const int type = frameType(*queued);
        if (type == 5)
            return false;
        if (type == 1 && !(givenKey && messageTime(*queued) == messageTime(*message)))
            return true;
    }
    return false;
}

namespace {
thread_local int t_mixerFill = 0;
} // namespace

PlaybackBuffer::MixerFill::MixerFill()
{
    ++t_mixerFill;
}

PlaybackBuffer::MixerFill::~MixerFill()
{
    --t_mixerFill;
}

bool PlaybackBuffer::MixerFill::active()
{
    return t_mixerFill > 0;
}

void PlaybackBuffer::enterBuffering()
{
    if (m_buffering)
        return;
    if (m_owner) {
        NetStream& stream = *m_owner;
        stream.noteUnderrun();
        if (MixerFill::active())
            stream.m_underrunRaisePending = true;
        else
            stream.applyUnderrunBufferTime();
    }
    m_emptyTime = int32_t(netTimeMs());
    m_buffering = 1;
    m_bufferFull = 0;
}

bool PlaybackBuffer::isDecodeReady()
{
    if (bufferLengthLocked() == 0)
        return true;
    return m_eosCount == 0 && m_owner && m_owner->decoderAcceptsMessage(m_nalCount);
}

QKMessage* PlaybackBuffer::popHead(int index)
{
    QKMessage* const head = dropHead(index);
    if (!head)
        return nullptr;
    m_lastPopTime = messageTime(*head);
    if (isDecodeReady())
        enterBuffering();
    return head;
}

bool NetStream::inBufferSeekActive() const
{
    return !m_fileStream && m_playback.m_bufferTime != 0 && m_inBufferSeek && m_connection &&
           (m_connection->flags() & NetConnection::kFlagInBufferSeek) != 0;
}

void NetStream::updateTimeFromMessage(const QKMessage& message)
{
    Gelmo::CriticalSectionGuard guard(m_timeLock);
    if (inBufferSeekActive() && isPaused() && m_playback.m_userPaused) {
        bool avcHead;
        {
            Gelmo::CriticalSectionGuard buffer(m_playback.lock());
            const QKMessage* const head = m_playback.head(1);
            avcHead = head && isAvcVideo(*head);
        }
        // Stepping through a paused buffer: only a seek marker moves the time.
        if (avcHead && message.type() != 23)
            return;
    }
    const double candidate = double(messageTime(message)) / 1'000;
    if (!m_timeReset && m_playback.m_bufferTime != 0 && m_playback.m_bufferManaged) {
        m_time = std::isfinite(m_time) ? std::max(candidate, m_time) : candidate;
        return;
    }
    if (m_player && m_player->globals()) {
        PlatformSoundMix* const mix = m_player->globals()->soundMix;
        if (mix && mix->isQueueOpen())
            mix->service();
    }
    bool unbuffered;
    {
        Gelmo::CriticalSectionGuard queue(m_unbufferedQueue.lock());
        unbuffered = m_unbufferedQueue.active();
    }
    if (unbuffered) {
        if (CoreSpeaker* const speaker = currentSoundPlayer()) {
            const double position = double(speaker->playbackTime()) / 1'000;
            m_time = speaker->isPlaying() ? position : std::max(position, candidate);
        }
        return;
    }
    m_time = candidate;
    if (!m_playback.m_pauseSent)
        m_timeReset = 0;
}

void NetStream::updateTime(int64_t timeMs, bool force)
{
    if (timeMs == -1)
        return;
    Gelmo::CriticalSectionGuard guard(m_timeLock);
    if (!force && inBufferSeekActive() && isPaused() && m_playback.m_userPaused) {
        Gelmo::CriticalSectionGuard buffer(m_playback.lock());
        const QKMessage* const head = m_playback.head(1);
        if (head && isAvcVideo(*head))
            return;
    }
    const double candidate = double(timeMs) / 1'000;
    if (!m_timeReset && m_playback.m_bufferTime != 0 && m_playback.m_bufferManaged) {
        m_time = std::isfinite(m_time) ? std::max(candidate, m_time) : candidate;
        return;
    }
    if (m_player && m_player->globals()) {
        PlatformSoundMix* const mix = m_player->globals()->soundMix;
        if (mix && mix->isQueueOpen())
            mix->service();
    }
    m_time = candidate;
    if (!m_playback.m_pauseSent)
        m_timeReset = 0;
}

} // namespace vello
