// The playback buffer's events and the client-side seek: the marks other threads set,
// the event step that reports them, the command frames of a server's seek, and the
// switches and small accessors of the buffer.
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/PlaybackBuffer.h"
#include "media/stream/netstream/SeekFrames.h"

#include "net/rtmp/NetConnectionNatives.h"
#include "player/display/VideoDecompressor.h"

#include <string>

namespace vello {

using media::QKMessage;

namespace {

constexpr int kVideo = 1;
constexpr int kMarkers = 3;

bool isStartCommand(const QKMessage& message)
{
    const int32_t code = commandFrameCode(message);
    return code == 0 || code == 2;
}

bool isCommandFrameMessage(const QKMessage& message)
{
    return message.dataBytes() > 0 && (message.payload()[0] >> 4) == 5;
}

} // namespace

void PlaybackBuffer::markDataEnded()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (!m_audioClockFallback)
        m_flushPending = 1;
    m_audioClockFallback = 1;
}

void PlaybackBuffer::noteInBufferSeek(int32_t position)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_seekNotifyPending = 1;
    m_playEventPending = 1;
    m_seekNotifyPosition = position;
}

void PlaybackBuffer::noteStep()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_stepNotifyPending = 1;
    m_playEventPending = 1;
}

void PlaybackBuffer::deliverEvents(NetStream& stream)
{
    const uint32_t now = stream.netTimeMs();
    if (now - 100 < m_lastEventTime)
        return;
    bool pause, unpause, seek, step;
    bool start = false, stop = false, flush = false;
    int32_t seekPosition;
    // The buffer's transitions in the order they happened.
    const char* transitions[2] = {nullptr, nullptr};
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        m_lastEventTime = now;
        pause = m_pauseNotifyPending;
        unpause = m_unpauseNotifyPending;
        seek = m_seekNotifyPending;
        step = m_stepNotifyPending;
        m_pauseNotifyPending = m_unpauseNotifyPending = m_seekNotifyPending = m_stepNotifyPending = 0;
        seekPosition = m_seekNotifyPosition;
        if (m_playEventPending) {
            m_playEventPending = 0;
            start = true;
            stop = flush = m_serverStopped != 0;
        }
        if (m_flushPending) {
            m_flushPending = 0;
            flush = true;
        }
        const bool emptyFirst = uint32_t(m_emptyTime) < uint32_t(m_fullTime);
        int32_t* const first = emptyFirst ? &m_emptyTime : &m_fullTime;
        int32_t* const second = emptyFirst ? &m_fullTime : &m_emptyTime;
        int taken = 0;
        for (int32_t* time : {first, second}) {
            if (*time == -1)
                continue;
            *time = -1;
            transitions[taken++] = time == &m_emptyTime ? "NetStream.Buffer.Empty" : "NetStream.Buffer.Full";
        }
    }
    if (pause)
        stream.dispatchStatus("NetStream.Pause.Notify", "status");
    if (unpause)
        stream.dispatchStatus("NetStream.Unpause.Notify", "status");
    if (seek) {
        const std::string description = "Seeking " + std::to_string(seekPosition) + ";client-inBufferSeek";
        stream.dispatchStatus("NetStream.Seek.Notify", "status", description.c_str());
    }
    if (step)
        stream.dispatchStatus("NetStream.Step.Notify", "status");
    if (start)
        stream.dispatchStatus("NetStream.Play.Start", "status");
    if (stop)
        stream.dispatchStatus("NetStream.Play.Stop", "status");
    for (const char* code : transitions) {
        if (code)
            stream.dispatchStatus(code, "status");
    }
    if (flush)
        stream.dispatchStatus("NetStream.Buffer.Flush", "status");
}

