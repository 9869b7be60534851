// The requests a person sends a running program to stop: Ctrl-C (SIGINT) and SIGTERM.
// While they are watched, the first one is recorded for the backends, which end their run
// at their next turn, and passed on to the handler that was there before (SDL's, which
// turns it into its quit event); a second one ends the process as the signal does
// unwatched. A signal ignored when the watch starts stays ignored.
#pragma once

namespace platform {

// Starts the watch with no signal recorded (nothing when it is on already).
void watchStopSignals();
// Puts back the handlers that were there before, and forgets the signal.
void unwatchStopSignals();
// The first signal received during the watch in force, or 0.
int stopSignal();
// "SIGINT" or "SIGTERM"; "a signal" for any other number.
const char* stopSignalName(int signal);

} // namespace platform
