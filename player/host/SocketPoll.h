// The per-tick service of the client sockets: every client of the message queue that is
// a socket (its socket view) is polled once, on the main thread, while its player runs
// and is not suspended. The sockets themselves live above the player; it reaches them
// only through this view.
#pragma once

namespace vello {

class ASyncManager;

class PolledSocket {
public:
    // Main thread: the connect's result, the send queue, at most one receive.
    virtual void poll() = 0;

protected:
    ~PolledSocket() = default;
};

// Polls the manager's open socket clients. The walk goes over the ids of a copy of the
// client list, each found again before its poll: a poll's notifications run script code
// that makes and closes sockets. It stops at the first socket whose player is gone or
// shutting down, and skips those whose player is suspended.
void pollSockets(ASyncManager& manager);

} // namespace vello
