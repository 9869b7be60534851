// One display tree with what the player keeps per tree: the root node, the root
// transform, the stage surface, the button trackers, the focus rectangle, the stack of
// timelines under construction and the pre-render queues. The player owns one for the
// stage; windows, preloaded movies and off-screen drawing make their own.
#pragma once

#include "player/core/Counted.h"
#include "player/display/TransformBlock.h"

#include "render/software/EdgeBuilder.h"

#include "memory/GCHiddenPointer.h"
#include "memory/GCObject.h"
#include "memory/GCWeakRef.h"
#include "memory/List.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <vector>

namespace render {
class IGPURenderInterface;
class RColor;
struct RRaster;
struct REdge;
}

namespace ovrik {
class String;
}

namespace vello {

class CTGlobals;
class DisplayHost;
class DisplayMovie;
class DisplayTimeline;
class SBitmapCore;
class SObject;
struct SCharacter;
class SecurityContext;
struct PlaceRecord;
class ScriptThread;

namespace coreplayer {
class Surface;
class DisplayView;
}
class CanvasProvider;
class TextInputObject;

// The button under the pointer (or a finger) and what it was when last seen.
struct ButtonTracker {
    // State: 1 idle, 2 over, 3 down, 4 out-down.
    Gelmo::GCWeakRef* node = nullptr;
    int32_t state = 0;
    Gelmo::GCHiddenPointer<SObject*> parent;
    SCharacter* character = nullptr;
    uint16_t depth = 0;
    uint16_t ratio = 0;

    // Forgets the tracked node and what identified it; the state stays.
    void reset();
};

// One entry of a display list's tab order: a node that takes the focus, its bounds on
// the stage and its order key (the player's, player/host/TabOrder.h).
struct TabOrderEntry {
    SObject* node = nullptr;
    render::SRECT bounds;
    int32_t key = 0;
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
    // The interactive node under a stage point (twips), or the nearest one within two
    // pixels; null off the stage. `flag` makes script-2 clips targets as a whole. A
    // repeated question is answered from a one-entry cache while nothing changed
    // (HitTest.cpp).
    SObject* hitTest(const render::SPOINT& point, bool flag);
    // The last node of the tree whose drawing covers a stage point, or null.
    SObject* objectUnderPoint(const render::SPOINT& point);
    // Forgets the focus, the construction state and the button trackers, then detaches
    // the tree from every list and attaches the root again (SObjectServices.cpp).
    void resetState();
    // Deletes a node's colour chain in order; the head becomes null.
    static void releaseColours(DisplayList* list, render::RColor*& head);
    // Drops the render caches of every node of the tree.
    void dropRenderCaches();

