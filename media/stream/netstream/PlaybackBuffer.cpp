#include "media/stream/netstream/PlaybackBuffer.h"

#include "media/stream/netstream/NetStream.h"

#include "net/rtmp/RtmpChunkStream.h"
#include "player/host/CorePlayer.h"
#include "player/sound/SoundChannel.h"
#include "player/sound/SoundMix.h"

#include <algorithm>

namespace vello {

using media::QKMessage;

namespace {

constexpr int kVideo = 1;
constexpr int kData = 2;
constexpr uint32_t kNoTime = 0xFFFF'FFFF;
constexpr uint8_t kAvcCodec = 7;
constexpr uint8_t kCommandFrame = 5;

bool isAudioType(uint8_t type)
{
    return type == 8 || type == 40;
}

void releaseList(QKMessage*& head, QKMessage*& tail)
{
    while (head) {
        QKMessage* const next = head->link1();
        media::releaseQKMessage(head);
        head = next;
    }
    tail = nullptr;
}

} // namespace

bool isAvcVideo(const QKMessage& message)
{
    return message.dataBytes() > 0 && (message.payload()[0] & 0x0F) == kAvcCodec;
}

bool isAvcEndOfSequence(const QKMessage& message)
{
    return isAvcVideo(message) && message.dataBytes() > 1 && message.payload()[1] == 2;
}

bool isAvcCodedUnit(const QKMessage& message)
{
    return isAvcVideo(message) && message.dataBytes() >= 4 && message.payload()[1] == 1;
}

int32_t commandFrameCode(const QKMessage& message)
{
    if (message.dataBytes() < 2 || (message.payload()[0] >> 4) != kCommandFrame)
        return -1;
    return message.payload()[1];
}

PlaybackBuffer::PlaybackBuffer(CorePlayer* player)
    : m_createdTime(netTimeMs())
    , m_player(player)
    , m_decoderSet(player)
    , m_audioConverter([player](uint32_t formatCode) {
        return player ? player->createSoundDecomp(formatCode) : std::unique_ptr<media::CSoundDecomp>();
    })
{
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        m_lastMessageTime = -1;
    }
    reset(true, false);
}

PlaybackBuffer::~PlaybackBuffer()
{
    reset(false, false);
}

void PlaybackBuffer::setOwner(NetStream* owner)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_owner = owner;
}

void PlaybackBuffer::reset(bool pauseSent, bool keepPosition)
{
    if (m_owner && m_owner->isAppendedBytesMode())
        media::clearAvcSequenceHeader(m_owner->avcHeaderStore());
    CoreSoundMix* const mix = soundMix(false);
    Gelmo::CriticalSection* const soundLock =
        mix ? &mix->soundLock() : m_player ? m_player->globalSoundLock() : nullptr;
    if (soundLock)
        soundLock->enter();
    if (m_soundChannel && mix)
        mix->stopChannel(m_soundChannel);
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        if (m_soundChannel) {
            // What the channel had still to play of its block is kept with the position.
            m_audioFormat.pendingSamples = uint32_t(std::max(m_soundChannel->m_blockFramesLeft, 0));
            releaseChannel();
        }
        m_audioArrived = 0;
        m_audioBaseTime = -1;
        m_audioOffset = 0;
        const AudioFormat previous = m_audioFormat;
        m_audioFormat = AudioFormat{};
        m_samplesQueued = 0;
        drainPendingAudio(true, true);
        m_audioRestart = 0;
        // The wall clock stops at zero.
        m_wallStopped = 1;
        m_wallStart = 0;
        m_wallBase = 0;
        if (keepPosition) {
            m_audioRestart = 1;
            const uint32_t samples = previous.pendingSamples << (3 - std::min<uint8_t>(previous.rateIndex, 3));
            m_samplesQueued += samples;
            const double ms = double(samples) * 1000.0 / 44100.0;
            m_audioTime += ms;
            m_queuedTime += ms;
            if (pauseSent) {
                m_flushPending = 1;
            } else if (!m_buffering) {
                m_emptyTime = -1;
                const bool paused = m_owner && m_owner->isPaused();
                if (!paused)
                    m_fullTime = int32_t(netTimeMs());
                if (paused && m_owner->historyInUse())
                    m_holdFlag = 1;
            }
            if (m_owner && m_owner->movieSwfVersion() <= 9)
                m_owner->setTimeReset(false);
        } else {
            m_waitKeyFrame = 1;
            m_lastVideoTime = -1;
            m_buffering = 1;
            m_emptyTime = m_fullTime = -1;
            m_pauseSent = pauseSent ? 1 : 0;
            m_waitDisplay = 1;
            m_freshStart = 1;
            m_bufferFull = m_audioClockFallback = m_flushPending = 0;
            m_lastTakenTime = -1;
            if (m_owner)
                m_owner->onBufferReset();
            releaseQueues();
        }
    }
    if (soundLock)
        soundLock->leave();
}

