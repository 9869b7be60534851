#include "player/sound/CoreSpeaker.h"

#include "player/sound/LinuxSpeaker.h"
#include "player/sound/SoundHost.h"
#include "player/sound/SoundTimeline.h"
#include "player/sound/SpeakerManager.h"

#include "media/audio/SoundRecord.h"

#include "memory/RuntimeClocks.h"
#include "memory/SystemAlloc.h"

#include <speex/speex_jitter.h>

#include <algorithm>
#include <cstring>

namespace vello {

namespace {

// Speex blocks: two frames a packet, wideband.
constexpr int32_t kSpeexFramesPerPacket = 2;
constexpr int32_t kSpeexRateKHz = 16;
// The transform of a Speex block covers one frame.
constexpr int32_t kSpeexXformFrames = 320;
// Due packets taken out of the jitter buffer after one put, at most: a buffer that keeps
// asking for more delay answers insertions without moving on.
constexpr int32_t kMaxSpeexGets = 16;
// The largest share a carried transform keeps, in percent.
constexpr int32_t kMaxCarriedShare = 10'000;
// The most a Speex packet holds; the jitter buffer copies packets into a block this big.
constexpr size_t kMaxSpeexPacket = 4'096;

// The format word as the decoders deliver it: every codec but uncompressed PCM decodes to
// 16-bit samples, whatever the header byte says.
uint32_t decodedFormat(uint8_t header)
{
    const uint32_t code = header & media::kSoundFormatMask;
    const bool raw = code == media::kSoundPcmNative || code == media::kSoundPcmLittle;
    return raw ? header : header | 2u;
}

int32_t prepare(media::SSound& format, uint32_t word, int32_t length, bool reset)
{
    return format.prepareBlock(word, length, reset, kSpeexFramesPerPacket, kSpeexRateKHz);
}

} // namespace

OutputBuffer* OutputBuffer::make(CoreSpeaker* owner, uint32_t capacity)
{
    void* block = Gelmo::systemAlloc(sizeof(OutputBuffer) + capacity, Gelmo::AllocFlags::Zero | Gelmo::AllocFlags::CanFail);
    if (!block)
        return nullptr;
    auto* buffer = new (block) OutputBuffer;
    buffer->owner = owner;
    buffer->capacity = capacity;
    return buffer;
}

void OutputBuffer::destroy(OutputBuffer* buffer)
{
    buffer->~OutputBuffer();
    Gelmo::systemFree(buffer);
}

CoreSpeaker::CoreSpeaker(SoundHost* player, const void* netStream)
    : m_netStream(netStream)
    , m_player(player)
    , m_transcoder([player](uint32_t code) { return player->createSoundDecomp(code); })
{
    CoreSpeakerManager* manager = player->sound().m_speakerManager;
    m_speaker = std::make_unique<LinuxSpeaker>(this, manager ? manager->outputs() : nullptr);
    prepare(m_format, kInitialFormat, 0, true);
    m_jitterBuffer = jitter_buffer_init(kJitterStep);
    m_noTranscode = !player->sound().m_convertLiveAudio;
    m_speexPacket.resize(kMaxSpeexPacket);
    if (manager)
        manager->add(this);
}

CoreSpeaker::~CoreSpeaker()
{
    resetFormat();
    if (CoreSpeakerManager* manager = m_player->sound().m_speakerManager)
        manager->remove(this);
    jitter_buffer_destroy(m_jitterBuffer);
    m_speaker.reset();
    m_transcoder.releaseDecoder();
}

bool CoreSpeaker::isStarting()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_starting;
}

media::LatencyEstimator CoreSpeaker::latency()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_latency;
}

int32_t CoreSpeaker::samplesPerBlock() const
{
    if (m_format.formatCode() == media::kSoundMp3 && m_format.m_sampleCount <= 0)
        return kMp3BlockFrames;
    return std::max(m_format.m_sampleCount, 0);
}

int32_t CoreSpeaker::blockValue() const
{
    // The block's samples at 44,100 Hz.
    return m_format.m_sampleCount << (3 - ((m_format.m_format >> 2) & 3));
}

int32_t CoreSpeaker::blockDurationMs() const
{
    return int32_t(int64_t(samplesPerBlock()) * 1000 / std::max(m_format.sampleRate(), 1));
}

int32_t CoreSpeaker::outputRate() const { return m_format.sampleRate(); }