    // --- Dirty regions, services and script children (DirtyRegions.cpp,
    // DisplayServices.cpp, ScriptChildren.cpp) ---
    // The stage surface collects `rect` (widened).
    void invalidateRect(const render::SRECT& rect);
    // The whole stage is to be redrawn.
    void invalidateStage();
    // The stage is rebuilt: bounds, the whole stage, every node marked changed.
    void invalidateAll();
    void setCanvasProvider(CanvasProvider* provider);
    // Appends to the screen list (at most four), clipped to the view.
    void addScreenRect(const render::SRECT& rect);
    // The frame's changed areas in device twips, disjoint; answers their number (0-4).
    int32_t collectDirtyRects(render::SRECT* out);
    void setPlayer(DisplayHost* owner);
    // Answers the previous view.
    coreplayer::DisplayView* setView(coreplayer::DisplayView* next);
    render::IGPURenderInterface* renderInterface() const;
    // The anti-aliasing factor the list draws at: its stage surface's scale level.
    int32_t rasterScale() const;
    void stageTransform(MATRIX* out) const;
    void stageScale(double* x, double* y) const;
    // Something in the tree changed: the hit answer and the hit test's measure go.
    void markChanged();
    // The same without marking the display changed (the order of nodes changed, not
    // what they draw).
    void forgetHitAnswers();
    void clearScreenList() { screenCount = 0; }
    // Refreshes cached surfaces and device bounds after a change.
    void prepareSurfaces();
    // --- The render pass (DisplayRender.cpp) ---
    // Paints every dirty rectangle of the stage surface into its canvas, then empties
    // the list; a frame the canvas provider refuses leaves the whole stage dirty.
    void updateScreen();
    // Paints one rectangle (pixels) of the stage canvas: the background, the tree, the
    // focus and redraw outlines, in bands on the player's workers. With a render
    // interface the rectangle is one GPU frame on the main canvas instead.
    void render(const render::SRECT& rect);
    // The GPU frame over `rect` (pixels): the background cleared, the tree drawn through
    // the render interface with its masks in the stencil. The display context presents.
    void renderGpu(render::IGPURenderInterface& gpu, const render::SRECT& rect);
    // Runs the display objects' pre-render operation over the queued nodes; a changed
    // stage scale queues every node pre-rendered before once again.
    void preRender(render::RRaster* raster, const TransformBlock& state);
    // Recomputes and invalidates a shown focus rectangle (from `node`, else the focus
    // target), the area it had redrawn as well.
    void updateFocusRect(SObject* node);
    // The focus rectangle in the coordinates of `target` when the focused node draws
    // there, outlined in opaque yellow: through the GPU interface (answering null), else
    // as four bars of edges over `colour` handed to `stageRaster` and answered for
    // `releaseFocusEdges`.
    render::REdge* drawFocusRect(render::RColor* colour, coreplayer::Surface* target);
    // Four bars of one pixel at the stage's scale level around `rect` in `outlineColour`:
    // through the GPU interface (answering null), else handed to `stageRaster` and
    // answered for `releaseEdges`.
    render::REdge* buildRegionOutline(render::RColor* colour, const render::SRECT& rect);
    // Gives the edges back to the player's fixed-size items and releases what `colour`
    // prepared (either may be null).
    static void releaseEdges(render::RColor* colour, render::REdge* edges);
    // --- Rectangle edges and clip colours (RectEdges.cpp) ---
    // The two upright sides of `rect` through `m` over `colour`, wound by fill rule 2,
    // pushed on `*head` (the top and bottom are level and add nothing). With `list` at
    // a scale level above 1 and an unrotated matrix, a bitmap's rectangle has its
    // corners moved outwards onto whole pixels when the bitmap asks for it.
    static void addRectEdges(const render::SRECT& rect, const MATRIX& m, render::RColor* colour, DisplayList* list,
                             render::REdge** head, DisplayHost* player, SBitmapCore* bitmap);
    // One straight edge p0 to p1 (none when level), oriented downwards, from the
    // player's fixed-size items; nothing when they are exhausted.
    static void addEdge(const render::SPOINT& p0, const render::SPOINT& p1, render::RColor* colour, uint8_t fillRule,
                        render::REdge** head, DisplayHost* player);
    // A mask's coverage colour for the list's stage raster, pushed on `*head`.
    static render::RColor* newClipColour(DisplayList* list, render::RColor** head);
    // What the edge builders read of the stage raster: its sample factor and the
    // pass-through byte (kept current by `initEdgeBuilder`).
    render::EdgeTargetSettings edgeSettings;

    // `releaseEdges` for the edges of a focus rectangle that is shown.
    void releaseFocusEdges(render::RColor* colour, render::REdge* edges);
    // The rectangle the focus outline takes on a surface: moved by the cache surfaces of
    // the focused node's ancestors, or mapped through the first ancestor placed in 3-D.
    render::SRECT focusRectOnSurface(SObject* focused) const;
    // The frame-event listener arrays hold weak references to their listeners.
    static void addListenerRef(Gelmo::List<void*>& array, void* dispatcher);
    static void removeListenerRef(Gelmo::List<void*>& array, void* dispatcher);
    // Drops the dead entries and copies the live listeners into `out`.
    static void snapshotListeners(Gelmo::List<void*>& array, Gelmo::List<void*>& out);
    static void dropMovieListeners(DisplayList* list, DisplayHost* owner, const DisplayMovie* movie);
    // The pre-render queues hold the nodes of display objects cached with a matrix.
    void queuePreRender(SObject* node);
    static void forgetPreRender(DisplayList* list, SObject* node);
    void setNativeWindow(Gelmo::RCObject* object);
    // Asked by the render path before painting.
    static bool paintAllowed() { return true; }
    // Inserts `child` at `index` among `parent`'s children (0 first, the count appends).
    void addChild(SObject* child, SObject* parent, int32_t index, bool dispatchEvents);
    // Takes `node` out of its parent; raises EventDispatchRecursion when its removal is
    // under way.
    static void removeChild(DisplayHost* owner, SObject* node, bool dispatchEvents);
    // Every child below `parent` reachable once with the right parent, depths not
    // descending apart from script children, which keep their place.
    static bool chainIsIntact(const SObject* parent);
    // Asserts `chainIsIntact` in builds without NDEBUG (the walk costs a pass over the
    // chain); a null parent passes.
    static void checkChain(const SObject* parent);