void PlaybackBuffer::releaseQueues()
{
    for (int index = 0; index < kQueues; ++index) {
        while (m_heads[index])
            media::releaseQKMessage(dropHead(index));
        releaseList(m_historyHeads[index], m_historyTails[index]);
    }
    for (QKMessage** saved : {&m_savedVideoHeader, &m_savedAudioHeader, &m_savedMetaData}) {
        media::releaseQKMessage(*saved);
        *saved = nullptr;
    }
    m_rewindPending = 0;
    m_transitionPending = 0;
    QKMessage* unusedTail = nullptr;
    releaseList(m_heldMarkers, unusedTail);
    m_markerHold = 0;
}

bool PlaybackBuffer::offerToDecoder(QKMessage* message)
{
    // The decoders of this system read a message's bytes in place: one still reading
    // inside this message's payload keeps it.
    media::CSoundDecomp* const decomp = m_soundChannel ? m_soundChannel->decompressor() : nullptr;
    if (!decomp || !message || message->dataBytes() < 2)
        return false;
    return decomp->holdsData(message->payload() + 1, int32_t(message->dataBytes() - 1));
}

CoreSoundMix* PlaybackBuffer::soundMix(bool create) const
{
    return m_player ? m_player->timelineSoundMix(create) : nullptr;
}

void PlaybackBuffer::releaseChannel()
{
    CSoundChannel* const channel = m_soundChannel;
    if (!channel)
        return;
    // The decoder set keeps its decompressor; the channel no longer names the stream, so
    // a pass that still reaches it supplies nothing.
    channel->borrowDecompressor(nullptr);
    channel->m_netStream = nullptr;
    m_soundChannel = nullptr;
    m_channelDecoder = nullptr;
    m_channelEndFed = 0;
    m_channelSound.setData(nullptr);
    m_channelSound.m_dataLength = 0;
    channel->release();
}

void PlaybackBuffer::drainPendingAudio(bool flushLast, bool noAudioTrim)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    while (m_pendingAudioHead) {
        if (m_soundChannel && m_soundChannel->decompressor() && offerToDecoder(m_pendingAudioHead))
            return;
        QKMessage* const message = m_pendingAudioHead;
        m_pendingAudioHead = message->link1();
        message->setLink1(nullptr);
        if (m_owner)
            m_owner->keepAudioHistory(message, noAudioTrim);
        media::releaseQKMessage(message);
    }
    m_pendingAudioTail = nullptr;
    if (flushLast && m_pendingAudioLast) {
        if (m_soundChannel && m_soundChannel->decompressor() && offerToDecoder(m_pendingAudioLast))
            return;
        if (m_owner)
            m_owner->keepHistoryCopy(m_pendingAudioLast);
        media::releaseQKMessage(m_pendingAudioLast);
        m_pendingAudioLast = nullptr;
    }
}

uint32_t PlaybackBuffer::bufferLengthLocked() const
{
    uint32_t earliest = kNoTime;
    uint32_t latest = 0;
    bool any = false;
    for (int index = 0; index < kQueues; ++index) {
        if (!m_heads[index])
            continue;
        any = true;
        earliest = std::min(earliest, messageTime(*m_heads[index]));
        latest = std::max(latest, messageTime(*m_tails[index]));
    }
    if (!any)
        return 0;
    if (earliest == latest || earliest == kNoTime)
        return 1;
    return latest - earliest;
}

uint32_t PlaybackBuffer::bufferLength()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return bufferLengthLocked();
}