bool CoreSpeaker::isPlaying() const { return !lastWasEmpty() && bufferedMs() > 0; }

media::CSoundDecomp* CoreSpeaker::decoderFor(uint32_t formatCode) const
{
    return formatCode == m_format.formatCode() ? m_decoder.get() : nullptr;
}

uint32_t CoreSpeaker::messageDuration(const media::QKMessage& message)
{
    const uint32_t d = message.dataBytes();
    if (d == 0)
        return 0;
    media::SSound block;
    block.setData(message.payload() + 1);
    block.m_dataLength = int32_t(d - 1);
    int32_t samples = prepare(block, decodedFormat(message.payload()[0]), int32_t(d - 1), true);
    if (samples == 0 && m_decoder) {
        m_decoder->describeStream(&block);
        samples = block.m_sampleCount;
        // MP3 blocks count their frames from the headers.
        if (samples == 0 && block.formatCode() == media::kSoundMp3)
            samples = int32_t(media::soundDataFrames(block).value_or(0));
    }
    return uint32_t(int64_t(std::max(samples, 0)) * 1000 / std::max(block.sampleRate(), 1));
}

void CoreSpeaker::takeCarriedXform(media::QKMessage& message)
{
    m_carriedXform.reset();
    const uint32_t d = message.dataBytes();
    if (message.streamId() != kTransformStreamId || d < kTransformBytes)
        return;
    int32_t values[5];
    std::memcpy(values, message.payload() + d - kTransformBytes, kTransformBytes);
    // The values come from outside: kept to 100 times full scale, so that the products of
    // the transform chain stay within 32 bits.
    for (int32_t& value : values)
        value = std::clamp(value, -kMaxCarriedShare, kMaxCarriedShare);
    m_carriedXform = media::SoundXform{values[0], values[1], values[2], values[3], values[4]};
    message.setDataSize(d - kTransformBytes);
}

int32_t CoreSpeaker::acceptMessage(std::unique_ptr<media::QKMessage> message, const SoundTimeline* timeline,
                                   const media::SoundXform* xform)
{
    if (!message)
        return blockValue();
    takeCarriedXform(*message);
    uint32_t d = message->dataBytes();
    int32_t bufferedSnapshot = 0;
    bool startingSnapshot = false;
    uint32_t targetSnapshot = 0;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        m_lastWasEmpty.store(d == 0, std::memory_order_release);
        bufferedSnapshot = m_bufferedMs.load(std::memory_order_relaxed);
        startingSnapshot = m_starting;
        targetSnapshot = m_latency.target();
    }
    if (d == 0) {
        bool resume = false;
        {
            Gelmo::CriticalSectionGuard guard(m_lock);
            m_dropMs = 0;
            m_latency.markGap();
            if (m_starting && m_bufferedMs.load(std::memory_order_relaxed) > 0) {
                m_starting = false;
                resume = true;
            }
        }
        // Outside the lock: the speaker's own lock is never taken inside it on this side.
        if (resume)
            m_speaker->resume();
        m_shifter.reset();
        return blockValue();
    }
    bool drop = m_dropMs > 0;
    if (!drop && bufferedSnapshot >= m_latency.maxTargetMs() && !isSpeex()) {
        // Too far behind: this message is the first of those dropped.
        m_dropMs = m_latency.maxTargetMs() - int32_t(targetSnapshot);
        drop = true;
    }
    if (drop) {
        m_dropMs -= int32_t(messageDuration(*message));
        return blockValue();
    }
    if (startingSnapshot && !isSpeex() && !m_speaker->isPaused())
        m_speaker->pause();
    if (!m_noTranscode) {
        message = m_transcoder.transcode(std::move(message), nullptr);
        d = message->dataBytes();
        if (d == 0)
            return blockValue();
    }
    const uint8_t header = message->payload()[0];
    const uint32_t f = decodedFormat(header);
    if (f == m_format.m_format) {
        prepare(m_format, f, int32_t(d - 1), false);
    } else if (d == 5 && (header == 0x0B || header == 0x0F)) {
        return blockValue();
    } else {
        resetFormat();
        prepare(m_format, f, int32_t(d - 1), true);
        {
            Gelmo::CriticalSectionGuard guard(m_lock);
            m_latency.restartWindow();
        }
        m_shifter.reset();
    }
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        m_latency.noteArrival(Gelmo::timerMilliseconds(), message->timestamp(), blockDurationMs());
    }
    if (!m_speaker->sync()) {
        m_dropMs = 0;
        m_noTranscode = false;
        Gelmo::CriticalSectionGuard guard(m_lock);
        m_lastWasEmpty.store(true, std::memory_order_release);
        m_latency.markGap();
        return blockValue();
    }
    m_format.setData(message->payload() + 1);
    m_format.m_dataLength = int32_t(d - 1);
    if (!m_decoder) {
        m_decoder = m_player->createSoundDecomp(m_format.formatCode());
        if (m_decoder)
            m_decoder->setSound(&m_format, true, false);
    }
    if (isSpeex()) {
        m_speexTimeline = timeline;
        m_speexXform = xform;
        putSpeexPacket(*message);
        m_speexTimeline = nullptr;
        m_speexXform = nullptr;
        m_format.setData(nullptr);
        return 0;
    }
    if (!m_decoder)
        return blockValue();
    m_decoder->setSound(&m_format, false, false);
    int32_t total = 0;
    int32_t ms = 0;
    int32_t n = decodeBlock(timeline, *message, ms, xform);
    total += ms;
    while (m_format.formatCode() == media::kSoundMp3 && n > 0) {
        n = decodeBlock(timeline, *message, ms, xform);
        total += ms;
    }
    // The message goes: nothing may read its payload any more. An MP3 decoder may still
    // read inside it (the part of a frame whose rest comes with the next message): the
    // message is then kept until the next one has been decoded.
    m_format.setData(nullptr);
    const auto reads = [this](const media::QKMessage& held) {
        return m_decoder && held.dataBytes() > 1 && m_decoder->holdsData(held.payload() + 1, int32_t(held.dataBytes() - 1));
    };
    if (reads(*message))
        m_heldMessage = std::move(message);
    else if (m_heldMessage && !reads(*m_heldMessage))
        m_heldMessage.reset();
    return total != 0 ? total : blockValue();
}

