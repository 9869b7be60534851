// The player as the display list knows it, over the bitmap store's floor: the state the
// display list, placement and the hit test keep in the player (the action lists and
// contexts, the lists of timelines, the fixed-size items, the drag, stage and life), the
// bookkeeping the display list does for the player (PlayerActions.cpp,
// FrameConstruction.cpp), what it asks of the parts above it (the older engine's names
// and calls, the timelines and movies it makes, the script bridge and the host), and the
// seams through which it reaches the display objects and the subsystems not built yet.
#pragma once

#include "player/bitmaps/BitmapHost.h"
#include "player/display/ActionList.h"
#include "player/display/CharacterOutlines.h"
#include "player/display/ConsumerLists.h"
#include "player/display/DisplaySeams.h"
#include "player/display/DragState.h"
#include "player/display/LayoutSeams.h"
#include "player/display/LifeState.h"
#include "player/display/RectEdges.h"
#include "player/display/StageState.h"
#include "player/display/TextGlyphs.h"
#include "player/display/TimelineLists.h"

#include "memory/FixedAlloc.h"
#include "memory/GCHiddenPointer.h"
#include "memory/GCRoot.h"
#include "memory/WriteBarrier.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Gelmo {
class BackgroundThreadManager;
class RCObject;
}

namespace cts {
struct CoreServices;
}

namespace saffron {
struct GlyphGlobals;
}

namespace render {
class Canvas;
class GradientRampSource;
class IGPURenderInterface;
}

namespace vello {

struct ActionContext;
class DisplayList;
class DisplayMovie;
struct TabOrderEntry;
class DisplayTimeline;
class EditTextEngine;
class ScriptAtom;
class ScriptObject;
class SecurityContext;
class SParser;
struct SCharacter;
class SObject;
class StaticTextRenderer;
class StringRep16;

class DisplayHost : public BitmapHost {
public:
    // The player whose collector holds `object`; any collected object.
    static DisplayHost* fromGCObject(const void* object) { return static_cast<DisplayHost*>(ObjectHost::fromGCObject(object)); }

    // The drag of a clip by script.
    DragState& drag() { return m_drag; }
    const DragState& drag() const { return m_drag; }
    // What the player keeps of its stage and display.
    StageState& stage() { return m_stage; }
    const StageState& stage() const { return m_stage; }
    // Where the player is in its life.
    LifeState& life() { return m_life; }
    const LifeState& life() const { return m_life; }
    // The player's lists of timelines.
    TimelineLists& timelines() { return m_timelines; }
    const TimelineLists& timelines() const { return m_timelines; }

    // ---- The action lists.
    static constexpr size_t kActionListCount = 4;
    // The queues of work to run after the frame: init, construct, actions, deferred.
    // Collected lists, deleted with the player.
    std::array<std::unique_ptr<ActionList>, kActionListCount> m_actionLists;
    // Keeps the lists of a bare player, whose record is no root.
    Gelmo::GCRoot m_actionListsRoot;
    ActionList* initActions() const { return m_actionLists[0].get(); }
    ActionList* constructActions() const { return m_actionLists[1].get(); }
    ActionList* actions() const { return m_actionLists[2].get(); }
    ActionList* deferredActions() const { return m_actionLists[3].get(); }
    // Makes the four lists that do not exist yet.
    void makeActionLists();
    // Deletes the lists (before the collector goes).
    void releaseActionLists();

    // ---- The display list's bookkeeping (player/display/PlayerActions.cpp).
    // The context made last becomes the current one.
    void pushActionContext(ActionContext* context);
    // Deletes the current context; once none remains and the host runs no actions of
    // its own, the zero-count table is reaped.
    void popActionContext();
    // The action context of player-UI work (PlayerUiActionScope): a new one pushed, and
    // the current one popped.
    void pushPlayerUiActionContext() override;
    void popPlayerUiActionContext() override { popActionContext(); }
    // Queues the constructions of a newly placed object and, while a frame is being
    // constructed on its list, of its children.
    void queueConstructions(SObject* object);
    // Forgets a timeline that dies or is replaced: its queued work is neutralised, the
    // contexts forget it, it leaves the three timeline lists, and the pending requests
    // that name it go.
    void removeThread(DisplayTimeline* thread);
    // ---- Removal of a placed node (player/display/FrameConstruction.cpp).
    // Removes the node at `link` (a first-child or next-sibling slot); false when it
    // stays alive: deferred for its unload handlers, or still held by script.
    bool destroyChild(Gelmo::WriteBarrier<SObject>* link, DisplayList* list);

    // ---- Button states (ButtonStates.cpp).
    // Shows `state` (1 up, 2 over, 3 down, 4 over while held outside) on a button node:
    // the records of the old state that the new one lacks go, those it adds are placed.
    // The same state again does nothing unless `force`.
    void setButtonState(SObject* node, int32_t state, bool force);
    // The node the button state machine is handling; a transition's actions may clear it.
    Gelmo::GCHiddenPointer<SObject*> m_pointerTarget;