    TransformBlock baseTransform;
    Gelmo::WriteBarrier<SObject> root;
    // Owned: destroyed with the list.
    SCharacter* rootCharacter = nullptr;
    // The movie the list shows, as its root timeline.
    DisplayTimeline* rootScriptPlayer = nullptr;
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
    // The stage's focus rectangle flag (`Stage.stageFocusRect`).
    uint8_t focusRectEnabled = 1;
    // The stage's default context menu flag (`Stage.showDefaultContextMenu`).
    uint8_t showDefaultMenu = 1;
    // The opaque word the player's window-resize request names this list's window by.
    uintptr_t windowHandle = 0;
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
    // The hit test's measure of the tree is valid while this stays; every change mark
    // clears it (0: nothing measured since).
    uint64_t hitGeneration = 0;
    DisplayHost* player = nullptr;
    // Counted by the list.
    CountedPtr<coreplayer::Surface> stageSurface;
    uint8_t surfaceFlag = 0;
    // Counted references of layers above the player, held by their plain count.
    Gelmo::RCObject* rootDisplayObject = nullptr;
    coreplayer::DisplayView* view = nullptr;
    // What the pointer is over, for the cursor: 1 a text link, 2 selectable text, 0 else.
    int32_t pointerMode = 0;
    // The edit-text node that took the last press on the list (a weak reference): its
    // field follows the pointer while the button is down and is the view's focused text
    // field. Null when none.
    Gelmo::GCWeakRef* pointerCapture = nullptr;
    // The edit-text node whose link the pointer was last over (a weak reference), told
    // when the pointer leaves it. Null when none.
    Gelmo::GCWeakRef* linkHover = nullptr;
    SObject* pointerCaptureNode() const
    {
        return pointerCapture ? static_cast<SObject*>(pointerCapture->get()) : nullptr;
    }
    // Set while a text field of the list has the focus: its gaining sets it, its losing
    // clears it.
    uint8_t textFocused = 0;
    // The platform's native text input, where there is one (not owned); none on this
    // host yet.
    TextInputObject* textInput = nullptr;
    CanvasProvider* canvasProvider = nullptr;
    // Arrow-key focus candidates: up, down, right, left.
    static constexpr int32_t kFocusUp = 0;
    static constexpr int32_t kFocusDown = 1;
    static constexpr int32_t kFocusRight = 2;
    static constexpr int32_t kFocusLeft = 3;
    static constexpr int32_t kFocusDirections = 4;
    SObject* focusCandidates[kFocusDirections] = {};
    render::SRECT focusCandidateRects[kFocusDirections] = {};
    // The focus-rectangle target: where keyboard navigation starts from, and its
    // rectangle (twips); both put aside at deactivation.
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
    Gelmo::RCObject* nativeWindow = nullptr;
    uint8_t surfacesUpdated = 0;
    uint8_t gpuStageCache = 0;
    // While set no node draws through its cache surface (a drawing into bitmap data):
    // the caches stay as they are for the stage.
    uint8_t noCaching = 0;
    // Set once a node of the list is placed in 3-D and by every bounds pass that meets one.
    uint8_t threeD = 0;
    // The rasteriser context the stage is drawn with: the stage surface's own, bound the
    // first time a node on the stage surface asks for its raster (null until then; a
    // test may bind its own); outlines hand their edges to it.
    render::RRaster* stageRaster = nullptr;
    float letterboxScale = 1.0f;
    int32_t letterboxOffsets[2] = {};

