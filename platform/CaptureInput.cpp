#include "platform/CaptureInput.h"

#if TARMO_HAVE_SDL2
#include "platform/SdlLibrary_p.h"
#endif

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {

ScriptedCaptureInput::ScriptedCaptureInput(CaptureScript script)
    : m_script(std::move(script))
{
}

ScriptedCaptureInput::~ScriptedCaptureInput() { stop(); }

bool ScriptedCaptureInput::start(uint32_t sampleRate, uint32_t chunkSamples, Deliver deliver)
{
    MutexLocker guard(m_lock);
    if (isRunning() || sampleRate == 0 || chunkSamples == 0 || !deliver)
        return false;
    m_rate = sampleRate;
    m_chunkSamples = chunkSamples;
    m_deliver = std::move(deliver);
    m_pendingScaled = 0;
    m_chunk.clear();
    m_chunk.reserve(chunkSamples);
    m_running.store(true, std::memory_order_release);
    return true;
}

void ScriptedCaptureInput::stop()
{
    MutexLocker guard(m_lock);
    m_running.store(false, std::memory_order_release);
    m_deliver = nullptr;
}

int16_t ScriptedCaptureInput::sampleAt(uint64_t index) const
{
    if (!m_script.samples.empty()) {
        // Resampled by picking the nearest earlier source sample.
        const uint32_t sourceRate = m_script.sampleRate ? m_script.sampleRate : m_rate;
        const uint64_t source = index * sourceRate / m_rate;
        return m_script.samples[source % m_script.samples.size()];
    }
    const double phase = 2 * std::numbers::pi * m_script.toneHz * double(index) / m_rate;
    return int16_t(std::lround(m_script.toneAmplitude * std::sin(phase)));
}

void ScriptedCaptureInput::advance(uint64_t nanoseconds)
{
    MutexLocker guard(m_lock);
    if (!isRunning())
        return;
    m_pendingScaled += nanoseconds * m_rate;
    uint64_t due = m_pendingScaled / 1'000'000'000ull;
    m_pendingScaled %= 1'000'000'000ull;
    while (due-- > 0 && isRunning()) {
        m_chunk.push_back(sampleAt(m_delivered++));
        if (m_chunk.size() == m_chunkSamples) {
            // The callback may stop the source; its object stays alive meanwhile.
            Deliver deliver = m_deliver;
            deliver(m_chunk);
            m_chunk.clear();
        }
    }
}

// ---- SDL2.

struct SdlCaptureInput::State {
    Deliver deliver;

#if TARMO_HAVE_SDL2
    static void callback(void* user, Uint8* stream, int length)
    {
        auto* state = static_cast<State*>(user);
        state->deliver(std::span<const int16_t>(reinterpret_cast<const int16_t*>(stream), size_t(length) / 2));
    }
#endif
};

SdlCaptureInput::SdlCaptureInput() = default;

SdlCaptureInput::~SdlCaptureInput() { stop(); }

bool SdlCaptureInput::available() { return TARMO_HAVE_SDL2 != 0; }

bool SdlCaptureInput::start(uint32_t sampleRate, uint32_t chunkSamples, Deliver deliver)
{
    if (isRunning() || sampleRate == 0 || chunkSamples == 0 || !deliver)
        return false;
#if TARMO_HAVE_SDL2
    const detail::SdlLibrary* sdl = detail::startAudioSubsystem(m_subsystem);
    if (!sdl)
        return false;
    m_state = std::make_unique<State>();
    m_state->deliver = std::move(deliver);
    SDL_AudioSpec wanted{};
    wanted.freq = int(sampleRate);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = uint16_t(std::min<uint32_t>(chunkSamples, 32'768));
    wanted.callback = State::callback;
    wanted.userdata = m_state.get();
    SDL_AudioSpec obtained{};
    // No change allowed: SDL converts from what the device records.
    m_device = sdl->OpenAudioDevice(nullptr, 1, &wanted, &obtained, 0);
    if (m_device != 0) {
        sdl->PauseAudioDevice(m_device, 0);
        return true;
    }
    stop();
#else
    (void)sampleRate;
    (void)chunkSamples;
    (void)deliver;
#endif
    return false;
}

void SdlCaptureInput::stop()
{
#if TARMO_HAVE_SDL2
    detail::closeAudioDevice(m_device, m_subsystem);
#endif
    m_state.reset();
}

} // namespace platform