    // ---- Keyboard focus (Focus.cpp).
    // The node of the latest programmatic focus request, until that request is done or
    // the node dies; null for none.
    Gelmo::GCHiddenPointer<SObject*> m_pendingFocus;
    // While set, only the nodes of the player-interface level take part in tab order.
    bool m_focusRestricted = false;

    // ---- Versions, access and the stage (DisplayHost.cpp).
    // Whether the movie or the root movie is of SWF 8 or later.
    bool useSwf8Features() const { return m_version.swf8Features(); }
    // GPU use stops while a drawing must go through the software rasteriser; the count
    // nests, and display lists answer no render interface until the last resume.
    void suspendGPU() { ++m_render.m_noGpuInterface; }
    void resumeGPU() { --m_render.m_noGpuInterface; }
    // Whether code of `from` may use objects of `to`: the same context, else the older
    // engines' access test between the two (refusals reported).
    bool contextCanAccess(const SecurityContext* from, const SecurityContext* to) const;
    // Counters and flags.
    void adjustHitTestDepth(bool leaving);
    int32_t hitTestDepth() const { return m_hitTestDepth; }
    // Cuts a width or height of 2880 or more to exactly 2880, keeping xmin and ymin.
    void clampFullScreenSourceRect();

    // Items of the player's fixed-size allocator: nine words (36 bytes in a 32-bit build).
    static constexpr size_t kFixedItemSize = 9 * sizeof(void*);
    Gelmo::FixedAlloc m_fixedAlloc;
    // The edge builders' view of the fixed-size items.
    PlayerEdgeAllocator m_edgeAllocator{m_fixedAlloc};
    // Room for at least max(64, count) float points, made again (its contents lost) when
    // smaller: the mapped vertices of a drawing's triangles.
    render::FloatPoint* scratchPoints(uint32_t count);

    // ---- What the bitmap store asks of the display list (DisplayHost.cpp): a user's
    // character record, and its change mark.
    SCharacter* nodeCharacter(const SObject* node) const override;
    void markBitmapUserChanged(SObject* node, bool areaRecorded) override;

    // ---- What the display list asks of the parts above it.
    // The main display list (none until the player makes one).
    virtual DisplayList* mainDisplayList() = 0;
    // The player's own root movie, which the stage's display list shows (none until made),
    // as its root timeline.
    virtual DisplayTimeline* rootPlayer() const = 0;
    // A new timeline of the player from its collector, zero-filled, that plays `movie`:
    // with a behaviour list when `withBehaviours`.
    virtual DisplayTimeline* newTimeline(DisplayMovie* movie, bool withBehaviours) = 0;
    // A new movie of the player from its collector, zero-filled.
    virtual DisplayMovie* newScriptPlayer() = 0;
    // A copied whole movie runs as an instance of its own: the movie's data, frame counts,
    // script generation and class table, with a dictionary its own tags fill.
    virtual DisplayMovie* movieInstance(DisplayMovie* movie) = 0;
    // A new text engine for the edit-text node, from the player's collector (the text
    // fields' floor makes it); null when none can be made.
    virtual EditTextEngine* newTextEngine(SObject* node) = 0;
    // Runs the clip constructor of a timeline (scriptGlobals().constructClip).
    virtual void constructClip(DisplayTimeline* timeline) = 0;
    // Whether the newer engine's bridge exists (the player has its virtual machine), and
    // its construction of a node: queued for the next step of queued work (ScriptBridge.cpp).
    virtual bool hasScriptBridge() const = 0;
    virtual void bridgeConstruct(SObject* node) = 0;
    // Whether either of the bridge's queues of nodes awaiting their display objects holds
    // any, and the removal of a node from both.
    virtual bool constructionsPending() const = 0;
    virtual void unqueueConstruction(SObject* node) = 0;
    // Throws the ActionScript error `id` through the player's core; returns only without
    // a core.
    virtual void raiseError(int32_t id) = 0;
    // A plain event on the node's display object, not cancelable, and the same over
    // every display object of the node's subtree, parents first (the newer engine's
    // event flow; nothing without it).
    virtual void dispatchSimpleEvent(SObject*, const char*, bool) {}
    virtual void dispatchSimpleEventToSubtree(SObject*, const char*) {}
    // The "resize" Event on the list's stage object (nothing without the newer engine).
    virtual void stageResizeEvent(DisplayList*) {}
    // The boolean member of a node's older-engine object; `fallback` without one.
    virtual bool nodeBooleanProperty(SObject* node, const char* name, bool fallback) = 0;
    // The member `name` of a node's older-engine object, read while the node's movie is
    // the active one, under that movie's case rule; undefined without the node's movie
    // or object.
    virtual void nodeProperty(SObject* node, const char* name, ScriptAtom& out) = 0;
    // The older engine's names: a new "instanceN" name, interned; a value converted to a
    // name; every placed node name passes `noteMemberName`, and once something is named
    // "hitArea" the hit test reads a clip's "hitArea" member.
    virtual void makeInstanceName(ScriptAtom& out) = 0;
    virtual void toName(ScriptAtom& out, const ScriptAtom& value) = 0;
    virtual void noteMemberName(StringRep16* name) = 0;
    virtual bool hitAreaNamed() const = 0;
    // Reads the "hitArea" member of an older-engine object; false when the read fails.
    virtual bool getHitAreaMember(ScriptObject* object, ScriptAtom& out) = 0;
    // ---- What the keyboard focus asks of the player above (player/host/TabOrder.h).
    // The list's tab order: each node that takes the focus with its stage bounds and key,
    // in key order, then one zeroed entry; empty when no node takes it.
    virtual std::vector<TabOrderEntry> tabOrder(DisplayList* list) = 0;
    // The order key of a position: 2 ymin + xmin / 3 (twips).
    virtual int32_t tabKeyOfPoint(const render::SRECT& rect) = 0;
    // The best node and its bounds in each arrow direction from `target` (null: none) at
    // `rect`; null where there is none.
    virtual void findDirectionalCandidates(DisplayList* list, SObject* target, const render::SRECT& rect,
                                           SObject* (&nodes)[4], render::SRECT (&rects)[4]) = 0;
    // The newer engine's "mouseFocusChange" (kind 1) or "keyFocusChange" (kind 2) for the
    // focus moving to `node` (null: out of the content); whether a listener cancelled it.
    virtual bool dispatchFocusChange(DisplayList* list, SObject* node, int32_t kind, bool shift) = 0;
    // Broadcasts `event` to the global listeners of `path` (the older engine's calls).
    virtual bool broadcastToGlobals(const char* path, const char* event, const ScriptAtom* args, int32_t argc,
                                    bool panelCheck, bool sameDomain, const void* filter) = 0;
    // Whether the host's own actions manager has actions pending, and whether it runs
    // actions of its own now.
    virtual bool doActionsPending() const = 0;
    virtual bool doActionsActive() const = 0;