    // ---- Frame building by the timelines (DisplayListStage.cpp, Placement.cpp,
    // FrameConstruction.cpp).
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
    // Creates the node of `record`'s character at its depth under `parent` (null: a
    // free-standing node) and brings it to life; null when refused or failed.
    static SObject* placeObject(DisplayHost* player, SObject* parent, PlaceRecord& record);
    // Applies `record` to the node at its depth under `parent`; the node, or null when
    // there is none or scripts transform it.
    static SObject* moveObject(DisplayHost* player, SObject* parent, PlaceRecord& record);
    // The node's cache surface, made for the node's list and `player` when missing.
    static coreplayer::Surface* ensureCacheSurface(DisplayHost* player, SObject* node);
    // The sprite that script-created display objects of `movie` are placed on: id
    // 65530, made in the movie's dictionary on first use. Null without memory.
    static SCharacter* scriptPlaceholder(DisplayMovie* movie);
    // Removes the child at `depth` (with `timeline`, the child showing that timeline, at
    // that depth); true when it was removed and destroyed.
    bool removeObjectAtDepth(DisplayHost* player, SObject* parent, int32_t depth, DisplayTimeline* timeline);
    // Opens the rebuild of `node`'s frame: its children move aside.
    void beginFrameConstruction(SObject* node);
    // Merges the rebuilt children with the ones moved aside, keeping what stays.
    void constructFrame();
    // Clears the button trackers that point at `node`.
    void forgetButton(SObject* node);

    // ---- The button state machine (ButtonStates.cpp).
    // Tracker 0 follows the mouse, 1 the touch input (from SWF 9 on).
    static constexpr int32_t kPrimaryTracker = 0;
    static constexpr int32_t kSecondaryTracker = 1;
    // Turns the node under the pointer (or null) and whether the button is held into at
    // most one transition of the tracker's button, then, when the tracker let go of its
    // button, once more for the node under the pointer; whether a transition ran.
    bool trackButton(SObject* node, bool held, int32_t tracker);
    // Moves the tracker's button through `transition` (0-8): its state shown, its
    // actions, clip events and sound started, unless the other tracker holds it.
    void doButtonTransition(SObject* node, int32_t transition, int32_t tracker);
    // Runs what a transition starts on the node: the clip event or the button frame of
    // a clip acting as a button, the condition actions of a button, its sound.
    void runButtonTransition(SObject* node, int32_t transition);
    // A key-press condition of the button `node` (an older-engine DefineButton2) that
    // names `key` queues its actions; whether one did.
    bool runButtonKey(SObject* node, int32_t key);
    // A frame construction is open: the top of the construction stack is a node.
    bool frameConstructionOpen() const
    {
        return !constructionStack.isEmpty() && constructionStack.get(constructionStack.length() - 1) != nullptr;
    }

    // ---- The keyboard focus (Focus.cpp). Every operation may run script handlers,
    // which may destroy any node: a node is read again only through a weak reference.
    // Why the focus moves, as `focusObject` and `assignFocus` take it; reasons 2, 3 and 4
    // send no focus-change event of the newer engine.
    static constexpr int32_t kFocusForSoftKeyboard = 0;
    static constexpr int32_t kFocusRectCleared = 2;
    static constexpr int32_t kFocusByScript = 3;
    static constexpr int32_t kFocusByNavigation = 4;
    static constexpr int32_t kFocusActivated = 5;
    // The focus kinds of the newer engine's focus-change event.
    static constexpr int32_t kFocusChangeMouse = 1;
    static constexpr int32_t kFocusChangeKey = 2;
    // The node scripts see as focused (the older engine's Selection) and the text-field
    // node whose text is edited, each a weak reference: a node that dies leaves them.
    Gelmo::GCWeakRef* scriptFocus = nullptr;
    Gelmo::GCWeakRef* textFocus = nullptr;
    SObject* scriptFocusNode() const { return scriptFocus ? static_cast<SObject*>(scriptFocus->get()) : nullptr; }
    SObject* textFocusNode() const { return textFocus ? static_cast<SObject*>(textFocus->get()) : nullptr; }
    // 2 while the pointer lies on the text field that took the focus, else 0.
    int32_t focusKind = 0;
    // The script-visible focus change: "onKillFocus" on the old node and "onSetFocus" on
    // the new one (older-engine movies), the "Selection" broadcast, "focusOut" and
    // "focusIn" to newer-engine objects with `direction` on "focusIn". The node that has
    // the focus again changes nothing.
    void setFocus(SObject* node, ovrik::String* direction = nullptr);
    // Moves the text-editing focus (`notify`: with `setFocus`); false when nothing changed
    // or the new node died on the way.
    bool setTextFocus(SObject* node, bool notify);
    // Focus by user action (a click, a key, a script) for `reason`: an edit text takes
    // the text focus, a sprite or button the button tracker and the focus rectangle.
    void focusObject(SObject* node, bool fromKeyboard, int32_t reason, bool showRect);
    // Programmatic focus: the current focus cleared, the node focused, the focus target
    // and its rectangle updated, then `setFocus` with `direction`.
    void assignFocus(SObject* node, int32_t reason, bool showRect, ovrik::String* direction);
    // Tab (backward: Shift-Tab) to the next node of the tab order. With `wrap`, leaving
    // the last (first) node assigns nothing and answers 1 (-1) there; without it the
    // order wraps around.
    void tabFocus(bool backward, int32_t* wrap);
    // To the best candidate in a direction (kFocusUp .. kFocusLeft).
    void arrowFocus(int32_t direction);
    // Enter or Space on the focus target: pressed and released like a button, and a
    // "click" to its newer-engine object at the pointer; false when it is no button.
    bool dispatchFocusMouseEvent();

