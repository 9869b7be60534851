// The X display of SDL's window, watched for its loss. Xlib's own answer to a broken
// connection (the X server went, or the window was killed) is `exit(1)` from inside
// whatever call found it, on whichever thread, which runs the process's exit handlers in
// the middle of a run. While the display is watched, a broken connection is recorded
// instead and Xlib's later calls on it return at once: the backend ends the run as its
// termination.
//
// SDL talks to the server over a second connection of its own too, to wake a wait on
// its events from another thread; that connection cannot be watched, so a watched
// window's backend waits on the display's descriptor itself and never has SDL wait.
//
// Private to the platform folder. Built when SDL2's headers are found; a no-op where SDL
// shows its window through another driver, or where the X library cannot let a client
// outlive its connection (before libX11 1.7).
#pragma once

#if TARMO_HAVE_SDL2

namespace platform::detail {

// Starts watching the display SDL shows `window` on (an `SDL_Window*`); whether it
// could. One display is watched at a time.
bool watchX11Display(void* window);
// Whether the watched display's connection broke since the watch began.
bool x11DisplayLost();
// The watched display's connection, to wait on; -1 when none is watched.
int x11DisplayDescriptor();
// Whether events of the watched display are queued already, read from its connection
// or still to be read (its pending requests are sent first).
bool x11EventsPending();
// Ends the watch, once SDL has closed the display (its close may find the break too).
void unwatchX11Display();

} // namespace platform::detail

#endif
