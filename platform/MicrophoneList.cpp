#include "platform/MicrophoneList.h"

#include <algorithm>

#if TARMO_HAVE_SDL2
#include "platform/SdlLibrary_p.h"
#endif

namespace platform {

SdlMicrophoneList::~SdlMicrophoneList()
{
#if TARMO_HAVE_SDL2
    if (m_subsystem)
        detail::sdlLibrary()->QuitSubSystem(SDL_INIT_AUDIO);
#endif
}

bool SdlMicrophoneList::startAudio()
{
#if TARMO_HAVE_SDL2
    if (!m_subsystem && detail::sdlLibrary()) {
        detail::quietSoundLibraries();
        m_subsystem = detail::sdlLibrary()->InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
#endif
    return m_subsystem;
}

int32_t SdlMicrophoneList::count()
{
#if TARMO_HAVE_SDL2
    if (startAudio())
        return std::max(detail::sdlLibrary()->GetNumAudioDevices(1), 0);
#endif
    return 0;
}

std::string SdlMicrophoneList::name(int32_t index)
{
#if TARMO_HAVE_SDL2
    if (startAudio() && index >= 0)
        if (const char* text = detail::sdlLibrary()->GetAudioDeviceName(index, 1))
            return text;
#else
    (void)index;
#endif
    return {};
}

} // namespace platform
