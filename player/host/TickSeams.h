// The interfaces through which the frame tick, the resets and the activation entries
// reach other parts of the player, one per concept. The player holds a seam of each
// (`PlayerSeams.h`), where tests install recording fakes; each interface's own
// implementation calls the real operation:
//   ScriptEnvironment    the script environments' queued work and events
//   FrameStatistics      the frame statistics
//   StreamSounds         the timeline's stream state and channel
//   Broadcasts           the ActionScript 2 services
// or answers neutrally (does nothing) where its operation is not built yet (STAND-INS):
//   ClipProperties       the clip property writes
// The tick's mouse re-test goes through the view's `MouseDispatch` (`ViewSeams.h`).
#pragma once

#include <cstdint>

namespace ovrik {
class ScriptObject;
} // namespace ovrik

namespace vello {

class CorePlayer;
class DisplayList;
class ScriptObject;
class ScriptThread;
class SObject;

namespace tickseams {

// The script environments of the player's core: its queued work and the frame and
// activation events. Without a player core nothing happens.
class ScriptEnvironment {
public:
    virtual ~ScriptEnvironment() = default;
    // The core's "[execute-queued]" step: runs the queued scripts.
    virtual void executeQueued(CorePlayer& player);
    // The core's "[enterFrameEvent]" step for the stage of `list`.
    virtual void enterFrameEvent(CorePlayer& player, DisplayList& list);
    // "activate" or "deactivate" to the core's listeners.
    virtual void activateEvent(CorePlayer& player, bool active);
    // "activate" or "deactivate" to a native window's script object.
    virtual void windowActivateEvent(CorePlayer& player, ovrik::ScriptObject* window, bool active);
    // "closing" (`closing`) or "close" to a native window's script object; whether a
    // listener prevented it.
    virtual bool windowCloseEvent(CorePlayer& player, ovrik::ScriptObject* window, bool closing, bool cancelable);
};

class FrameStatistics {
public:
    virtual ~FrameStatistics() = default;
    virtual void recordFrameStatistics(CorePlayer& player);
};

// What the frame tick learns of a timeline's streaming sound.
struct StreamSync {
    // The stream's channel exists, is attached to the output and is not stopped.
    bool attached = false;
    // The stream does not wait for more of the movie (its second halt).
    bool running = false;
    // The stream's current block is in place.
    bool blockReady = false;
    // The movie frame the sound has reached.
    int32_t framePosition = 0;
    // Milliseconds until the stream's next block.
    double waitMs = 0;
    // Samples in one block and the rate code (0 5.5 kHz, 1 11, 2 22, 3 44).
    int32_t samplesPerBlock = 0;
    int32_t rateCode = 3;
    // The streaming-sound state's override: the timeline follows whatever the position.
    bool overrideSync = false;
    // The sound drives the frame.
    bool drives() const { return attached && running && blockReady; }
};

class StreamSounds {
public:
    virtual ~StreamSounds() = default;
    // The timeline's streaming sound as the tick sees it: read from the timeline's stream
    // state and its channel.
    virtual StreamSync streamSync(ScriptThread& timeline);
};

class Broadcasts {
public:
    virtual ~Broadcasts() = default;
    // "onLoadInit" and the like, with the clip as the one argument.
    virtual void broadcastByName(CorePlayer& player, ScriptObject* listener, const char* event, SObject* clip);
};

// The clip property writes, the player's own (a test may hook them).
class ClipProperties {
public:
    virtual ~ClipProperties() = default;
    virtual void setClipProperty(CorePlayer& player, SObject* node, int32_t index, double value);
};

} // namespace tickseams

} // namespace vello
