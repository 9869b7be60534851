// Messages into and out of the playback buffer: the entry rules of network, file and
// appended messages, the hand-out of a queue head, and the due test of each queue.
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/PlaybackBuffer.h"

#include "player/sound/SoundChannel.h"

#include <cstring>

namespace vello {

using media::QKMessage;

namespace {

constexpr int kAudio = 0;
constexpr int kVideo = 1;
constexpr int kData = 2;
constexpr int kMarkers = 3;

int frameType(const QKMessage& message)
{
    return message.dataBytes() > 0 ? message.payload()[0] >> 4 : -1;
}

bool isVideoType(uint8_t type)
{
    return type == 9 || type == 41;
}

bool isAudioType(uint8_t type)
{
    return type == 8 || type == 40;
}

bool isCommandFrame(const QKMessage& message)
{
    return isVideoType(message.type()) && frameType(message) == 5;
}

// A command frame stamped 1 ms stands outside the timeline.
bool isTimelessCommand(const QKMessage& message)
{
    return isCommandFrame(message) && messageTime(message) == 1;
}

bool samePayload(const QKMessage& a, const QKMessage& b)
{
    return a.dataBytes() == b.dataBytes() &&
           (a.dataBytes() == 0 || std::memcmp(a.payload(), b.payload(), a.dataBytes()) == 0);
}

} // namespace

bool isPlayableSoundFormat(int32_t format)
{
    // PCM, ADPCM, MP3, Nellymoser, AAC (queued and timed, played as silence), Speex and
    // 8 kHz MP3; not the device-specific format.
    switch (format) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 10: case 11: case 14: return true;
    default: return false;
    }
}

void PlaybackBuffer::enqueue(QKMessage* message, bool local)
{
    if (!message)
        return;
    Gelmo::CriticalSectionGuard guard(m_lock);
    message->setLink1(nullptr);
    message->setLink2(nullptr);
    NetStream* const stream = m_owner;
    const uint8_t type = message->type();
    const uint32_t time = messageTime(*message);
    if (!local) {
        bool accepted;
        if (m_pauseSent)
            accepted = m_bufferTime != 0 && stream && !stream->playsLocalFile() && int32_t(time) == m_lastMessageTime;
        else
            accepted = m_bufferTime != 0;
        if (!accepted) {
            media::releaseQKMessage(message);
            return;
        }
    }
    const int index = message->mediaKind();
    if (stream && stream->inBufferSeekActive() && m_tails[index]) {
        const QKMessage& tail = *m_tails[index];
        if (time < messageTime(tail) || (time == messageTime(tail) && samePayload(*message, tail))) {
            media::releaseQKMessage(message);
            return;
        }
    }
    if (!local && stream && !stream->playsLocalFile()) {
        if (isVideoType(type)) {
            if (!isTimelessCommand(*message)) {
                m_lastMessageTime = int32_t(time);
                m_lastVideoTime = int32_t(time);
            }
        } else if (m_lastVideoTime == -1) {
            m_lastMessageTime = int32_t(time);
        }
    }
    if (type == 23 && !handleMarker(message))
        return;
    if (isVideoType(type) && message->dataBytes() > 0 && m_waitKeyFrame) {
        const int frame = frameType(*message);
        if (frame == 1) {
            m_waitKeyFrame = 0;
        } else if (frame != 5) {
            media::releaseQKMessage(message);
            return;
        }
    }
    if (isAudioType(type) && message->dataBytes() > 0) {
        if (!isPlayableSoundFormat(message->payload()[0] >> 4)) {
            media::releaseQKMessage(message);
            return;
        }
        std::unique_ptr<QKMessage> converted = m_audioConverter.transcode(std::unique_ptr<QKMessage>(message), nullptr);
        message = converted.release();
        if (!message)
            return;
    }
    if (type != 23)
        m_audioClockFallback = 0;
    enqueue(message);
    checkFull(message);
    if (isAudioType(type))
        m_audioArrived = 1;
}

QKMessage* PlaybackBuffer::takeHead(int index)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    NetStream* const stream = m_owner;
    const int32_t seekState = stream ? stream->m_clientSeekState.load() : 0;
    if (m_heads[kVideo] && seekState != 1 && stream) {
        stream->processCommandFrame(m_heads[kVideo]);
        if (m_heads[kVideo] && m_heads[kVideo]->link1())
            stream->processCommandFrame(m_heads[kVideo]->link1());
    }
    QKMessage* const head = m_heads[index];
    if (!head)
        return nullptr;
    if (stream && stream->isPaused() && m_userPaused && !stream->playsLocalFile() && index != kMarkers &&
        seekState != 1) {
        const bool seeking = stream->inBufferSeekActive();
        if (!seeking || !hasCommandFrame4Ahead()) {
            if (!isTimelessCommand(*head) && !seeking)
                m_lastTakenTime = int32_t(messageTime(*head));
            return nullptr;
        }
    }
    return popHead(index);
}