    // ---- The render requests of `Stage.invalidate`: the security contexts that asked
    // for a "render" at the next display update, each once, emptied by that update.
    void requestRender(SecurityContext* context);
    const std::vector<SecurityContext*>& renderRequests() const { return m_renderRequests; }
    void clearRenderRequests() { m_renderRequests.clear(); }

    // ---- The stage matrix and the stage layout (StageMatrix.cpp, StageLayout.cpp).
    // Scale mode in the low four bits (0 show all, 1 no border, 2 exact fit, 3 no scale),
    // then the alignment bits; kStageNoAlign puts the origin at the negated stage offset.
    static constexpr uint32_t kScaleModeMask = 0xF;
    static constexpr uint32_t kShowAll = 0;
    static constexpr uint32_t kNoBorder = 1;
    static constexpr uint32_t kExactFit = 2;
    static constexpr uint32_t kNoScale = 3;
    static constexpr uint32_t kAlignLeft = 0x10;
    static constexpr uint32_t kAlignRight = 0x20;
    static constexpr uint32_t kAlignTop = 0x40;
    static constexpr uint32_t kAlignBottom = 0x80;
    static constexpr uint32_t kStageNoAlign = 0x100;
    uint32_t stageFlags = kShowAll;
    // The stage size in pixels that scripts see.
    int32_t stageWidth = 0;
    int32_t stageHeight = 0;
    // Maps the movie rectangle (twips) onto the stage rectangle (pixels; an empty or
    // degenerate one means the movie's own) at the scale level 2^scaleExponent, under the
    // scale mode and alignment of `flags`; invalidates everything when the result changed.
    void updateStageMatrix(const render::SRECT& movie, const render::SRECT& stage, int32_t scaleExponent,
                           uint32_t flags);
    // The script-visible stage size, with the resize notices when it changed.
    void updateStageSize();
    // The stage size, then the stage matrix from the view; redraw mode 1 updates the
    // view's display, 2 hands the dirty rectangles over, others neither.
    void updateStageLayout(int32_t redrawMode);
    // The root movie, as its root timeline: the list's own, else the player's.
    DisplayTimeline* stageMovie() const;

private:
    // The steps of the focus operations (Focus.cpp).
    // The newer engine's focus-change event for the node, unless `reason` keeps it quiet
    // or the movie is older than SWF 9; whether a listener cancelled it.
    bool focusChangeCancelled(SObject* node, bool fromKeyboard, int32_t reason);
    // The focus rectangle goes (the button tracker told, the old rectangle redrawn).
    void clearFocusRect();
    // The node and its rectangle start the next navigation step; then it is assigned.
    void navigateTo(SObject* node, const render::SRECT& rect);
    // The pointer (the player's mouse position) in the list's device units.
    render::SPOINT pointerOnDevice() const;
    // Solid `argb` bars of `width` around `rect` over `colour`, handed to `stageRaster`.
    render::REdge* outlineEdges(render::RColor* colour, uint32_t argb, const render::SRECT& rect, int32_t width);

    static constexpr size_t kRenderRequestRoom = 128;
    Gelmo::GC* m_gc;
    std::vector<SecurityContext*> m_renderRequests;
};

} // namespace vello