media::SoundXform CoreSpeaker::blockXform(const SoundTimeline* timeline, const media::SoundXform* xform) const
{
    media::SoundXform t;
    if (xform) {
        media::concatSoundXform(t, t, *xform);
    } else if (m_carriedXform) {
        media::concatSoundXform(t, t, *m_carriedXform);
    } else {
        for (const SoundTimeline* above = timeline; above; above = above->parent)
            if (above->spriteKind)
                media::concatSoundXform(t, t, above->streamXform);
    }
    if (SoundHost* owner = timeline->player)
        media::concatSoundXform(t, t, owner->sound().m_globalSoundXform);
    return t;
}

int32_t CoreSpeaker::decodeBlock(const SoundTimeline* timeline, const media::QKMessage& message, int32_t& outMs,
                                 const media::SoundXform* xform)
{
    outMs = 0;
    const int32_t frames = samplesPerBlock();
    OutputBuffer* buffer = takeFreeBuffer(uint32_t(frames * m_format.bytesPerFrame()) + kShifterRoom);
    if (!buffer)
        return 0;
    const int32_t n = m_decoder->decompress(buffer->samples(), frames);
    if (n < 1) {
        Gelmo::CriticalSectionGuard guard(m_lock);
        buffer->free = true;
        return n;
    }
    if (timeline && timeline->hasDisplayObject) {
        const int32_t covered = isSpeex() ? kSpeexXformFrames : frames;
        media::applySoundXform(buffer->samples(), std::min(covered, n), m_format.m_format, blockXform(timeline, xform));
    }
    return queueBlock(buffer, n, message.timestamp(), outMs);
}

int32_t CoreSpeaker::speedCode(int32_t bufferedMs, uint32_t targetMs)
{
    const int32_t t = int32_t(targetMs);
    if (bufferedMs <= int32_t(1.2 * t))
        return 0;
    return bufferedMs > t + 1200 ? 16 : bufferedMs > t + 600 ? 32 : bufferedMs > t + 300 ? 64 : 128;
}

