// A slow job the player hands to its background work manager (`queueBackgroundWork` of
// the player): the manager's one worker thread runs the queued works one at a time in
// the order they came, and each finished work completes on the player's thread, through
// the player's message queue. The manager owns a work from its queueing on and deletes
// it after its completion, or when it stops with the work still waiting. The manager
// itself lives above the player (storage/background); its works are made on every floor.
#pragma once

namespace vello {

class CTFileManager;
class CorePlayer;

// What the worker thread lends the work it runs.
class BackgroundServices {
public:
    virtual ~BackgroundServices() = default;
    // The worker's own file manager, made on first use and kept for every work the worker
    // runs; it never leaves the worker thread.
    virtual CTFileManager* getFileManager() = 0;
};

class BackgroundWork {
public:
    BackgroundWork() = default;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;
    // Runs on the player's thread, except for a work that finished after its manager
    // closed: the worker deletes it as it posts its completion, after `cancel` ran.
    virtual ~BackgroundWork() = default;

    // The work, on the worker thread, outside every lock of the manager.
    virtual void run(BackgroundServices& services) = 0;
    // On the player's thread, inside its entry, after `run` returned; `player` is the one
    // the manager was made for.
    virtual void complete(CorePlayer*) {}
    // On the player's thread when the manager stops with the work waiting or running:
    // for the running one while `run` may still be under way, so it must be safe against
    // `run` (a flag that `run` reads).
    virtual void cancel() {}

    // The following work of the manager's queue; the manager's alone.
    BackgroundWork* next = nullptr;
};

} // namespace vello