double PlaybackBuffer::queueSpan(int index)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    const QKMessage* head = m_heads[index];
    if (!head)
        return 0;
    uint32_t first = messageTime(*head);
    if (commandFrameCode(*head) != -1 && first == 1) {
        head = head->link1();
        first = head ? messageTime(*head) : kNoTime;
    }
    const uint32_t last = messageTime(*m_tails[index]);
    if (first == last || first == kNoTime)
        return 1;
    return double(last) - double(first);
}

double PlaybackBuffer::queueBytes(int index)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    double total = 0;
    for (const QKMessage* message = m_heads[index]; message; message = message->link1())
        total += message->dataSize();
    return total;
}

int32_t PlaybackBuffer::queueCount(int index)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    int32_t count = 0;
    for (const QKMessage* message = m_heads[index]; message; message = message->link1())
        ++count;
    return count;
}

int32_t PlaybackBuffer::maxQueueCount()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    int32_t most = 0;
    for (int index = 0; index < kQueues; ++index)
        most = std::max(most, queueCount(index));
    return most;
}

int32_t PlaybackBuffer::maxHistoryCount()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    int32_t most = 0;
    for (int index = 0; index < kQueues; ++index) {
        int32_t count = 0;
        for (const QKMessage* message = m_historyHeads[index]; message; message = message->link1())
            ++count;
        most = std::max(most, count);
    }
    return most;
}

bool PlaybackBuffer::isFullEnough(const QKMessage* message)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (!m_buffering)
        return false;
    if (m_audioClockFallback)
        return true;
    const uint32_t length = bufferLengthLocked();
    if (length < m_bufferTime) {
        const bool emptyAudio = message && isAudioType(message->type()) && message->dataSize() == 0;
        if (!emptyAudio || length < kEmptyAudioMinimum || m_bufferManaged)
            return false;
    }
    const QKMessage* const videoTail = m_tails[kVideo];
    if (videoTail && isAvcVideo(*videoTail)) {
        if (message && isAvcEndOfSequence(*message))
            return true;
        int32_t needed = m_owner ? m_owner->decoderUnitsNeeded() : 0;
        if (needed == 0)
            needed = NetStream::defaultUnitsNeeded();
        if (m_nalCount < needed)
            return false;
        m_bufferFull = m_nalCount > kFullVideoCount ? 1 : 0;
    } else if (!m_bufferFull) {
        int32_t count = 0;
        for (const QKMessage* video = m_heads[kVideo]; video && count <= kFullVideoCount; video = video->link1())
            ++count;
        m_bufferFull = count > kFullVideoCount ? 1 : 0;
    }
    if (videoTail && m_waitDisplay && m_owner && !m_owner->hasVideoDecoder())
        return !m_owner->hasVideoDisplayConsumer();
    return true;
}

void PlaybackBuffer::checkFull(const QKMessage* message)
{
    bool ended = false;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        if (isFullEnough(message)) {
            m_buffering = 0;
            m_bufferFull = 1;
            m_fullTime = int32_t(netTimeMs());
            ended = true;
        }
    }
    if (ended && m_player) {
        if (CoreSoundMix* mix = m_player->globalSoundMix(true))
            mix->serviceChannels(m_player);
        m_player->signalWakeUp();
    }
}

int32_t PlaybackBuffer::seekEndIndex()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    int32_t index = 0;
    for (const QKMessage* message = m_heads[kVideo]; message; message = message->link1(), ++index) {
        const int32_t code = message->dataSize() > 1 ? commandFrameCode(*message) : -1;
        if (code == 1 || code == 3)
            return index;
    }
    return -1;
}

QKMessage* PlaybackBuffer::videoMessageAt(int32_t index)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    QKMessage* message = m_heads[kVideo];
    for (; message && index > 0; --index)
        message = message->link1();
    return index < 0 ? nullptr : message;
}

bool PlaybackBuffer::hasCommandFrame4Ahead()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    int seen = 0;
    for (const QKMessage* message = m_heads[kVideo]; message && seen < 4; message = message->link1(), ++seen) {
        if (commandFrameCode(*message) == 4)
            return true;
    }
    return false;
}

