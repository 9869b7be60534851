#include "platform/SpeakerOutput.h"

#if TARMO_HAVE_SDL2
#include "platform/SdlLibrary_p.h"
#endif

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

// The two periods the device thread plays from, oldest first.
class SdlSpeakerOutput::Device {
public:
    Device(const SpeakerFormat& format, uint32_t periodBytes, Fill fill)
        : m_format(format)
        , m_fill(std::move(fill))
    {
        for (Period& period : m_periods) {
            period.bytes.assign(periodBytes, format.silenceByte());
            period.size = std::min<size_t>(m_fill(period.bytes), periodBytes);
        }
    }

    // The device wants `out` filled: the periods' bytes in order, each period refilled once
    // it has all been played.
    void pull(std::span<uint8_t> out)
    {
        while (!out.empty()) {
            Period& period = m_periods[m_head];
            const size_t length = std::min(out.size(), period.size - m_offset);
            std::memcpy(out.data(), period.bytes.data() + m_offset, length);
            out = out.subspan(length);
            m_offset += length;
            if (m_offset < period.size)
                continue;
            m_periodsPlayed.fetch_add(1, std::memory_order_acq_rel);
            m_offset = 0;
            m_head = (m_head + 1) % kPeriods;
            period.size = std::min<size_t>(m_fill(period.bytes), period.bytes.size());
            // A fill that wrote nothing would leave nothing to play: silence stands in.
            if (period.size == 0 && m_periods[m_head].size == 0) {
                std::memset(out.data(), m_format.silenceByte(), out.size());
                return;
            }
        }
    }

    uint64_t periodsPlayed() const { return m_periodsPlayed.load(std::memory_order_acquire); }

#if TARMO_HAVE_SDL2
    static void SDLCALL fill(void* self, Uint8* stream, int length)
    {
        static_cast<Device*>(self)->pull(std::span<uint8_t>(stream, size_t(length)));
    }
#endif

private:
    struct Period {
        std::vector<uint8_t> bytes;
        size_t size = 0;
    };

    SpeakerFormat m_format;
    Fill m_fill;
    std::array<Period, kPeriods> m_periods;
    size_t m_head = 0;
    size_t m_offset = 0;
    std::atomic<uint64_t> m_periodsPlayed{0};
};

SdlSpeakerOutput::SdlSpeakerOutput() = default;

SdlSpeakerOutput::~SdlSpeakerOutput() { stop(); }

bool SdlSpeakerOutput::available() { return TARMO_HAVE_SDL2 != 0; }

uint64_t SdlSpeakerOutput::periodsPlayed() const { return m_state ? m_state->periodsPlayed() : 0; }

bool SdlSpeakerOutput::start(const SpeakerFormat& format, uint32_t periodBytes, Fill fill)
{
    if (isRunning() || format.bytesPerFrame() == 0 || periodBytes < format.bytesPerFrame())
        return false;
#if TARMO_HAVE_SDL2
    const detail::SdlLibrary* sdl = detail::startAudioSubsystem(m_subsystem);
    if (!sdl)
        return false;
    m_state = std::make_unique<Device>(format, periodBytes, std::move(fill));
    SDL_AudioSpec wanted{};
    wanted.freq = int(format.sampleRate);
    // 8-bit live audio comes unsigned, as the decoders make it.
    wanted.format = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    wanted.channels = uint8_t(format.channels);
    wanted.samples = uint16_t(std::min<uint32_t>(periodBytes / format.bytesPerFrame(), 32'768));
    wanted.callback = Device::fill;
    wanted.userdata = m_state.get();
    SDL_AudioSpec obtained{};
    // No change allowed: SDL converts to what the device plays.
    m_device = sdl->OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (m_device != 0) {
        sdl->PauseAudioDevice(m_device, 0);
        return true;
    }
    stop();
#else
    (void)format;
    (void)periodBytes;
    (void)fill;
#endif
    return false;
}

void SdlSpeakerOutput::stop()
{
#if TARMO_HAVE_SDL2
    detail::closeAudioDevice(m_device, m_subsystem);
#endif
    m_state.reset();
}

} // namespace platform