int32_t CoreSpeaker::queueBlock(OutputBuffer* buffer, int32_t n, uint32_t timestamp, int32_t& outMs)
{
    const int32_t rate = std::max(m_format.sampleRate(), 1);
    const int32_t frameBytes = m_format.bytesPerFrame();
    int32_t buffered = 0;
    uint32_t target = 0;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        buffered = m_bufferedMs.load(std::memory_order_relaxed);
        target = m_latency.target();
    }
    // The shifters work on 16-bit samples: 8-bit audio plays at its own speed.
    const bool shiftable = m_format.is16Bit();
    media::ShiftBlock block{buffer->samples16(), int32_t(buffer->capacity)};
    const int32_t speed = shiftable ? speedCode(buffered, target) : 0;
    if (speed != 0) {
        if (!m_shifter) {
            if (m_format.isStereo())
                m_shifter = std::make_unique<media::SimpleSoundShifter>();
            else
                m_shifter = std::make_unique<media::DSPSoundShifter>();
        }
        // The buffer's spare room takes what the shifter adds; no more is played.
        n = std::min(m_shifter->shiftBlock(block, n, speed, m_format.m_format), int32_t(buffer->capacity) / frameBytes);
    }
    const int32_t ms = int32_t(int64_t(n) * 1000 / rate);
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        m_bufferedMs.fetch_add(ms, std::memory_order_relaxed);
        buffer->byteCount = uint32_t(n * frameBytes);
        buffer->durationMs = uint32_t(ms);
        buffer->endTime = uint32_t(ms) + timestamp;
    }
    if (speed == 0 && m_shifter) {
        // Speed 0 drains what the shifter still holds.
        const int32_t m =
            std::min(m_shifter->shiftBlock(block, n, 0, m_format.m_format), int32_t(buffer->capacity) / frameBytes);
        Gelmo::CriticalSectionGuard guard(m_lock);
        if (m == 0) {
            buffer->byteCount = 0;
            buffer->durationMs = 0;
            m_bufferedMs.fetch_sub(ms, std::memory_order_relaxed);
        } else if (m != n) {
            const int32_t extraMs = int32_t(int64_t(m - n) * 1000 / rate);
            buffer->byteCount = uint32_t(int64_t(buffer->byteCount) + int64_t(m - n) * frameBytes);
            buffer->durationMs = uint32_t(int32_t(buffer->durationMs) + extraMs);
            buffer->endTime = uint32_t(int64_t(buffer->endTime) + extraMs);
            m_bufferedMs.fetch_add(extraMs, std::memory_order_relaxed);
        }
    }
    outMs = ms;
    if (buffer->durationMs != 0) {
        m_speaker->play(buffer);
    } else {
        Gelmo::CriticalSectionGuard guard(m_lock);
        buffer->free = true;
    }
    resumeWhenBuffered();
    return n;
}

void CoreSpeaker::resumeWhenBuffered()
{
    bool resume = false;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        if (m_starting && m_bufferedMs.load(std::memory_order_relaxed) >= int32_t(m_latency.target())) {
            m_starting = false;
            resume = true;
        }
    }
    if (resume)
        m_speaker->resume();
}

OutputBuffer* CoreSpeaker::takeFreeBuffer(uint32_t bytes)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    OutputBuffer* found = m_outputBuffers;
    while (found && !found->free)
        found = found->next;
    if (found && found->capacity == bytes) {
        found->free = false;
        return found;
    }
    if (found) {
        m_speaker->bufferReleased(found);
        OutputBuffer** link = &m_outputBuffers;
        while (*link != found)
            link = &(*link)->next;
        *link = found->next;
        OutputBuffer::destroy(found);
    }
    OutputBuffer* made = OutputBuffer::make(this, bytes);
    if (!made)
        return nullptr;
    made->next = m_outputBuffers;
    m_outputBuffers = made;
    m_speaker->bufferCreated(made);
    return made;
}

void CoreSpeaker::bufferDone(OutputBuffer* buffer)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    buffer->free = true;
    const int32_t left = m_bufferedMs.fetch_sub(int32_t(buffer->durationMs), std::memory_order_relaxed)
                         - int32_t(buffer->durationMs);
    m_playTime = buffer->endTime;
    m_reportedTime = buffer->endTime;
    m_playTimeClock = Gelmo::timerMilliseconds();
    if (left < 1 && !isSpeex()) {
        // Ran dry: the next audio is buffered up to the target again before it plays.
        m_starting = true;
        m_playTime = 0;
    }
}

uint32_t CoreSpeaker::playbackTime()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (isPlaying() && !m_speaker->isPaused() && m_playTimeClock != 0)
        m_reportedTime = Gelmo::timerMilliseconds() + m_playTime - m_playTimeClock;
    return m_reportedTime;
}

