#include "platform/RealtimeAudioOutput.h"

#if TARMO_HAVE_SDL2
#include "platform/SdlLibrary_p.h"
#endif

namespace platform {

#if TARMO_HAVE_SDL2
namespace {

// The loaded library; called only once the device's subsystem has started.
const detail::SdlLibrary& sdl()
{
    return *detail::sdlLibrary();
}

} // namespace
#endif

// The queue the SDL2 device pulls from on its own thread.
class SdlAudioOutput::Device final : public QueuedAudioOutput {
public:
    bool open(Callback callback) override
    {
        beginOpen(std::move(callback));
        return true;
    }
    void close() override { endClose(); }

#if TARMO_HAVE_SDL2
    static void SDLCALL fill(void* self, Uint8* stream, int length)
    {
        static_cast<Device*>(self)->pull(std::span<uint8_t>(stream, size_t(length)));
    }
#endif
};

SdlAudioOutput::SdlAudioOutput() = default;

SdlAudioOutput::~SdlAudioOutput()
{
    close();
}

bool SdlAudioOutput::available()
{
    return TARMO_HAVE_SDL2 != 0;
}

bool SdlAudioOutput::open(Callback callback)
{
    if (isOpen())
        return false;
#if TARMO_HAVE_SDL2
    if (detail::sdlLibrary())
        detail::quietSoundLibraries();
    m_subsystem = detail::sdlLibrary() && sdl().InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (m_subsystem) {
        auto device = std::make_unique<Device>();
        device->setVolume(volume());
        device->open(callback);
        SDL_AudioSpec wanted{};
        wanted.freq = int(AudioFormat::kSampleRate);
        wanted.format = AUDIO_S16SYS;
        wanted.channels = uint8_t(AudioFormat::kChannels);
        wanted.samples = uint16_t(AudioFormat::kFramesPerBuffer);
        wanted.callback = Device::fill;
        wanted.userdata = device.get();
        SDL_AudioSpec obtained{};
        m_device = sdl().OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (m_device != 0) {
            m_queue = std::move(device);
            sdl().PauseAudioDevice(m_device, 0);
            return true;
        }
        sdl().QuitSubSystem(SDL_INIT_AUDIO);
        m_subsystem = false;
    }
#endif
    // No device: play in real time into nothing rather than refuse.
    if (m_log && !m_toldSilent) {
        m_toldSilent = true;
        m_log("no audio device: playing silently.");
    }
    auto fallback = std::make_unique<RealtimeNullAudioOutput>();
    fallback->setVolume(volume());
    if (!fallback->open(std::move(callback)))
        return false;
    m_queue = std::move(fallback);
    return true;
}

uint32_t SdlAudioOutput::enqueue(std::span<const uint8_t> bytes)
{
    return m_queue ? m_queue->enqueue(bytes) : 0;
}

void SdlAudioOutput::close()
{
#if TARMO_HAVE_SDL2
    if (m_device != 0) {
        // Waits for a running fill.
        sdl().CloseAudioDevice(m_device);
        m_device = 0;
    }
    if (m_subsystem) {
        sdl().QuitSubSystem(SDL_INIT_AUDIO);
        m_subsystem = false;
    }
#endif
    if (m_queue) {
        m_queue->close();
        m_queue.reset();
    }
}

void SdlAudioOutput::setVolume(float volume)
{
    AudioOutput::setVolume(volume);
    if (m_queue)
        m_queue->setVolume(volume);
}

bool SdlAudioOutput::isOpen() const
{
    return m_queue && m_queue->isOpen();
}

uint64_t SdlAudioOutput::buffersPlayed() const
{
    return m_queue ? m_queue->buffersPlayed() : 0;
}

} // namespace platform
