#include "platform/SdlLibrary_p.h"

#if TARMO_HAVE_SDL2

#include <dlfcn.h>

#include <string>

namespace platform::detail {

namespace {

// SDL2's library by the name every Linux build of it carries (its soname), found where
// the system's loader looks.
constexpr const char* kLibraryName = "libSDL2-2.0.so.0";

struct Loaded {
    SdlLibrary library;
    bool complete = false;
    std::string problem;
};

Loaded load()
{
    Loaded loaded;
    // Never closed: SDL's threads and exit handlers may run until the process ends.
    void* const handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* const error = dlerror();
        loaded.problem = std::string("cannot load SDL2: ") + (error ? error : kLibraryName);
        return loaded;
    }
#define TARMO_SDL_FIND(name)                                                                      \
    loaded.library.name = reinterpret_cast<decltype(loaded.library.name)>(dlsym(handle, "SDL_" #name)); \
    if (!loaded.library.name) {                                                                   \
        loaded.problem = std::string("SDL2 lacks SDL_") + #name;                                 \
        return loaded;                                                                            \
    }
    TARMO_SDL_FUNCTIONS(TARMO_SDL_FIND)
#undef TARMO_SDL_FIND
    loaded.complete = true;
    return loaded;
}

const Loaded& loaded()
{
    static const Loaded once = load();
    return once;
}

} // namespace

const SdlLibrary* sdlLibrary()
{
    const Loaded& library = loaded();
    return library.complete ? &library.library : nullptr;
}

const char* sdlLibraryProblem()
{
    return loaded().problem.c_str();
}

const char* sdlLibraryName()
{
    return kLibraryName;
}

namespace {

// ALSA's error handler, as its library declares it.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);

void dropAlsaError(const char*, int, const char*, int, const char*, ...) {}

} // namespace

void quietSoundLibraries()
{
    static const bool once = [] {
        // Kept loaded: it is the library SDL's ALSA driver loads too, so the handler set
        // here is the one its probe reports to.
        void* const handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        using SetHandler = int (*)(AlsaErrorHandler);
        const auto setHandler = reinterpret_cast<SetHandler>(dlsym(handle, "snd_lib_error_set_handler"));
        if (setHandler)
            setHandler(dropAlsaError);
        return setHandler != nullptr;
    }();
    (void)once;
}

const SdlLibrary* startAudioSubsystem(bool& subsystem)
{
    const SdlLibrary* sdl = sdlLibrary();
    if (!sdl)
        return nullptr;
    quietSoundLibraries();
    if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    subsystem = true;
    return sdl;
}

void closeAudioDevice(uint32_t& device, bool& subsystem)
{
    const SdlLibrary* sdl = sdlLibrary();
    if (device != 0) {
        sdl->CloseAudioDevice(device);
        device = 0;
    }
    if (subsystem) {
        sdl->QuitSubSystem(SDL_INIT_AUDIO);
        subsystem = false;
    }
}

} // namespace platform::detail

#endif
