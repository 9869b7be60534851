// One display tree with what the player keeps per tree: the root node, the root
// transform, the stage surface, the button trackers, the focus rectangle, the stack of
// timelines under construction and the pre-render queues. The player owns one for the
// stage; windows, preloaded movies and off-screen drawing make their own.
#pragma once

#include "player/display/TransformBlock.h"

#include "memory/GCHiddenPointer.h"
#include "memory/GCObject.h"
#include "memory/GCWeakRef.h"
#include "memory/List.h"
#include "memory/WriteBarrier.h"

#include <cstdint>

namespace render {
class RColor;
}

namespace vello {

class CTGlobals;
class CorePlayer;
class ScriptPlayer;
class SObject;
struct SCharacter;
struct PlaceRecord;
class ScriptThread;

namespace coreplayer {
class Surface;
}

// The button under the pointer (or a finger) and what it was when last seen.
struct ButtonTracker {
    // State: 1 idle, 2 over, 3 down, 4 out-down.
    Gelmo::GCWeakRef* node = nullptr;
    int32_t state = 0;
    Gelmo::GCHiddenPointer<SObject*> parent;
    SCharacter* character = nullptr;
    uint16_t depth = 0;
    uint16_t ratio = 0;
};

class DisplayList : public Gelmo::GCFinalizedObject {
public:
    static constexpr uint32_t kArrayCapacity = 128;
    static constexpr uint32_t kRedOutline = 0xFFFF0000;

    // Allocated zero-filled from `gc` (scanned, finalised) and constructed.
    static DisplayList* create(CTGlobals* globals, Gelmo::GC* gc);

    DisplayList(CTGlobals* globals, Gelmo::GC* gc);
    ~DisplayList() override;

    // The root node: identity matrix, visible, scales 100, the stage surface and the
    // list's root character.
    void createRoot(Gelmo::GC* gc);
    // Forgets any hit-test answer.
    void resetHitCache();
    // Deletes a node's colour chain in order; the head becomes null.
    static void releaseColours(DisplayList* list, render::RColor*& head);
    // Drops the render caches of every node of the tree.
    void dropRenderCaches();

    TransformBlock baseTransform;
    Gelmo::WriteBarrier<SObject> root;
    // Owned: destroyed with the list.
    SCharacter* rootCharacter = nullptr;
    ScriptPlayer* rootScriptPlayer = nullptr;
    // Red, green, blue, alpha; all zero: the canvas is not cleared.
    uint8_t background[4] = {};
    int32_t backgroundPriority = 0;
    uint32_t backgroundCopy = 0;
    Gelmo::List<void*> smallArray;
    uint8_t quality = 0;
    uint8_t smoothing = 0;
    // The first is set by a device-text edit text definition, the second by attaching a
    // text node to the list.
    uint8_t deviceText[2] = {};
    uint8_t constructing = 0;
    Gelmo::WriteBarrier<SObject> oldChildren;
    // The timelines whose frame is being constructed; the top is where placements go.
    Gelmo::List<SObject*> constructionStack;
    uint8_t editTextPlaced = 0;
    ButtonTracker primaryButton;
    ButtonTracker secondaryButton;
    render::SRECT focusRect;
    uint8_t focusRectEnabled = 1;
    Gelmo::WeakRefList<SObject> preRenderQueue;
    Gelmo::WeakRefList<SObject> preRendered;
    double preRenderScale[2] = {};
    int32_t touchListenerCount = 0;
    int32_t gestureListenerCount = 0;
    int32_t screenAreas[4] = {};
    render::SRECT screenRects[4];
    int32_t screenCount = 0;
    uint8_t displayChanged = 0;
    uint8_t hitCacheValid = 0;
    uint8_t hitCacheFlag = 0;
    void* hitCacheResult = nullptr;
    int32_t hitCacheX = 0;
    int32_t hitCacheY = 0;
    CorePlayer* player = nullptr;
    coreplayer::Surface* stageSurface = nullptr;
    uint8_t surfaceFlag = 0;
    // Counted references of layers above the player, held by their plain count.
    Gelmo::RCObject* rootDisplayObject = nullptr;
    void* view = nullptr;
    void* canvasProvider = nullptr;
    // Arrow-key focus candidates: up, down, right, left.
    SObject* focusCandidates[4] = {};
    render::SRECT focusCandidateRects[4] = {};
    Gelmo::WriteBarrier<SObject> focusRectOwner;
    render::SRECT focusTargetRect = {};
    Gelmo::WriteBarrier<SObject> savedFocusTarget;
    render::SRECT savedFocusRect = {};
    uint32_t outlineColour = kRedOutline;
    uint8_t noClear = 0;
    Gelmo::List<void*> frameConstructedListeners;
    Gelmo::List<void*> exitFrameListeners;
    Gelmo::List<void*> enterFrameListeners;
    Gelmo::List<void*> fourthListeners;
    float contentScale = 1.0f;
    render::SRECT secondRect;
    void* nativeWindow = nullptr;
    uint8_t surfacesUpdated = 0;
    uint8_t gpuStageCache = 0;
    float letterboxScale = 1.0f;
    int32_t letterboxOffsets[2] = {};

    // ---- Frame building by the timelines (DisplayListStage.cpp, PlacementStandIns.cpp).
    // The loading context of the last built timeline: the URL (owned copy), the context's
    // number, four numbers of the context's movie and a flag byte of it.
    struct LoadContext {
        char* url;
        int32_t number;
        int32_t movieNumbers[4];
        uint8_t movieFlag;
    };
    LoadContext loadContext = {};
    // The stage colour. Applies when `priority` is -1 (which leaves the stored priority)
    // or above the stored priority; the same colour again invalidates nothing.
    void setBackgroundColor(render::SRGB colour, int32_t priority);
    // Copies the timeline's loading context; a timeline without one clears the record.
    void setLoadContext(ScriptThread* timeline);
    // Frees the URL copy and zeroes the numbers and the flag.
    void clearLoadContext();
    // The bracket around a timeline's tag run that records the executing movie.
    void beginExecutingMovie(ScriptThread* timeline) { setLoadContext(timeline); }
    void endExecutingMovie() { clearLoadContext(); }
    // The placement engine's operations; recording stand-ins until it lands.
    static SObject* placeObject(CorePlayer* player, SObject* parent, PlaceRecord& record);
    static void moveObject(CorePlayer* player, SObject* parent, PlaceRecord& record);
    bool removeObjectAtDepth(CorePlayer* player, SObject* parent, int32_t depth, ScriptThread* timeline);
    void beginFrameConstruction(SObject* node);
    void constructFrame();

private:
    Gelmo::GC* m_gc;
};

} // namespace vello