void PlaybackBuffer::processSeekCommands()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_stepTarget = -1;
    m_markerHold = 1;
    NetStream* const stream = m_owner;
    if (!stream)
        return;
    if (stream->m_clientSeekState == 0 && !(m_heads[kVideo] && isStartCommand(*m_heads[kVideo])))
        return;
    while (m_heads[kVideo] && stream->processCommandFrame(m_heads[kVideo], false)) {
        media::releaseQKMessage(dropHead(kVideo));
        if (stream->m_clientSeekState == 0)
            return;
    }
    // A replayed run's messages get their own times and composition times back as
    // they leave.
    QKMessage* message = m_heads[kVideo];
    while (message && message->link1()) {
        seekframes::applyOverrides(*message);
        QKMessage* const next = message->link1();
        if (!isCommandFrameMessage(*next)) {
            message = next;
            continue;
        }
        stream->processCommandFrame(next, false);
        message->setLink1(next->link1());
        if (m_tails[kVideo] == next)
            m_tails[kVideo] = message;
        // An AVC command frame of code 2 reads as an end of sequence to the counts.
        if (isAvcEndOfSequence(*next))
            --m_eosCount;
        else if (isAvcCodedUnit(*next))
            --m_nalCount;
        media::releaseQKMessage(next);
        if (stream->m_clientSeekState == 0)
            return;
    }
    stream->setClientSeekState(0);
}

void PlaybackBuffer::clearMarkerQueue(bool tellDecoder)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    while (QKMessage* const head = dropHead(kMarkers))
        media::releaseQKMessage(head);
    if (tellDecoder && m_owner && m_owner->m_videoDecoder)
        m_owner->m_videoDecoder->notifyPlatformDecoderAlt(0, 0);
}

void PlaybackBuffer::clearHeldMarkers()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    while (QKMessage* const held = m_heldMarkers) {
        m_heldMarkers = held->link1();
        media::releaseQKMessage(held);
    }
}

void PlaybackBuffer::holdMessage(QKMessage* message)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (QKMessage* const last = m_pendingAudioLast) {
        last->setLink1(nullptr);
        if (m_pendingAudioTail)
            m_pendingAudioTail->setLink1(last);
        else
            m_pendingAudioHead = last;
        m_pendingAudioTail = last;
    }
    if (message)
        message->setLink1(nullptr);
    m_pendingAudioLast = message;
}

uint32_t PlaybackBuffer::liveDelayLimit() const
{
    return m_owner ? m_owner->liveDelayLimit() : 0;
}

bool NetStream::processCommandFrame(const QKMessage* message, bool ignoreEnd)
{
    if (!message || message->dataBytes() == 0 || (message->payload()[0] >> 4) != 5)
        return false;
    bool unbuffered;
    {
        Gelmo::CriticalSectionGuard guard(m_unbufferedQueue.lock());
        unbuffered = m_unbufferedQueue.active();
    }
    if (message->dataBytes() == 1 || unbuffered || m_playback.m_bufferTime == 0)
        return true;
    const int32_t code = message->payload()[1];
    if (code == 0 || code == 2) {
        setClientSeekState(1);
    } else if ((code == 1 || code == 3) && !ignoreEnd) {
        setClientSeekState(0);
        m_playback.m_freshStart = 0;
    }
    return true;
}

void NetStream::setClientSeekState(int32_t state)
{
    if (state == m_clientSeekState)
        return;
    m_clientSeekState = state;
    if (m_videoDecoder && m_videoDecoder->usesPlatformDecoder())
        m_videoDecoder->notifyPlatformDecoder(17, state == 1 && !m_playback.hasStepTarget() ? 1 : 0);
}

bool NetStream::canSeekInBuffer() const
{
    return !m_fileStream && m_playback.m_bufferTime != 0 && m_connection &&
           (m_connection->flags() & NetConnection::kFlagInBufferSeek) != 0;
}

void NetStream::setBufferTimeMax(uint32_t time)
{
    if (m_playback.m_bufferTime == 0)
        return;
    if (isAppendedBytesMode() || (!m_playback.m_bufferManaged && !m_fileStream))
        m_liveDelayLimit = time;
}

double NetStream::noteUnderrun()
{
    m_underrunBufferTime = m_underrunCount == 0 ? 5'000 : 10'000;
    ++m_underrunCount;
    return m_underrunBufferTime;
}

void NetStream::applyUnderrunBufferTime()
{
    const uint32_t time = std::max(m_underrunBufferTime, m_bufferTime);
    if (time != m_bufferTime)
        setBufferTime(time);
}

} // namespace vello