    // Seams the owners of these operations fill; each answers neutrally until then.
    // Drops the queued requests that target the timeline and cancels pending decisions
    // that name it.
    virtual void forgetPendingRequests(DisplayTimeline*) {}
    // The display node a button's bound script object shows as its current state.
    virtual SObject* buttonStateNode(ScriptObject*) { return nullptr; }
    // Whether a script object is a SimpleButton, and a Sprite whose button mode is on.
    virtual bool isSimpleButton(ScriptObject*) { return false; }
    virtual bool isSpriteInButtonMode(ScriptObject*, bool* isSprite)
    {
        *isSprite = false;
        return false;
    }
    // The touch and gesture event kinds a display object has listeners for.
    virtual void countListenerKinds(ScriptObject*, int32_t* touchKinds, int32_t* gestureKinds)
    {
        *touchKinds = 0;
        *gestureKinds = 0;
    }
    // Tells a Loader the display list it now belongs to; other objects ignore it.
    virtual void tellLoaderDisplayList(ScriptObject*, DisplayList*) {}
    virtual bool hostActionsPending() { return false; }
    // Starts a button's transition sound in a new channel of the player's mix, with the
    // sound info at `info`'s position, under the movie's SWF version (the movies' sound
    // code does; nothing without it).
    virtual void startButtonSound(SCharacter*, SParser&, int32_t) {}
    // Turns a character's outline records into edges and colours (the movies' shape
    // reader and the drawers); false when the records are damaged. Without movies there
    // is nothing to read: nothing is built.
    virtual bool drawCharacterOutline(const CharacterOutline&) { return true; }
    // The GPU path's counterpart: draws a shape's or morph shape's cached list of the
    // render interface's mask state through `request.matrix` (and its scale-9 record),
    // reading the list from the records when its slot is empty. Without movies nothing
    // is drawn.
    virtual void drawCharacterGpu(const CharacterOutline&, render::IGPURenderInterface*) {}
    // Reads the shape records of one glyph of an outline font, from `offset` in the
    // font's data, into `sink` (the movies' shape reader); false when the records are
    // damaged. Without movies there is nothing to read.
    virtual bool readGlyphRecords(SCharacter*, int32_t, GlyphRecordSink&) { return true; }
    // The embedded font of `name` in `movie`: the exact key of `style` (0-3, with the
    // small-text mark 0x40), then with `substitute` the other styles and the movies it
    // imports from (the movies' font lookup). Null without movies.
    virtual SCharacter* findMovieFont(DisplayMovie*, const char*, int32_t, bool) { return nullptr; }
    // The newer engine's wrapper object for the root of an older-engine movie, bound to
    // the root; null without the virtual machine, without the wrapper class, or when its
    // construction fails (the failure reported as uncaught).
    virtual Gelmo::RCObject* wrapAvm1Movie(SObject*) { return nullptr; }
    // Where the rasterisers of the player's drawing targets get their gradient ramps;
    // none here (gradients then paint nothing).
    virtual render::GradientRampSource* gradientRampSource() { return nullptr; }
    // A glyph renderer for a static text node whose settings ask for advanced
    // anti-aliasing and that the renderer accepts (no clip or scripted mask on the way
    // up, a device matrix without skew); null otherwise. `device` takes text coordinates
    // to the raster, `state` the node's. Defined with the glyph renderer.
    std::unique_ptr<StaticTextRenderer> advancedTextRenderer(SObject* node, const MATRIX& device, const MATRIX& state,
                                                             bool measureOnly);
    // What the process's globals keep for the glyph renderer; a player without globals
    // shares one process-wide record (defined with the glyph renderer).
    virtual saffron::GlyphGlobals* glyphGlobals();
    // The text engine's services record of the player's globals, made on first use (a
    // player without globals keeps one of its own); null for a host without a player.
    virtual cts::CoreServices* textEngineServices() { return nullptr; }
    // A warning for an attached debugger, with its two texts; without one (always, on
    // this host) nothing happens.
    virtual void debuggerWarning(int32_t, const char*, const char*) {}
    // The device screen in pixels; 0 by 0 on a host without one.
    virtual void getScreenPixelSize(int32_t* width, int32_t* height)
    {
        *width = 0;
        *height = 0;
    }