void CoreSpeaker::freeBuffers()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    while (OutputBuffer* buffer = m_outputBuffers) {
        m_outputBuffers = buffer->next;
        m_speaker->bufferReleased(buffer);
        OutputBuffer::destroy(buffer);
    }
}

void CoreSpeaker::resetFormat()
{
    // While the speaker stops, the player's frame gate runs nothing that could feed it.
    m_player->sound().m_busy.store(1, std::memory_order_release);
    m_speaker->stop();
    m_player->sound().m_busy.store(0, std::memory_order_release);
    // Closing gives back what still waits for a start that never came, before the
    // buffers go.
    m_speaker->close();
    freeBuffers();
    m_decoder.reset();
    m_heldMessage.reset();
    m_shifter.reset();
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        m_bufferedMs.store(0, std::memory_order_relaxed);
        m_starting = true;
        m_lastWasEmpty.store(true, std::memory_order_release);
        m_playTime = 0;
        m_playTimeClock = 0;
    }
    Gelmo::CriticalSectionGuard guard(m_speexLock);
    jitter_buffer_reset(m_jitterBuffer);
}

void CoreSpeaker::putSpeexPacket(const media::QKMessage& message)
{
    {
        Gelmo::CriticalSectionGuard guard(m_speexLock);
        JitterBufferPacket packet{};
        packet.data = reinterpret_cast<char*>(const_cast<uint8_t*>(message.payload() + 1));
        packet.len = std::min<uint32_t>(message.dataBytes() - 1, kMaxSpeexPacket);
        packet.timestamp = message.timestamp();
        packet.span = uint32_t(m_speexSpan);
        jitter_buffer_put(m_jitterBuffer, &packet);
    }
    if (m_speaker->isPaused())
        m_speaker->resume();
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        m_starting = false;
    }
    playDueSpeex();
}

void CoreSpeaker::playDueSpeex()
{
    if (!m_decoder)
        return;
    for (int32_t i = 0; i < kMaxSpeexGets; ++i) {
        JitterBufferPacket packet{};
        int status = 0;
        {
            Gelmo::CriticalSectionGuard guard(m_speexLock);
            // One packet stays behind the one taken, so that a packet a little late still
            // finds its place.
            int available = 0;
            jitter_buffer_ctl(m_jitterBuffer, JITTER_BUFFER_GET_AVAILABLE_COUNT, &available);
            if (available < 2)
                return;
            packet.data = reinterpret_cast<char*>(m_speexPacket.data());
            packet.len = uint32_t(m_speexPacket.size());
            spx_int32_t offset = 0;
            status = jitter_buffer_get(m_jitterBuffer, &packet, m_speexSpan, &offset);
            jitter_buffer_tick(m_jitterBuffer);
        }
        if (status == JITTER_BUFFER_OK && packet.len > 0) {
            media::QKMessage block(0);
            block.setTimestamp(packet.timestamp);
            m_format.setData(m_speexPacket.data());
            m_format.m_dataLength = int32_t(packet.len);
            m_decoder->setSound(&m_format, false, false);
            int32_t ms = 0;
            decodeBlock(m_speexTimeline, block, ms, m_speexXform);
            m_format.setData(nullptr);
        } else if (status == JITTER_BUFFER_MISSING || status == JITTER_BUFFER_INSERTION) {
            concealSpeex(packet.timestamp, int32_t(packet.span));
        }
    }
}

void CoreSpeaker::concealSpeex(uint32_t timestamp, int32_t spanMs)
{
    const int32_t frames = std::max(spanMs, 0) * m_format.sampleRate() / 1000;
    if (frames == 0)
        return;
    OutputBuffer* buffer = takeFreeBuffer(uint32_t(samplesPerBlock() * m_format.bytesPerFrame()) + kShifterRoom);
    if (!buffer)
        return;
    const int32_t room = int32_t(buffer->capacity) / m_format.bytesPerFrame();
    int32_t n = 0;
    while (n < std::min(frames, room)) {
        const int32_t made = m_decoder->concealLoss(buffer->samples16() + n, std::min(frames, room) - n);
        if (made < 1)
            break;
        n += made;
    }
    if (n < 1) {
        Gelmo::CriticalSectionGuard guard(m_lock);
        buffer->free = true;
        return;
    }
    int32_t ms = 0;
    queueBlock(buffer, n, timestamp, ms);
}

} // namespace vello
