#include "platform/SdlX11Display_p.h"

#if TARMO_HAVE_SDL2

#include "platform/SdlLibrary_p.h"

#include <SDL_syswm.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>

namespace platform::detail {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

using SetIOErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
using SetIOErrorExitHandler = void (*)(Display*, XIOErrorExitHandler, void*);
using DisplayQuery = int (*)(Display*);
using GetWindowWMInfo = SDL_bool (*)(SDL_Window*, SDL_SysWMinfo*);

// The X library's functions, found once the watch begins.
struct X11 {
    SetIOErrorHandler setIOErrorHandler = nullptr;
    SetIOErrorExitHandler setIOErrorExitHandler = nullptr;
    DisplayQuery connectionNumber = nullptr;
    DisplayQuery pending = nullptr;
};

// Xlib's handlers are process-wide (the error handler) or per display (the exit
// handler), and run on whichever thread found the break: plain words and one flag.
X11 g_x11;
std::atomic<Display*> g_display{nullptr};
std::atomic<bool> g_lost{false};
XIOErrorHandler g_previousHandler = nullptr;

// Called first: the watched display's break is recorded, and nothing printed (the run
// says why it stopped); another display's goes where it went before.
int ioErrorHandler(Display* display)
{
    if (display != g_display.load())
        return g_previousHandler ? g_previousHandler(display) : 0;
    g_lost.store(true);
    return 0;
}

// Called next, in place of the exit: returning leaves the display marked broken.
void ioErrorExit(Display*, void*)
{
    g_lost.store(true);
}

template <class Function>
bool find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

} // namespace

bool watchX11Display(void* window)
{
    const SdlLibrary* sdl = sdlLibrary();
    const char* const driver = sdl ? sdl->GetCurrentVideoDriver() : nullptr;
    if (!driver || std::strcmp(driver, "x11") != 0 || g_display.load())
        return false;
    // Both libraries are loaded by now: SDL's, and the X library its driver loaded.
    // Neither handle is closed: neither library is unloaded while SDL runs.
    void* const sdlHandle = dlopen(sdlLibraryName(), RTLD_NOW | RTLD_NOLOAD);
    void* const x11Handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!sdlHandle || !x11Handle)
        return false;
    GetWindowWMInfo getInfo = nullptr;
    X11 x11;
    if (!find(sdlHandle, "SDL_GetWindowWMInfo", getInfo) || !find(x11Handle, "XSetIOErrorHandler", x11.setIOErrorHandler)
        || !find(x11Handle, "XSetIOErrorExitHandler", x11.setIOErrorExitHandler)
        || !find(x11Handle, "XConnectionNumber", x11.connectionNumber) || !find(x11Handle, "XPending", x11.pending))
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!getInfo(static_cast<SDL_Window*>(window), &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return false;
    g_x11 = x11;
    g_lost.store(false);
    g_display.store(info.info.x11.display);
    g_previousHandler = g_x11.setIOErrorHandler(ioErrorHandler);
    g_x11.setIOErrorExitHandler(info.info.x11.display, ioErrorExit, nullptr);
    return true;
}

bool x11DisplayLost()
{
    return g_lost.load();
}

int x11DisplayDescriptor()
{
    Display* const display = g_display.load();
    return display ? g_x11.connectionNumber(display) : -1;
}

bool x11EventsPending()
{
    Display* const display = g_display.load();
    return display && !g_lost.load() && g_x11.pending(display) > 0;
}

void unwatchX11Display()
{
    if (!g_display.load())
        return;
    g_x11.setIOErrorHandler(g_previousHandler);
    g_previousHandler = nullptr;
    g_display.store(nullptr);
}

#else

bool watchX11Display(void*) { return false; }
bool x11DisplayLost() { return false; }
int x11DisplayDescriptor() { return -1; }
bool x11EventsPending() { return false; }
void unwatchX11Display() {}

#endif

} // namespace platform::detail

#endif
