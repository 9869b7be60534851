// A slow job the player hands to its background work manager (`queueBackgroundWork` of
// the player): the manager's one worker thread runs the queued works one at a time in
// the order they came, and each finished work completes on the player's thread, through
// the player's message queue. The manager owns a work from its queueing on and deletes
// it after its completion, or when it shuts down with the work still pending.
#pragma once

namespace vello {

class BackgroundWork {
public:
    BackgroundWork() = default;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;
    // Runs on the player's thread (or, for a work whose run is under way at a shutdown,
    // after the worker has finished with it).
    virtual ~BackgroundWork() = default;

    // The work, on the worker thread.
    virtual void run() = 0;
    // On the player's thread, inside its entry, after `run` returned.
    virtual void complete() {}
    // On the player's thread when the manager shuts down with the work queued or
    // running: for the running one while `run` may still be under way.
    virtual void abandon() {}
};

} // namespace vello
