#include "media/audio/SpeexDecomp.h"

#include <speex/speex.h>
#include <speex/speex_bits.h>

#include <algorithm>
#include <cstring>

namespace media {

namespace {

// Fewer bits than a frame's smallest mode header: nothing more to decode.
constexpr int32_t kMinFrameBits = 20;
// Bits left unread beyond which a sound without data of its own finds the buffer emptied
// rather than kept: they belong to a payload long past.
constexpr int32_t kStaleBits = 10000;

} // namespace

CSpeexDecomp::CSpeexDecomp()
    : m_bits(static_cast<SpeexBits*>(Gelmo::systemAlloc(sizeof(SpeexBits), Gelmo::AllocFlags::Zero)))
    , m_decoder(speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB)))
    , m_buffer(static_cast<int16_t*>(Gelmo::systemAlloc(kFrameSamples * sizeof(int16_t), Gelmo::AllocFlags::Zero)))
{
    int enhance = 1;
    speex_decoder_ctl(m_decoder, SPEEX_SET_ENH, &enhance);
    speex_bits_init(m_bits.get());
}

CSpeexDecomp::~CSpeexDecomp()
{
    speex_bits_destroy(m_bits.get());
    speex_decoder_destroy(m_decoder);
}

int32_t CSpeexDecomp::deliver(int16_t*& destination, int32_t frames)
{
    const int32_t take = std::min(frames, kFrameSamples - m_position);
    if (destination) {
        std::memcpy(destination, m_buffer.get() + m_position, size_t(take) * sizeof(int16_t));
        destination += take;
    }
    m_position += take;
    return take;
}

void CSpeexDecomp::onSetSound(SSound* sound, bool /*restart*/)
{
    // The library copies the data, so a stream's message may go once it is attached.
    SpeexBits* bits = m_bits.get();
    if (sound && sound->m_data && sound->m_dataLength > 0)
        speex_bits_read_from(bits, reinterpret_cast<const char*>(sound->m_data), sound->m_dataLength);
    else if (speex_bits_remaining(bits) > kStaleBits)
        speex_bits_reset(bits);
}

int32_t CSpeexDecomp::decompress(void* destination, int32_t frames)
{
    SpeexBits* bits = m_bits.get();
    auto* out = static_cast<int16_t*>(destination);
    int32_t done = 0;
    while (done < frames) {
        if (m_position >= kFrameSamples) {
            if (speex_bits_remaining(bits) < kMinFrameBits)
                break;
            std::memset(m_buffer.get(), 0, kFrameSamples * sizeof(int16_t));
            if (speex_decode_int(m_decoder, bits, m_buffer.get()) != 0)
                break;
            m_position = 0;
        }
        done += deliver(out, frames - done);
    }
    return done;
}

int32_t CSpeexDecomp::concealLoss(void* destination, int32_t frames)
{
    speex_decode_int(m_decoder, nullptr, m_buffer.get());
    m_position = 0;
    auto* out = static_cast<int16_t*>(destination);
    return deliver(out, std::max(frames, 0));
}

int32_t CSpeexDecomp::getActivityLevel() const
{
    int activity = 0;
    speex_decoder_ctl(m_decoder, SPEEX_GET_ACTIVITY, &activity);
    return activity;
}

} // namespace media
