// SDL2, loaded when a window or its sound is first asked for rather than by the program's
// loader: the library pulls in some fifty others (X11, Wayland, the sound servers and
// their codecs), which would be mapped and relocated at every start, a headless run's
// too. The SDL window backend and its sound output call SDL through this table of the
// functions they use; the headers give the types and the constants, nothing is linked.
//
// Private to the platform folder. Built when SDL2's headers are found.
#pragma once

#if TARMO_HAVE_SDL2

#include <SDL.h>

namespace platform::detail {

// The SDL functions the backend and the sound output call, by their names without the
// `SDL_` prefix.
#define TARMO_SDL_FUNCTIONS(X) \
    X(GetError)                \
    X(GetHint)                 \
    X(InitSubSystem)           \
    X(QuitSubSystem)           \
    X(GetCurrentVideoDriver)   \
    X(RegisterEvents)          \
    X(PushEvent)               \
    X(PollEvent)               \
    X(PeepEvents)              \
    X(FlushEvent)              \
    X(WaitEventTimeout)        \
    X(StartTextInput)          \
    X(CreateWindow)            \
    X(DestroyWindow)           \
    X(GetWindowID)             \
    X(CreateRenderer)          \
    X(DestroyRenderer)         \
    X(SetRenderDrawColor)      \
    X(RenderClear)             \
    X(RenderCopy)              \
    X(RenderPresent)           \
    X(CreateTexture)           \
    X(DestroyTexture)          \
    X(UpdateTexture)           \
    X(OpenAudioDevice)         \
    X(PauseAudioDevice)        \
    X(CloseAudioDevice)        \
    X(GetNumAudioDevices)      \
    X(GetAudioDeviceName)      \
    X(SetClipboardText)        \
    X(GetClipboardText)        \
    X(HasClipboardText)        \
    X(free)

struct SdlLibrary {
#define TARMO_SDL_MEMBER(name) decltype(&::SDL_##name) name = nullptr;
    TARMO_SDL_FUNCTIONS(TARMO_SDL_MEMBER)
#undef TARMO_SDL_MEMBER
};

// The library with every function of the table found, loaded on the first call (from any
// thread) and kept for the rest of the process; null when it cannot be loaded or lacks
// one of them, and then `sdlLibraryProblem` says why.
const SdlLibrary* sdlLibrary();
const char* sdlLibraryProblem();
// The library's name as it is loaded, for the few functions looked up apart from the
// table (those declared by SDL's headers that bring the window systems' own).
const char* sdlLibraryName();

// Quiets the sound libraries SDL's drivers load, before SDL's sound starts: ALSA writes
// a line of its own to standard error for every step of a failed device probe (the
// output says once that it plays silently instead). Nothing where ALSA is not installed.
void quietSoundLibraries();

// An audio device of its own, for a live output or a capture source: the library with
// the audio subsystem started for it (`subsystem` set), or null.
const SdlLibrary* startAudioSubsystem(bool& subsystem);
// Closes the device (waiting for a running callback) and quits the subsystem it started;
// harmless for either when it is not open.
void closeAudioDevice(uint32_t& device, bool& subsystem);

} // namespace platform::detail

#endif