QKMessage* PlaybackBuffer::takeDue(int index)
{
    if (index < 0 || index > kMarkers)
        return nullptr;
    Gelmo::CriticalSectionGuard guard(m_lock);
    NetStream* const stream = m_owner;
    if (!stream)
        return nullptr;
    if (index == kMarkers) {
        QKMessage* const head = m_heads[kMarkers];
        if (!head)
            return nullptr;
        if (m_wallStopped)
            startWallClock(messageTime(*head));
        if (int32_t(messageTime(*head)) <= stream->playbackClock(*this))
            return takeHead(kMarkers);
        return nullptr;
    }
    if (m_bufferTime == 0)
        return nullptr;
    QKMessage* taken = nullptr;
    bool handedOut = false;
    if (m_buffering && m_waitDisplay && !m_audioClockFallback) {
        if (index == kVideo) {
            taken = takeHead(kVideo);
            if (taken && !isCommandFrame(*taken))
                m_waitDisplay = 0;
            handedOut = true;
        } else if (const QKMessage* head = m_heads[index] ? m_heads[index] : m_heads[kAudio]) {
            m_lastTakenTime = int32_t(messageTime(*head));
        }
    } else {
        m_waitDisplay = 0;
    }
    // While buffering only a data message goes, and only before any video and with at
    // most one audio message queued.
    const bool dataException = index == kData && !m_heads[kVideo] && (!m_heads[kAudio] || !m_heads[kAudio]->link1());
    if (!handedOut && m_buffering && !m_audioClockFallback && !dataException)
        return nullptr;
    if (!handedOut) {
        QKMessage* const head = m_heads[index];
        if (!head)
            return nullptr;
        const int32_t headTime = int32_t(messageTime(*head));
        if (index == kAudio) {
            bool due = false;
            bool decided = false;
            if (m_audioRestart && m_audioBaseTime != -1) {
                const int32_t clock = stream->playbackClock(*this);
                if (!(clock == 0 && !stream->playsLocalFile() && !m_bufferManaged)) {
                    const uint32_t played = m_soundChannel ? uint32_t(m_soundChannel->m_playedSamples) : 0;
                    const int32_t ahead = int32_t((m_samplesQueued - played) / 441 * 10);
                    due = headTime <= clock + ahead;
                    decided = true;
                }
            }
            if (!decided) {
                if (stream->m_clientSeekState == 1) {
                    due = false;
                } else if (m_audioBaseTime != -1) {
                    due = true;
                } else if (m_soundChannel &&
                           (stream->playsLocalFile() || stream->playsGroupStream() || m_wallStopped)) {
                    due = true;
                } else {
                    due = headTime <= stream->playbackClock(*this);
                }
            }
            if (due)
                taken = takeHead(kAudio);
        } else if (index == kVideo) {
            if (m_wallStopped) {
                if (!isTimelessCommand(*head))
                    startWallClock(messageTime(*head));
                else if (head->link1())
                    startWallClock(messageTime(*head->link1()));
            }
            // Due disposable frames in front of another frame are skipped.
            while (m_heads[kVideo] &&
                   int32_t(messageTime(*m_heads[kVideo])) <= stream->playbackClock(*this)) {
                QKMessage* const next = takeHead(kVideo);
                if (!next)
                    break;
                if (taken)
                    media::releaseQKMessage(taken);
                taken = next;
                if (frameType(*taken) != 3)
                    break;
            }
        } else {
            if (m_wallStopped) {
                for (int other : {kVideo, kAudio, kMarkers}) {
                    if (m_heads[other] && messageTime(*m_heads[other]) < messageTime(*head))
                        return nullptr;
                }
                if (!(m_buffering && !m_audioClockFallback))
                    startWallClock(messageTime(*head));
            }
            if (headTime <= stream->playbackClock(*this))
                taken = takeHead(kData);
        }
    }
    if (taken && index == kAudio && m_bufferManaged && !stream->playsLocalFile() && !stream->isAppendedBytesMode()) {
        // A server's repeat after an empty audio message is dropped with it.
        QKMessage* const empty = m_heads[kAudio];
        if (empty && empty->dataBytes() == 0 && empty->link1()) {
            QKMessage* const repeat = empty->link1();
            if (messageTime(*repeat) == messageTime(*taken) && samePayload(*repeat, *taken)) {
                media::releaseQKMessage(dropHead(kAudio));
                if (repeat != m_tails[kAudio])
                    media::releaseQKMessage(dropHead(kAudio));
            }
        }
    }
    if (isDecodeReady()) {
        enterBuffering();
        if (!m_soundChannel)
            stopWallClock();
    }
    if (taken && !isTimelessCommand(*taken))
        m_lastTakenTime = int32_t(messageTime(*taken));
    return taken;
}

} // namespace vello
