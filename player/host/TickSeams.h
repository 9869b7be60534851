// The points where the frame tick calls other parts of the player, each named after the
// operation it reaches. Tests put recording fakes into `hooks()`; without a hook a seam
// calls the real operation where it exists:
//   executeQueued, enterFrameEvent, activateEvent,
//   windowActivateEvent                           the script environments
//   recordFrameStatistics, updateStageLayout      the stage matrix and bounds
//   streamSync                                    the timeline's stream state and channel
//   broadcastByName                               the ActionScript 2 services
//   destroyChildren                               the node's subtree teardown
// and answers neutrally (does nothing) where its operation is not built yet (STAND-INS):
//   assignFocus                                   keyboard focus
//   setClipProperty                               the clip property writes
//   handleMouseEvent                              the view and mouse dispatch
#pragma once

#include <cstdint>
#include <functional>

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

struct Hooks {
    std::function<void()> executeQueued;
    std::function<void(DisplayList&)> enterFrameEvent;
    std::function<void(bool active)> activateEvent;
    std::function<void(ovrik::ScriptObject* window, bool active)> windowActivateEvent;
    std::function<void()> recordFrameStatistics;
    std::function<void(DisplayList&, int32_t mode)> updateStageLayout;
    std::function<void(DisplayList&, SObject* node)> assignFocus;
    std::function<void(SObject* node, int32_t index, double value)> setClipProperty;
    std::function<void(DisplayList&, int32_t kind, int32_t x, int32_t y)> handleMouseEvent;
    std::function<void(ScriptObject* listener, const char* event, SObject* clip)> broadcastByName;
    std::function<StreamSync(ScriptThread&)> streamSync;
    std::function<void(SObject* node)> destroyChildren;
};

// The hooks of the process (tests set and clear them on the main thread).
Hooks& hooks();

// The core's "[execute-queued]" step: runs the queued scripts.
void executeQueued(CorePlayer& player);
// The core's "[enterFrameEvent]" step for the stage of `list`.
void enterFrameEvent(CorePlayer& player, DisplayList& list);
// "activate" or "deactivate" to the core's listeners.
void activateEvent(CorePlayer& player, bool active);
// "activate" or "deactivate" to a native window's script object.
void windowActivateEvent(CorePlayer& player, ovrik::ScriptObject* window, bool active);
void recordFrameStatistics(CorePlayer& player);
void updateStageLayout(DisplayList& list, int32_t mode);
void assignFocus(DisplayList& list, SObject* node);
void setClipProperty(CorePlayer& player, SObject* node, int32_t index, double value);
// Event kind 2 is the re-test after a frame.
void handleMouseEvent(CorePlayer& player, DisplayList& list, int32_t kind, int32_t x, int32_t y);
// "onLoadInit" and the like, with the clip as the one argument.
void broadcastByName(CorePlayer& player, ScriptObject* listener, const char* event, SObject* clip);
// Destroys every descendant of a display node of `list`.
void destroyChildren(CorePlayer& player, DisplayList* list, SObject* node);
// The timeline's streaming sound as the tick sees it: read from the timeline's stream
// state and its channel.
StreamSync streamSync(ScriptThread& timeline);

} // namespace tickseams

} // namespace vello