uint32_t PlaybackBuffer::catchUpInterval()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (!m_owner)
        return 0;
    const bool applies = m_owner->isAppendedBytesMode() || (!m_bufferManaged && !m_owner->playsLocalFile());
    const uint32_t limit = m_owner->liveDelayLimit();
    if (!applies || limit == 0)
        return 0;
    const uint32_t length = bufferLengthLocked();
    if (length < limit)
        return 0;
    const uint32_t excess = length - limit;
    const uint32_t slack = limit > m_bufferTime ? limit - m_bufferTime : 0;
    if (excess > 2 * slack)
        return 16;
    if (excess > slack)
        return 32;
    return 64;
}

void PlaybackBuffer::catchUpStep()
{
    if (m_audioBaseTime != -1 || m_soundChannel || m_wallStopped || !m_owner)
        return;
    const uint32_t limit = m_owner->liveDelayLimit();
    if (limit == 0 || bufferLengthLocked() <= limit)
        return;
    const uint32_t now = netTimeMs();
    if (now - m_catchUpTime >= catchUpInterval()) {
        m_wallBase += 1;
        m_catchUpTime = now;
    }
}

void PlaybackBuffer::enqueue(QKMessage* message)
{
    if (!message)
        return;
    Gelmo::CriticalSectionGuard guard(m_lock);
    const int index = message->mediaKind();
    message->setLink1(nullptr);
    if (m_tails[index])
        m_tails[index]->setLink1(message);
    else
        m_heads[index] = message;
    m_tails[index] = message;
    if (index == kVideo) {
        if (isAvcEndOfSequence(*message))
            ++m_eosCount;
        else if (isAvcCodedUnit(*message))
            ++m_nalCount;
    }
}

QKMessage* PlaybackBuffer::dropHead(int index)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    QKMessage* const head = m_heads[index];
    if (!head)
        return nullptr;
    m_heads[index] = head->link1();
    if (!m_heads[index])
        m_tails[index] = nullptr;
    head->setLink1(nullptr);
    if (index == kVideo) {
        if (isAvcEndOfSequence(*head))
            --m_eosCount;
        else if (isAvcCodedUnit(*head))
            --m_nalCount;
    }
    return head;
}

void PlaybackBuffer::truncateAt(uint32_t time, bool addEndMarker)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    for (int index = 0; index < kQueues; ++index) {
        if (!m_heads[index] || messageTime(*m_heads[index]) >= time)
            continue;
        QKMessage* kept = m_heads[index];
        while (kept->link1() && messageTime(*kept->link1()) < time)
            kept = kept->link1();
        QKMessage* dropped = kept->link1();
        kept->setLink1(nullptr);
        m_tails[index] = kept;
        while (dropped) {
            QKMessage* const next = dropped->link1();
            if (index == kVideo) {
                if (isAvcEndOfSequence(*dropped))
                    --m_eosCount;
                else if (isAvcCodedUnit(*dropped))
                    --m_nalCount;
            }
            media::releaseQKMessage(dropped);
            dropped = next;
        }
    }
    const QKMessage* const videoTail = m_tails[kVideo];
    if (addEndMarker && videoTail && isAvcVideo(*videoTail)) {
        QKMessage* const marker = media::newQKMessage(6);
        if (!marker || !marker->payload()) {
            media::releaseQKMessage(marker);
            return;
        }
        static constexpr uint8_t kEndOfSequence[6] = {0x17, 0x02, 0, 0, 0, 0};
        marker->setType(9);
        marker->setTimestamp(time);
        marker->setStreamId(videoTail->streamId());
        if (!marker->append(kEndOfSequence, sizeof kEndOfSequence)) {
            media::releaseQKMessage(marker);
            return;
        }
        marker->setFlags(uint8_t(marker->flags() | 0x02));
        m_tails[kVideo]->setLink1(marker);
        m_tails[kVideo] = marker;
        ++m_eosCount;
        m_lastVideoTime = -1;
    }
}

bool PlaybackBuffer::appendDataMessage(QKMessage* message)
{
    if (!message || message->type() != 18)
        return false;
    Gelmo::CriticalSectionGuard guard(m_lock);
    message->setLink1(nullptr);
    if (m_tails[kData])
        m_tails[kData]->setLink1(message);
    else
        m_heads[kData] = message;
    m_tails[kData] = message;
    return true;
}

void PlaybackBuffer::ensurePitchShifter()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (m_soundChannel)
        m_soundChannel->ensureShifter();
}

} // namespace vello