    // ---- What the video decompressors ask of the player (VideoDecompressor.h); a bare
    // player has no view, no pacing and no lock.
    // One active video more (true) or fewer: frame pacing follows the count.
    virtual void setVideoActive(bool) {}
    // Enters and at once leaves the player's global lock, which orders the codec cores'
    // shared tables with their other users.
    virtual void passGlobalLock() {}
    // Whether the display context of the view that shows `list` composites on the GPU,
    // and a GPU video texture of that view (null when it makes none).
    virtual bool videoCompositesOnGpu(DisplayList*) { return false; }
    virtual render::Canvas* createVideoTexture(DisplayList*, int32_t, int32_t, bool) { return nullptr; }
    // The view's size in pixels as the player keeps it (0 by 0 without one).
    virtual void viewPixelSize(int32_t* width, int32_t* height)
    {
        *width = 0;
        *height = 0;
    }
    // Non-zero: a hidden video goes on decoding its key frames (and sequence headers).
    int32_t m_hiddenVideoDecoding = 0;
    // Non-zero: video frames decoded but not shown count as dropped.
    uint8_t m_videoStatistics = 0;

    // ---- The display seams (DisplaySeams.h, LayoutSeams.h): what the display code asks
    // of the display objects and of the subsystems not built yet. Each answers with its
    // interface's neutral answers until an implementation is installed on the player (a
    // test installs its recording one on its own player and takes it out before it goes).
    Seam<DisplayObjectSeams>& displayObjectSeams() { return m_displayObjectSeams; }
    Seam<PlacementSeams>& placementSeams() { return m_placementSeams; }
    Seam<HitTestSeams>& hitTestSeams() { return m_hitTestSeams; }
    Seam<LayoutSeams>& layoutSeams() { return m_layoutSeams; }
    Seam<ClassicTextSeams>& classicTextSeams() { return m_classicTextSeams; }
    Seam<VideoSourceSeams>& videoSourceSeams() { return m_videoSourceSeams; }

protected:
    explicit DisplayHost(Gelmo::GC* gc)
        : BitmapHost(gc)
        , m_actionListsRoot(gc, &m_actionLists, sizeof m_actionLists)
        , m_fixedAlloc(kFixedItemSize)
    {
    }

    DragState m_drag;
    StageState m_stage;
    LifeState m_life;
    TimelineLists m_timelines;
    int32_t m_hitTestDepth = 0;
    struct ScratchFree {
        void operator()(render::FloatPoint* points) const;
    };
    std::unique_ptr<render::FloatPoint[], ScratchFree> m_scratchPoints;
    uint32_t m_scratchPointCount = 0;

    // The display seams.
    Seam<DisplayObjectSeams> m_displayObjectSeams;
    Seam<PlacementSeams> m_placementSeams;
    Seam<HitTestSeams> m_hitTestSeams;
    Seam<LayoutSeams> m_layoutSeams;
    Seam<ClassicTextSeams> m_classicTextSeams;
    Seam<VideoSourceSeams> m_videoSourceSeams;
};

} // namespace vello
