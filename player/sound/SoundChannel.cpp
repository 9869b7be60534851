#include "player/sound/SoundChannel.h"

#include "player/sound/SoundHost.h"
#include "player/sound/SoundMix.h"

#include "memory/RuntimeClocks.h"
#include "memory/SizeClassMalloc.h"
#include "memory/SystemAlloc.h"

#include <algorithm>
#include <new>

namespace vello {

void* CSoundChannel::operator new(size_t size)
{
    return Gelmo::SizeClassMalloc::allocGlobal(size, Gelmo::AllocFlags::Zero);
}

void CSoundChannel::operator delete(void* block)
{
    Gelmo::SizeClassMalloc::freeGlobal(block);
}

CSoundChannel::CSoundChannel(SoundHost* player, const void* securityContext)
    : Gelmo::GCRoot(player->gc())
    , m_player(player)
    , m_securityContext(securityContext)
{
    addRef();
}

CSoundChannel::~CSoundChannel()
{
    if (m_mixer) {
        // Destroyed outright while listed: it leaves the list first. The removal drops
        // the mixer's reference, so that one is given back first, with one more held
        // across the call so that the removal never reaches zero (the dying channel's
        // count is not read again); and it must not park the channel for a completion.
        m_completed.store(0, std::memory_order_relaxed);
        addRef();
        addRef();
        m_mixer->stopChannel(this);
    }
    m_decomp.reset();
    m_shifter.reset();
    if (m_ownXform) {
        m_ownXform->~SoundXform();
        Gelmo::systemFree(m_ownXform);
    }
    m_scriptChannel = nullptr;
}

bool CSoundChannel::fillFromStreamRing(CSoundChannel& channel)
{
    media::SSound* sound = channel.m_sound;
    const media::StreamBlock* block = sound && channel.m_streamRing ? channel.m_streamRing->take() : nullptr;
    if (!block)
        return false;
    sound->setData(block->data());
    sound->m_dataLength = block->length;
    sound->m_sampleCount = block->sampleCount;
    // A block's seek samples are no skip of the decoder's on every block: the feed made
    // the first block's after a start or a seek into that block's skip (below), and a
    // streamed MP3's wrapper gives every block its whole sample count as seek samples.
    channel.m_blockFramesLeft = block->sampleCount;
    // A block without bytes stands for a frame without one: the decoder stays where the
    // last block left it.
    channel.m_blockIsSilence = block->length == 0;
    if (channel.m_blockIsSilence)
        return true;
    if (media::CSoundDecomp* decomp = channel.decompressor()) {
        decomp->setSound(sound, block->restart, block->countSamples);
        if (block->skipSamples > 0)
            decomp->decompress(nullptr, block->skipSamples);
    }
    return true;
}

void CSoundChannel::ensureShifter()
{
    if (m_shifter)
        return;
    m_shiftOverflow.reset(new (Gelmo::systemAlloc(sizeof(ShiftOverflow))) ShiftOverflow);
    m_shifter = std::make_unique<media::DSPSoundShifter>();
}

void CSoundChannel::stop()
{
    if (m_mixer)
        m_mixer->stopChannel(this);
}

void CSoundChannel::setEnvelope(const media::SoundEnvelope& envelope)
{
    m_envelope = envelope;
    m_envelope.count = std::clamp(envelope.count, 0, media::SoundEnvelope::kMaxPoints);
}

void CSoundChannel::setTransform(const media::SoundXform& xform)
{
    auto write = [&] {
        if (!m_ownXform)
            m_ownXform = new (Gelmo::systemAlloc(sizeof(media::SoundXform))) media::SoundXform;
        *m_ownXform = xform;
    };
    if (m_mixer) {
        Gelmo::CriticalSectionGuard guard(m_mixer->soundLock());
        write();
    } else {
        write();
    }
}

int32_t CSoundChannel::leftPeak()
{
    m_peakTracking.store(1, std::memory_order_relaxed);
    return m_leftPeak.load(std::memory_order_relaxed);
}

int32_t CSoundChannel::rightPeak()
{
    m_peakTracking.store(1, std::memory_order_relaxed);
    return m_rightPeak.load(std::memory_order_relaxed);
}

int32_t CSoundChannel::streamFrame(double* fraction) const
{
    if (!m_mixer || !m_sound)
        return 0;
    // The pass moves the counts on the output's thread.
    Gelmo::CriticalSectionGuard guard(m_mixer->soundLock());
    const int32_t s = media::soundRateShift(m_sound->m_format);
    const int64_t perFrame = m_sound->m_streamWord;
    if (perFrame <= 0)
        return 0;
    int64_t elapsed = 0;
    if (!m_ended) {
        // Differences of the timer are taken modulo 2^31; a start still ahead (the delay
        // of a freshly queued buffer) counts back.
        const int32_t since = int32_t((Gelmo::timerMilliseconds() - m_bufferStartTime) << 1) >> 1;
        elapsed = (int64_t(std::min(since, 63)) * 44) >> s;
    }
    const int64_t n = perFrame / 2 + (m_playedSamples >> s) + elapsed;
    const int64_t frame = n / perFrame;
    if (fraction)
        *fraction = double(n - perFrame * frame) * 0.022675736961451247 + 1.0;
    return int32_t(frame);
}

} // namespace vello
