// A timeline as the display list knows it: the parser over its tags, the plain fields
// that placement, frame construction, removal and the hit test read and set, and the
// operations they start on it. The movie's timeline (`ScriptThread`) derives from it and
// implements the operations; a movie is its own root timeline, and what the display list
// knows of the movie itself is its `DisplayMovie`.
#pragma once

#include "player/core/SParser.h"
#include "player/objects/ScriptObject.h"

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>

namespace vello {

class ActionList;
struct ConsumerHandle;
class DisplayList;
class DisplayMovie;
class ScriptPlayer;
class SObject;
struct ClipActionHolder;
struct PlaceRecord;

class DisplayTimeline : public Gelmo::GCFinalizedObject, public SParser {
public:
    // Timeline flags.
    // On reaching the end while playing, go back to frame 0.
    static constexpr uint16_t kLoop = 0x0001;
    static constexpr uint16_t kPlaying = 0x0002;
    // Set with kPlaying by play, cleared with it by resetMedia.
    static constexpr uint16_t kMediaPlaying = 0x0004;
    // The load event: set by placement, read by the intake.
    static constexpr uint16_t kNoLoadEvent = 0x0008;
    static constexpr uint16_t kEndReached = 0x0010;
    static constexpr uint16_t kSkipAdvance = 0x0020;
    // The frames before a seek target run: no actions, sound starts or constructors.
    static constexpr uint16_t kCatchingUp = 0x0040;
    // The next stream block is the first after a start or a seek.
    static constexpr uint16_t kStreamRestart = 0x0080;
    static constexpr uint16_t kStreamSeekPending = 0x0100;
    static constexpr uint16_t kDetached = 0x0200;
    // The root object was made by buildFrame, not by a parent's placement.
    static constexpr uint16_t kRootCreated = 0x0800;
    // A new timeline: loop, playing, media playing, stream restart.
    static constexpr uint16_t kInitialFlags = kLoop | kPlaying | kMediaPlaying | kStreamRestart;

    // Clip events.
    static constexpr uint32_t kEventLoad = 0x0001;
    static constexpr uint32_t kEventEnterFrame = 0x0002;
    static constexpr uint32_t kEventData = 0x0100;
    static constexpr uint32_t kEventInitialize = 0x0200;
    static constexpr uint32_t kEventKeyDown = 0x0040;
    static constexpr uint32_t kEventKeyUp = 0x0080;
    static constexpr uint32_t kEventConstruct = 0x40000;
    // triggerClipEvent's button-state selector when no button state is meant; 0 up,
    // 1 over, 2 down name the button frames "_up", "_over" and "_down".
    static constexpr int32_t kNoButtonState = -1;

    DisplayTimeline() = default;
    // A timeline that goes tells the media producers' lists it has gone.
    ~DisplayTimeline() override;

    // --- What the timeline does when the display list asks ---

    // Brings the timeline to `target`: forwards by running tags, with `seek` the frames
    // before the target caught up without actions and sounds, backwards by a rebuild from
    // the first frame. 0 done, 1 waiting, 2 end reached, or a failure (negative, or the
    // sticky load state).
    virtual int32_t buildFrame(int32_t target, bool seek = false) = 0;
    // Fires an ActionScript 1/2 clip event (a lifecycle one once per frame, enterFrame
    // starting a frame; an interactive one each time): the clip actions' matching records
    // and, from SWF 6 (a button state's frame label sought), the event method queued on
    // `list` (else the player's lists). True when something was queued or answered so.
    virtual bool triggerClipEvent(uint32_t event, int32_t keyCode = 0, int32_t buttonState = kNoButtonState,
                                  bool handlerFlag = false, ActionList* list = nullptr) = 0;
    // Goes to the frame labelled `label` (any case) and stops there; false when no
    // frame bears it.
    virtual bool seekLabel(const char* label) = 0;
    // Gives the clip's object the initialisation object's enumerable members (built-in
    // clip properties through the player) and lets it go.
    virtual void applyInitObject() = 0;
    // The clip-action records of the timeline's clip, or null.
    virtual const ClipActionHolder* clipActionHolder() const { return nullptr; }
    // The clip-action record that placements add their blocks to, or null for a
    // timeline that keeps none.
    virtual ClipActionHolder* clipActions() { return nullptr; }
    // The placement of the timeline's clip carried clip actions: a timeline with a
    // behaviour list keeps where they are, for a copy of the clip.
    virtual void keepClipActions(const PlaceRecord&) {}
    // `player` as the display list knows it, or null.
    virtual DisplayMovie* displayMovie() const = 0;
    // The timeline is its movie's own root timeline. Reads no more of the movie than its
    // address, which may be finalised already in a collection.
    virtual bool isMainTimeline() const = 0;

    // --- Bindings ---

    // The display list the timeline's objects live in.
    void setDisplayList(DisplayList* list) { display = list; }
    void setRootObject(SObject* object);
    // The same, binding the timeline's older-engine object: with `create`, a timeline
    // without one gets the object that stands for its clip (the one `object` already
    // answers to scripts, else a new one bound to it, in the movie's context), which the
    // node takes as its own when scripts first reach it (ObjectHost::clipObjectOf); an
    // object made before the timeline had a root stands for `object` from now on. A
    // newer-engine movie's timelines keep their ordinary objects: their nodes hold
    // display objects of the newer engine.
    void setRootObject(SObject* object, bool create);
    // The counted store of `scriptObject`.
    void setScriptObject(ScriptObject* object);

    int16_t loadState = 0;
    uint16_t flags = 0;
    // The movie the timeline plays; a movie's own root timeline plays the movie. The
    // display list only hands it on: what it reads of the movie it reads through
    // `displayMovie`.
    ScriptPlayer* player = nullptr;
    int32_t startPos = 0;
    int32_t scriptLen = 0;
    // Where the timeline's tags start in its movie's whole stream (0 for a movie).
    int32_t dataOffset = 0;
    int32_t numFrames = 0;
    // The depth in the parent; a movie's level number.
    int32_t depth = 0;
    DisplayList* display = nullptr;
    // The timeline's own node (a movie's root clip); its script object is the node's.
    SObject* rootObject = nullptr;
    void* scriptObject = nullptr;
    // The timeline's slot in the player's list of new timelines; 0: not listed.
    uint32_t newThreadSlot = 0;
    // ---- Removal (FrameConstruction.cpp): the clip's unload has begun.
    bool unloading = false;
    // ---- Placement (Placement.cpp): the timeline that owns this one (the parent's, or
    // for a movie that searches for its owner the nearest ancestor movie that does not).
    DisplayTimeline* ownerTimeline = nullptr;

    // --- Older-engine clip construction ---
    // A clip that script placed while it ran was built and constructed at once (the
    // mark of movies before SWF 10; later ones mark the clip's object).
    bool constructedBit = false;
    // The object whose members the clip takes when it is constructed (counted), or null.
    Gelmo::WriteBarrierRC<ScriptObject> initObject;
    // Shared with the media producers' nodes that name the timeline; null until it first
    // registers with one. The timeline holds one reference.
    ConsumerHandle* consumerHandle = nullptr;
};

} // namespace vello
