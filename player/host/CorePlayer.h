// The player object: the one object that owns everything a playing movie needs. It is a
// root of its own collector (everything the record points to stays alive) and an
// out-of-memory observer of the heap.
//
// A player made with the globals is built in two phases: the members that need no heap
// entry first, then, under the entry protocol, everything that allocates collected
// objects or interns names (CorePlayerLife.cpp). It ends in two stages: `shutdown`
// stops the frame pacer first and releases what can call back into the player, in a
// fixed order; the destructor frees the rest and runs `shutdown` when nobody did.
// Members whose classes other parts build are made through `PlayerFactories`.
#pragma once

#include "player/objects/ActionScriptStack.h"
#include "player/core/Counted.h"
#include "player/host/ASyncManager.h"
#include "player/host/CollectorHooks.h"
#include "player/host/FramePacer.h"
#include "player/host/HostState.h"
#include "player/host/OwnTextEngine.h"
#include "player/host/PacingState.h"
#include "player/host/PlayerFactories.h"
#include "player/host/PlayerHostOperations.h"
#include "player/host/PlayerIntakeHost.h"
#include "player/host/PlayerOperations.h"
#include "player/host/PlayerSeams.h"
#include "player/host/PlayerServices.h"
#include "player/host/PlayerTiming.h"
#include "player/script3/Script3Host.h"
#include "player/host/UrlMappings.h"
#include "player/host/ViewState.h"

#include "platform/Clipboard.h"

#include "memory/CriticalSection.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {
class FileDialog;
class ImagePicker;
class CameraPicker;
}

namespace ovrik {
class PlayerAvmCore;
}

namespace vello {

class ASyncManager;
class MovieStream;
class ScriptPlayer;
class SoundLoaders;
class URLStream;
class SecurityContext;
class CoreGlobals;
class VirtualGlobals;
class PlayerEntryScope;
struct CapabilitiesGetter;
struct CapabilitiesRecord;
struct ColorTransformValues;
class ScriptThread;
class SObject;
class ScriptNameHashTable;
struct DebuggerSettings;
class CoreSoundMix;
class PlayerTraceOutput;

class VelloString;
class TouchPointMap;
class RichEdit;
class ScriptProperty;
struct ScriptBox;
struct GestureRecord;

namespace coreplayer {
class View;
class Window;
struct TouchEventData;
} // namespace coreplayer

class CoreWebView;
class CoreWebViewClient;

class CorePlayer : public Script3Host, public Gelmo::GCRoot, public Gelmo::OOMCallback, public PlayerHostOperations {
public:
    // A bare player over a collector, with its empty text made (tests). Installs
    // numberToText as the 8-bit strings' number conversion.
    explicit CorePlayer(Gelmo::GC* gc);
    virtual ~CorePlayer();

    CorePlayer(const CorePlayer&) = delete;
    CorePlayer& operator=(const CorePlayer&) = delete;
    // The collector is the lowest floor's (the root record of the player names one too).
    using ObjectHost::gc;

    // The base conversions of the same names (player/core/PlayerConversions.h).
    static bool parseIntRadix(const char* text, int32_t& out, int radix, bool strict);
    static char* intToString(int32_t value, int radix);
    static uint32_t toUint32(double x);

    // Hands a chunk of a URL stream to the stream's consumer and answers the consumer's
    // answer (its load state after the chunk); without a consumer, the stream's own.
    int32_t forwardStreamData(MovieStream* stream, const uint8_t* data, int32_t length);

    // ---- What the player's virtual machine core asks of the player (Script3Host.h).
    const AvmCoreInitialSettings* vmSettings() const override;
    DisplayListManager* displayLists() const override { return m_displayLists.get(); }
    ovrik::TraceOutput* playerTraceOutput() override;
    ProfileRecorder* profileRecorder() override;
    void timelineDestroyed(ScriptThread* timeline) override;
    // ---- What the movies ask of the floors above theirs (CorePlayerMovies.cpp).
    CoreSoundMix* globalSoundMix(bool create) override;
    Gelmo::CriticalSection* globalSoundLock() override;
    // The older engine's duplicateMovieClip: a copy of the clip `source` at `depth` under
    // the clip that holds it (ScriptThread::duplicateClip); null for a source without a
    // node, a movie's main timeline, or a depth above ScriptPlayer::kMaxClipDepth.
    SObject* duplicateMovieClip(ScriptThread* source, const ScriptAtom& name, int32_t depth, ScriptObject* initObject);

    // The player of a collector, or null.
    static CorePlayer* forCollector(const Gelmo::GC* gc);

    ActionScriptStack& stack2() { return m_stack2; }

    // ---- The player's records.
    // What the views keep of input and drawing.
    ViewState& viewState() { return m_viewState; }
    const ViewState& viewState() const { return m_viewState; }
    // The player's frame timing and statistics.
    PlayerTiming& timing() { return m_timing; }
    const PlayerTiming& timing() const { return m_timing; }
    // What the player keeps of its frame pacing.
    PacingState& pacing() { return m_pacing; }
    const PacingState& pacing() const { return m_pacing; }
    // What the player's collector hooks work with.
    CollectorHooks& collectorHooks() { return m_collectorHooks; }
    const CollectorHooks& collectorHooks() const { return m_collectorHooks; }
    UrlMappings& urlMappings() { return m_urlMappings; }
    const UrlMappings& urlMappings() const { return m_urlMappings; }
    // What the player keeps of its host.
    HostState& host() { return m_host; }
    const HostState& host() const { return m_host; }

    // The access test between movies of the older engine; kind 2 always passes.
    bool canAccessObject(ScriptObject* object, int kind) override;
    // To the background work manager of the player's globals (defined with the manager,
    // storage/background/BackgroundWorkManager.cpp).
    void queueBackgroundWork(BackgroundWork* work) override;
    // ---- What the security records ask of the player (the rest keeps the security
    // floor's answers: no dialog, no socket transport for policy files yet).
    // A refused access to an attached debugger (the table sends it only while security
    // warnings are on).
    void sendSecurityViolation(int32_t code, const char* url, const char* otherUrl) override;
    // The globals' record (the player's own without globals).
    LocalSecurityEnforcement& localSecurityEnforcement() override;
    bool isTrustedLocalPath(const char* url) override;
    bool isShuttingDown() const override { return m_life.m_shutDown; }
    const char* settingsBaseUrl() override;
    // The local-security path and its time, as texts of the settings store.
    void storeSetting(const char* name, const char* value) override;
    // The policy files: the manager member, their log (the trace and "policyfiles.txt"
    // under the globals' settings), the globals' entity table.
    PolicyFileManager* policyFileManager() override { return m_services.m_policyFiles.get(); }
    SignedLibraryCache* signedLibraryCache() { return m_services.m_signedLibraries.get(); }
    bool wantsPolicyFileLog(int32_t level) override;
    void logPolicyFileEvent(int32_t level, const char* text) override;
    const char* entityTable() override;
    // Made by the globals' factory; none without one.
    std::unique_ptr<PolicySocketTransport> makePolicySocketTransport(PolicyFileSocket& socket) override;
    // The player's rules the policy files use (CorePlayerOrigins.cpp): the same-domain
    // test of a redirect, the consent asked when no file decides, the scheme filter of a
    // data access with no user action needed, and the HTTP load of a file in the
    // player's own user-interface context.
    bool sameDomain(const char* finalUrl, const char* requestedUrl) override;
    int32_t resolveWithoutPolicy(SecurityCallbackData& request) override;
    bool filterUrlScheme(const char* url, SecurityContext* context) override;
    void loadPolicyFileUrl(const char* url) override;

    // What the frame tick and the views reach of other parts through interfaces.
    PlayerSeams& seams() { return m_seams; }

    // --- Version, capabilities, version-dependent limits (CorePlayerVersion.cpp) and
    // clip properties of older-engine code (ClipProperties.cpp) ---

    // Fills the older engine's capabilities object from a prepared record.
    void fillCapabilitiesObject(CapabilitiesRecord& record, ScriptObject* target);
    void capabilitiesQuery(ScriptObject* target) override;
    void markEveryListRootModified() override;
    // Puts a capabilities record on the getter's object (fillCapabilitiesObject).
    virtual void setCapabilitiesProperties(CapabilitiesRecord& record, CapabilitiesGetter& getter);
    virtual int32_t maxBitmapWidth();
    virtual int32_t maxBitmapHeight();
    // Through the canvas's view, or the main display list's (CorePlayerVersion.cpp).
    render::Canvas* createBitmapCanvas(void* view, int32_t width, int32_t height, int32_t format,
                                       uint32_t flags) override;
    // The main display list's stage scale level; 2 without a list.
    int32_t mainRasterScale() override;
    bool getClipPropertyByIndex(ScriptObject* clip, int index, ScriptAtom& out) override;
    // A point in twips from `node`'s coordinates to the stage and back, through the
    // matrices of the node and its ancestors up to the top of its tree, and with
    // `withStage` the stage transform of its display list. A matrix without an inverse
    // leaves the point of `globalToLocal` as it is. In or under a plane placed in 3-D,
    // `globalToLocal` carries the stage point onto that plane first.
    void localToGlobal(SObject* node, render::SPOINT* point, bool withStage);
    void globalToLocal(SObject* node, render::SPOINT* point, bool withStage);
    // Writes a numeric clip property of `node` as older-engine code does (ClipProperties.cpp):
    // position (0, 1; an edit text's from its text bounds), scales (2, 3) and rotation
    // (10; SWF 4 code turns and stretches the matrix itself), alpha (6), visibility (7),
    // size (8, 9), the quality (16), the list's focus rectangle (17) and the sound buffer
    // time (18, for code that may reach the root movie); other indices and a null node
    // change nothing.
    void setClipProperty(SObject* node, int index, double value);
    // The same, but a NaN value changes nothing.
    void setClipPropertyIfNumber(SObject* node, int index, double value);
    // A node just hidden takes the text focus and the focus target out of its list (the
    // main one for a node outside any) when they lie in its subtree; whether the node
    // outlived the handlers that ran.
    bool dropHiddenFocus(SObject* node);
    // The player's notice that a script changed a node's transform: the platform player
    // moves what it shows over the node; the core player keeps nothing of it.
    virtual void noteTransformChanged(SObject* node);
    // A point, a matrix (translation in pixels, kept in twips) or a rectangle (x, y, width,
    // height) out of an object's members, truncated toward zero (ObjectGeometry.cpp). False
    // for no object or at the first missing member, with the members before it stored.
    bool readPointObject(const ScriptAtom& value, render::SPOINT* out);
    bool readMatrixObject(const ScriptAtom& value, MATRIX* out);
    bool readRectObject(const ScriptAtom& value, render::SRECT* out);
    // The eight values of an older-engine ColorTransform object (type 37) into `out`;
    // false, `out` untouched, for any other value.
    bool readColorTransformObject(const ScriptAtom& value, ColorTransformValues* out);
    // A clip property written by script by its number: 11, 14 and 15 are read-only, 13
    // renames the clip, 17 of a SWF 6 clip sets its own focus rectangle, 19 the quality
    // by name; the rest as a number through setClipPropertyIfNumber. The player's own
    // interface takes writes only from its own code.
    void setClipPropertyFromScript(ScriptThread* timeline, int index, const ScriptAtom& value) override;
    // The text fields bound to variables (BoundTextRefresh.cpp): the first field bound to
    // the variable path, the re-registration of a subtree's fields, the fields of one
    // pending variable's slot (named by its path), of one pending variable, and of every
    // pending variable (the frame advance's; a refresh inside a refresh does nothing).
    RichEdit* findEditTextByVariable(const char* path);
    void rebindTextFieldsInSubtree(SObject* node);
    void updateBoundTextFields(const ScriptBox& box);
    void flushBoundVariable(const char* path) override;
    void flushBoundVariables();
    // The older engine's numbered property of a node (DisplayGeometry.cpp): position
    // (0, 1; an edit text's from its text bounds), scales (2, 3), alpha (6), visibility
    // (7), size (8, 9), rotation (10), the pointer in the node (20, 21); 22-25 read 0,
    // any other index 1 and a null node 0. Scales and rotation come from the matrix while
    // an older-engine action block runs, else from the node's script values. The matrix
    // is first brought into the form the SWF 8 rule asks for.
    double getDisplayProperty(SObject* node, int index);
    // The node's bounds with its subtree's on the stage, strokes included; with `pixels`
    // as the stage's raster covers them (through the stage transform, in twips of its
    // unscaled content). Empty for a null node or an empty subtree.
    void getStageBounds(SObject* node, render::SRECT* out, bool pixels);
    // Shows or hides the pointer and updates the host's cursor; answers whether it was
    // visible before.
    bool setMouseVisible(bool show);
    // The security context the last key carried (the movie's of the text field that held
    // the pointer capture); null before any such key, and once that movie is gone.
    SecurityContext* lastKeySecurityContext() const;
    // The cursor a script chose; a new choice recomputes the cursor of every display
    // list's view.
    CursorKind cursorKind() const { return m_viewState.m_cursorKind; }
    void setCursorKind(CursorKind kind);
    // The text layout of every edit text in the subtree is refreshed, children first.
    void refreshEditTextsBelow(SObject* node);
    // The list's focused text field (the text focus), when it is
    // not locked for editing: its caret or selection rectangle on the stage (twips, with
    // the stage transform; the empty rectangle when it shows none) and its stage bounds
    // go to the host's text-input operation.
    void focusedTextInputRect(DisplayList& list);
    // Whether the list's focused text field takes input; false without one.
    bool focusedTextIsEditable(DisplayList& list);

    // --- Mouse input (MouseInput.cpp) ---

    // A release within this many milliseconds of the last click may make a double click
    // (a press of the text field last pressed, a double or triple click of the field).
    static constexpr int32_t kDoubleClickMs = 500;
    // The native record an object of the older engine's kind 37 carries.
    static constexpr size_t kNativeRecordBytes = 64;
    // One mouse input of `kind` at the stage point (twips) to the newer engine's display
    // objects: 1 moved, 2 the re-test after a frame, 3 left press, 4 left release, 5 the
    // pointer left the stage, 6/7 right press and release, 8/9 middle ones. `clickCount`
    // -1 asks the player to find double clicks itself (within 500 ms on one node whose
    // doubleClickEnabled is set). `defaultPrevented` (may be null) takes a press's
    // answer. True when a dispatched event had a listener on its path; nothing happens
    // while paused or over a field converted from static text.
    bool handleMouseEvent(DisplayList& list, int32_t kind, int32_t x, int32_t y, int32_t clickCount,
                          bool* defaultPrevented) override;

    // --- Touch input (TouchInput.cpp) ---

    // One finger's record (its point in stage pixels, its phase bits 2 begin, 1 move, 4
    // end, run in that order) to the newer engine's display objects as touch events,
    // with a roll-over node and a begin node per finger. `defaultPrevented` (may be
    // null) takes the last begin's, move's or end's answer. True when a dispatched event
    // had a listener on its path, and at once for a move or end of a finger that never
    // began; nothing happens while paused or over a field converted from static text.
    bool handleTouchEvent(DisplayList& list, const coreplayer::TouchEventData& record, bool* defaultPrevented);

    // --- Gestures (GestureInput.cpp) ---

    // A gesture's record (its point in stage pixels) to the newer engine's display
    // objects: a gesture in progress goes on to the object its begin went to while that
    // lives, any other to the object under its point (the stage's root when none) and is
    // remembered. `defaultPrevented` (may be null) takes whether a listener prevented
    // it. True when an event went out; nothing happens while paused.
    bool gestureEvent(DisplayList& list, const GestureRecord& record, bool* defaultPrevented);

    // --- Dragging (Dragging.cpp) ---

    // `target` follows the pointer from here on (nothing without a target): held by the
    // point the pointer is at now, or by its origin with `lockCentre`; with `constrain`
    // its position stays in the rectangle of the pixel edges given, put in order.
    void startDrag(SObject* target, bool lockCentre, bool constrain, double left, double top, double right,
                   double bottom);
    // The same for the touch point `id`, held by the finger's position (nothing without
    // the touch point).
    void startTouchDrag(int32_t id, SObject* target, bool lockCentre, bool constrain, double left, double top,
                        double right, double bottom);
    // The dragged node follows the pointer at `point` (stage twips), inside the drag
    // bounds; a clamped position rewrites the point. Nothing while paused; a node that
    // left its display list ends the drag; an ancestor matrix without an inverse leaves
    // the node where it is.
    void dragMove(render::SPOINT* point);
    // The same for a node in or under a plane placed in 3-D: it moves in its plane, and
    // the point stays as it is.
    void dragMove3D(const render::SPOINT* point);
    // The dragged node's drop target: the node under the pointer (never itself), its
    // script object and its clip's slash path.
    void updateDropTarget();
    void stopDrag();
    // The drag of touch point `id` in the player's drag state's place: a move to `point`,
    // or its end. An id without a drag changes nothing.
    void touchDragMove(int32_t id, render::SPOINT* point);
    void stopTouchDrag(int32_t id);
    // The touch points by id (TouchPoints.h); null without the map.
    TouchPointMap* touchPoints() const { return m_services.m_touchPoints.get(); }

    // --- Target paths (TargetPaths.cpp) ---

    // A clip's target path in slash ('/': "/menu/button") or dot syntax ('.':
    // "_level0.menu.button"), kept by the clip's node unless `uncached` (which also stops
    // at a node that locks `_root`); a clip without a node is level 0's. True when the
    // text is not empty.
    bool getTargetPath(VelloString& out, ScriptObject* clip, char separator, bool uncached);
    bool getNodeTargetPath(VelloString& out, SObject* node, char separator, bool uncached);
    // The cached path of a node in that syntax (owned by the node), built when missing.
    const char* nodeTargetPath(const SObject* node, char separator) const override;
    // The absolute variable path ("_level0/x:y") of `path` read from the context clip
    // (null: level 0), as a new heap text. A name is cut at 127 characters and at most
    // 256 are kept.
    char* normalizeTargetPath(ScriptObject* context, const char* path);
    // The canonical form of the target path of a load request of the older engine's
    // built-ins, from the clip of `base`: unchanged without request flags or for a level
    // path; "/" names level 0 or the clip it resolves to; any other path becomes the
    // slash path of the clip it names ("/" becoming "_level0"), and null when it names
    // none. A level target clears the clip-target bit (0x40) of `requestFlags`. `path` is
    // a heap text the call owns: it is freed whenever another is returned.
    char* normalizeLoadTarget(char* path, ScriptObject* base, uint32_t& requestFlags);
    // The older engine's variables of every clip in the subtree go, children first, and
    // with them the clips' cached paths.
    void clearClipVariables(SObject* node);
    // The boolean member of a node's older-engine object; `fallback` without one.
    bool nodeBooleanProperty(SObject* node, const char* name, bool fallback) override;
    void nodeProperty(SObject* node, const char* name, ScriptAtom& out) override;
    void noteScriptProblem(int problem) override;

    // --- The globals, the entry protocol and the pending actions ---

    CoreGlobals* globals() const { return m_globals.get(); }
    // The configuration script sockets obey ("DisableSockets", "EnableSocketsTo"): the
    // globals'; none without them. A test player carries its own.
    virtual const CoreGlobals* socketConfiguration() const { return m_globals.get(); }
    // The globals whose test-automation configuration scripts read: these; none without
    // them. A test player carries its own.
    virtual const CoreGlobals* automationConfiguration() const { return m_globals.get(); }
    // The globals whose administrator rule on device-font enumeration
    // ("DisableDeviceFontEnumeration") the font lists obey: these; none without them. A
    // test player carries its own.
    virtual const CoreGlobals* fontConfiguration() const { return m_globals.get(); }
    // The globals whose peer-to-peer switches ("RTMFPP2PDisable") the groups obey: these;
    // none without them. A test player carries its own.
    virtual const CoreGlobals* peerToPeerConfiguration() const { return m_globals.get(); }
    // The platform's services (the sensors and their sources): the globals'; none without
    // them. A test player carries its own.
    virtual VirtualGlobals* platformServices() const;
    // The platform window the shell made for the main display list, which the first
    // script window binds; none in a player without the shell.
    virtual coreplayer::Window* initialPlatformWindow() const { return nullptr; }
    // A platform web view reporting to `client`, made with the player's virtual machine
    // core; none on a player without a platform to show one (the caller's view then has
    // no platform half).
    virtual CoreWebView* createWebView(ovrik::PlayerAvmCore* core, CoreWebViewClient* client)
    {
        (void)core;
        (void)client;
        return nullptr;
    }
    // The collector made for this player, which dies with it.
    void adoptCollector(std::unique_ptr<Gelmo::GC> gc);
    // For a host whose process exits once the player has shut down: shutdown then leaves
    // the collector to the exit, as the heap under it is, rather than finalise every
    // object the exit frees anyway. What must outlive the process is written by shutdown
    // before it gets there.
    void leaveCollectorToExit() { m_life.m_collectorLeftToExit = true; }
    // For a host whose collector the player does not own and which deletes it before the
    // player (the runtime's): once shut down, the player leaves the collector's list of
    // players, so that nothing reaches the collector after it is gone.
    void leaveBorrowedCollector() { leavePlayerList(); }
    // An address in the frame of the call that made the player.
    void setCreationStackAddress(const void* address) { m_creationStackAddress = address; }
    const void* creationStackAddress() const { return m_creationStackAddress; }

    // After an out-of-memory abort, whether this entry is the one that must tear the
    // player down: the heap has aborted, no teardown started, and the calling thread is
    // outside every heap entry.
    bool shouldDestroyAfterAbort() const;
    // Sets m_beingDestroyed and deletes the player inside a heap entry of its own.
    void destroyAfterAbort();
    // Deletes the player (its shutdown included); follows shutdown among the player's
    // virtual operations.
    virtual void destroy();
    // The same; a null player is ignored.
    static void destroy(CorePlayer* player);

    // The player's entry scope calls these around the work of every entry.
    void enterHook(PlayerEntryScope*) {}
    void leaveHook(PlayerEntryScope*) {}

    // Empties the four action lists, in order (those that exist).
    void clearActionLists();
    bool abortPendingActions(int reason) override;
    // The end of a play step: from SWF 6 the actions still queued for after the frame
    // are settled, which on this host means discarded (nothing runs them later).
    void afterPlayStep();

    PlayerOwned<DoActionsManager> m_doActions;
    // The player whose collector holds `object`; any collected object.
    static CorePlayer* fromGCObject(const void* object);

    // ---- What the display list's keyboard focus asks of the player (DisplayHost.h;
    // TabOrder.cpp).
    std::vector<TabOrderEntry> tabOrder(DisplayList* list) override;
    int32_t tabKeyOfPoint(const render::SRECT& rect) override;
    void findDirectionalCandidates(DisplayList* list, SObject* target, const render::SRECT& rect,
                                   SObject* (&nodes)[4], render::SRECT (&rects)[4]) override;
    bool dispatchFocusChange(DisplayList* list, SObject* node, int32_t kind, bool shift) override;

    // ---- What the display list asks of the player (DisplayHost.h); the bodies are in
    // ClipProperties.cpp and CorePlayerLoading.cpp.
    DisplayList* mainDisplayList() override { return m_displayList.get(); }
    DisplayTimeline* rootPlayer() const override;
    DisplayTimeline* newTimeline(DisplayMovie* movie, bool withBehaviours) override;
    DisplayMovie* newScriptPlayer() override;
    DisplayMovie* movieInstance(DisplayMovie* movie) override;
    bool doActionsPending() const override;
    bool doActionsActive() const override;
    // The globals' worker pool once the globals are built.
    Gelmo::BackgroundThreadManager* workerPool() override;
    // The player's gradient ramp cache, as a ramp source (none before the cache is made).
    render::GradientRampSource* gradientRampSource() override;
    // The glyph renderer's record in the globals (the shared one without globals).
    saffron::GlyphGlobals* glyphGlobals() override;
    // ---- What the video decompressors ask of the player (DisplayHost.h; CorePlayerSupport.cpp):
    // frame pacing's video count, the globals' lock, the view of a list (its display
    // context's GPU compositing and its video textures) and the screen size the view found.
    void setVideoActive(bool active) override;
    void passGlobalLock() override;
    bool videoCompositesOnGpu(DisplayList* list) override;
    render::Canvas* createVideoTexture(DisplayList* list, int32_t width, int32_t height, bool alpha) override;
    void viewPixelSize(int32_t* width, int32_t* height) override;
    // `cts::CoreServices::forPlayer` of this player; a player without globals keeps a
    // record of its own (TextEngineServices.cpp).
    cts::CoreServices* textEngineServices() override;

    // ---- What the text fields ask of the player (TextFieldHost.h; CorePlayerSupport.cpp):
    // the player's edit-text table, the globals' insert/overtype state, clipboard and
    // command map, the text scratch canvas and the native text editor.
    VarHashTable* editTextTable() override;
    bool textOverwrite() const override;
    void setTextOverwrite(bool on) override;
    PlatformEClipboard* clipboard() override;
    // The text scratch canvas, made through the main display list's view.
    TextScratchDevice* acquireTextScratch(const ScratchRect& rect, int32_t pixelFormat) override;
    intptr_t codePageOfCharSet(const char* name) override;
    // The native text editor, answered by the main display list's view client.
    bool hasNativeTextEditor() override;
    bool isNativeTextEditing() override;
    bool isNativeTextEditorVisible() override;
    void pointDisplayAt(render::Canvas& canvas, int32_t scale, const render::SRECT& rect) override;
    void setNativeTextEditorFrame(RichEdit& field, const render::SRECT& stageBounds) override;
    void setNativeTextEditorCaretRect(const render::SRECT& rect) override;
    render::SRECT stageBoundsOf(SObject* node) override;
    void nodePointToStage(SObject* node, render::SPOINT* point, bool withStage) override;

    // The release and the completion notices of the parked sound channels (ParkedSounds.h).
    ParkedSounds& parkedSounds() { return m_operations.m_parkedSounds; }
    friend class ParkedSounds;

    ViewState m_viewState;
    // Every view of the player's display lists brought up to date.
    void updateViewDisplays();
    // The older engine's clip event `event` for every live timeline, newest first
    // (ClipEventBroadcast.cpp): while input is restricted, a pointer or key event (8,
    // 16, 32, 64, 128) only for timelines whose movie belongs to the player's own
    // interface. With `runNow`, queued work is settled at once (the pending actions'
    // abort, one tick) and a redraw a handler asked for updates every view once.
    // Whether any timeline queued work.
    bool broadcastClipEvent(uint32_t event, bool runNow);

    // The settings names, the trusted-caller test, the target, URL, navigation and port
    // rules, the policy-file log and the bitmap size limits (PlayerChecks.h).
    PlayerChecks& checks() { return m_operations.m_checks; }
    const PlayerChecks& checks() const { return m_operations.m_checks; }
    friend class PlayerChecks;

    // --- Support records, services and collector hooks ---

    // The heap's out-of-memory notices go to the one reaction.
    void statusChanged(Gelmo::MemoryStatus from, Gelmo::MemoryStatus to) override { memoryStatusChange(from, to); }

    // Makes the collector observer and registers the player as out-of-memory observer
    // (a player made with the globals does this in its construction).
    void attachSupportHooks();
    void memoryStatusChange(Gelmo::MemoryStatus from, Gelmo::MemoryStatus to);

    // Links a new older-engine object into the player's object list and gives it the
    // player's current security contexts.
    ScriptObject* newLinkedScriptObject();

    // The owner word of `context` (contextOwner: the context's movie) and the root: the
    // list's root node until that movie's timeline has its node, then the owner.
    void contextRoot(const DisplayList& list, uintptr_t& owner, uintptr_t& root, const SecurityContext* context,
                     bool useDefault) const;

    // The statistics gathered while the statistics log is on.
    PlayerStatistics& statistics() { return m_operations.m_statistics; }

    DebuggerNotices& debuggerNotices() { return m_operations.m_debuggerNotices; }

    // Shutdown begins: the player and its movies' intake both know it.
    void markShuttingDown();

    void setRenderMode(int32_t mode);

    static void totalMemoryGetter(double& out);

    // ---- Small services of the older engine and the debugger (CorePlayerSupport.cpp).
    // The debugger connection settings read from the shared settings, and written back
    // (the machine name marked changed), with the player's first frame taken as shown
    // for the time of the access.
    void readDebuggerSettings(DebuggerSettings& settings);
    void writeDebuggerSettings(DebuggerSettings& settings);
    // A new connection object of the older engine: `isConnected` false (attribute flags
    // 7), native kind 15, `contentType` "application/x-vcs".
    void connectionObjectInit(ScriptObject* object);
    // The 64-byte native record of an object of native kind 37 copied into `out`; false
    // for any other value.
    static bool copyNativeRecord16(const ScriptAtom& value, uint8_t (&out)[kNativeRecordBytes]);
    // The script object of the timeline where the walk up from `clip`'s node ends: below
    // `stop`, at the first node that locks its root (unless `ignoreLock`) in a SWF 7 or
    // later movie, or its own parent's; undefined without a node or a timeline there.
    static void findRootScriptObject(ScriptThread* clip, const SObject* stop, bool ignoreLock, ScriptAtom& out);
    // The name table of the current context's security domain, null without a context.
    ScriptNameHashTable* currentDomainNameTable();
    // A security message of `category` (0 plain, 2 a warning, 3 a refusal) and `id` to
    // the trace log and an attached debugger.
    void logSecurityMessage(int32_t category, int32_t id);

    PlayerTextScratch& textScratchCanvas() { return m_operations.m_textScratch; }

    // ==== Construction, virtual operations and shutdown (CorePlayerLife.cpp,
    // CorePlayerHost.cpp).

    // A player of the globals, built in both phases. When the heap has aborted and the
    // calling thread is outside every heap entry, only the first phase runs and the
    // player is marked for its creator to destroy (`destroyPending`); when an abort is
    // pending, only the first phase runs; when the heap aborts during the entry phase,
    // the player stays incomplete and the next entry destroys it.
    CorePlayer(CoreGlobals* globals, Gelmo::GC* gc);

    // Stops the movie: it is no longer playing and nothing is dragged.
    void stopMovie();

    // Tells the debugger (when one is attached) of a script problem and sets the
    // player's script-problem flag, m_recursionLimitHit.
    void noteScriptProblem();

    // ==== The frame tick (CorePlayerTick.cpp); playback abort, movie reset, levels and
    // activation (CorePlayerReset.cpp).

    // The tick, its gate, the per-frame services, the frame advance and the frame's
    // sound and load completions (FrameTick.h).
    FrameTick& frameTick() { return m_operations.m_frameTick; }
    friend class FrameTick;

    // Level numbers from here on belong to the player's own interface.
    static constexpr int32_t kReservedLevel = 2130706429;
    // The playback abort, the movie reset, the levels' clearing, a movie root's attachment
    // and the shared objects' flush (MovieReset.h).
    MovieReset& movieReset() { return m_operations.m_movieReset; }
    friend class MovieReset;
    // The movie player a load into `level` uses, made or cleared; null for a reserved
    // level without permission.
    ScriptPlayer* prepareLevel(const char* url, int32_t level, bool keep, bool reservedAllowed) override;
    // Level 0 resets the player; another level is unlinked and destroyed.
    virtual void unloadLevel(int32_t level);
    // A level's root unloads its level; another clip drops its loaded movie.
    virtual void unloadClipMovie(ScriptThread* clip, uint8_t firstFlag, uint8_t secondFlag);
    // STAND-IN for shared objects: their flush; empty: none.
    std::function<void(int32_t mode)> m_flushSharedObjects;
    // The display list of the active native window's view (none without one).
    DisplayList* m_activeWindowList = nullptr;
    // The interactive object that last took the context menu being shown, which the
    // menu's choice names. Weak: the menu must not keep it alive, and a collected owner
    // reads as none rather than as freed memory.
    Gelmo::GCWeakRef* m_contextMenuOwner = nullptr;
    // How deep the dispatches of one event dispatcher may nest.
    uint16_t m_maxDispatchDepth = 256;

    // The frame pacer. Starts `body` on the pacer thread (not while it runs); false
    // without the thread or when it could not start.
    bool startFramePacer(FramePacer::Body body);

    // Observes construction and teardown steps by name (tests); null: none.
    using LifecycleObserver = void (*)(const char* step);
    static void setLifecycleObserver(LifecycleObserver observer);

    // -- The host operations the player implements itself (PlayerHostOperations.h). --
    void reportStatistics(int32_t kind, int32_t period) override;
    std::unique_ptr<std::vector<std::string>> getSupportedGestures() override;
    void setSupportedGestures(const std::vector<std::string>* gestures) override;
    void buildSupportedGestures() override;
    HostRecord* getHostRecord() override { return m_host.m_window; }
    void setHostRecord(HostRecord* record) override { m_host.m_window = record; }
    HostInnerRecord* hostRecordInner() override;
    HostPlayerRecord* hostRecordOuter() override;
    void* hostScriptObject() override;
    void notifyLifecycle(int value, int kind) override;
    void setActive(bool active) override;
    void shutdown() override;
    uint32_t supportedTouchModes() override { return m_stage.m_displayCapabilities; }
    uint8_t getInputMode() override { return m_pointer.m_inputMode; }
    bool setInputMode(uint8_t mode) override;
    CorePlayer* urlStreamOwner() override { return this; }
    void postTrustRequest(const char* path, const char* text, bool flag) override;
    int viewClientQueryA() override;
    int viewClientQueryB() override;
    bool hasVirtualKeyboard() override;
    bool supportsCursor() override;
    void markDirtyFlag() override { m_stage.m_layoutDirty = true; }
    void setActiveFromHost(bool active) override;

    // -- The record. --
    PlayerOwned<DisplayList> m_displayList;
    PlayerOwned<DisplayListManager> m_displayLists;
    PlayerOwned<ScriptPlayer> m_rootPlayer;
    ScriptPlayer* m_secondPlayer = nullptr;
    int32_t m_nextLevel = 0;
    Gelmo::PlatformCriticalSection m_lock;
    PacingState m_pacing{this};
    UrlMappings m_urlMappings;
    PlayerOwned<SettingsManager> m_settings;
    // The definition data of the placeholder shape script-made Shapes draw from: 16 zero
    // bytes, read as a shape with no fill or line styles and an immediate end record.
    std::array<uint8_t, 16> m_emptyShape{};
    // The service managers and the slots of services this host lacks.
    PlayerServices m_services;
    // The ramp cache as the rasterisers see it, made on first use.
    std::unique_ptr<PlayerRampSource> m_rampSource;
    // The text engine's services when the player has no globals (TextEngineServices.cpp).
    std::unique_ptr<OwnTextEngine> m_ownTextEngine;
    PlayerServices& services() { return m_services; }
    // The older engine's sound loaders (SoundLoaders.h), made on first use.
    SoundLoaders& soundLoaders();
    std::unique_ptr<SoundLoaders> m_soundLoaders;

    // The application's idle mode (1 keeps the device awake, anything else is normal),
    // stored, then handed to the host: the idle timer re-enabled first, then disabled
    // again for mode 1.
    int32_t systemIdleMode() const { return m_systemIdleMode; }
    void applySystemIdleMode(int32_t mode)
    {
        m_systemIdleMode = mode;
        setSystemIdleMode(mode == 1);
    }
    int32_t m_systemIdleMode = 0;

    // ==== The interval completions, the deferred calls, the quit check, a movie's
    // release and the stream notices (PlayerTimers.h, CorePlayerTimers.cpp).
    PlayerTimers& playerTimers() { return m_operations.m_playerTimers; }
    friend class PlayerTimers;

    // ==== The frame timer, the schedule, the wake-ups and the frame timing (FramePacing.h,
    // CorePlayerPacing.cpp, FrameTiming.cpp).
    FramePacing& framePacing() { return m_operations.m_framePacing; }
    const FramePacing& framePacing() const { return m_operations.m_framePacing; }
    // A tick as soon as possible; any thread.
    void signalWakeUp() override;
    // The shared setting's value from the settings store.
    void readSetting(const char* name, ScriptAtom& out) override;
    CoreMicrophoneManager* microphoneInstances() override { return m_services.m_microphones.get(); }
    void pause() override;
    void resume() override;
    friend class FramePacing;

    // ==== Movies, loading and load completion (CorePlayerLoading.cpp,
    // CorePlayerCompletion.cpp).

    // A new platform stream for a load (the player's stream owner makes it); the message
    // queue owns it from its construction on.
    virtual URLStream* newUrlStream();
    // The message queue of the player's streams: the globals', or, for a player made
    // without globals, one of its own.
    ASyncManager& messageManager();
    // That queue when there is one, else null.
    ASyncManager* existingMessageManager() const;
    // The player is shutting down or a quit was asked for: streams deliver nothing more.
    bool isQuitting() const;

    // ---- What a URL stream calls (CorePlayerStreams.cpp).
    // Before data arrives: the target is made when missing and told the load opened;
    // false stops the load.
    virtual bool onStreamOpened(URLStream& stream);
    // The expected total length is known.
    virtual void onStreamLength(URLStream& stream, int32_t length);
    // One chunk: dropped while quitting, a remoting call's goes to its packet, any other
    // to the stream's target.
    virtual void onStreamData(URLStream& stream, const uint8_t* bytes, int32_t count);
    // The stream ended normally / failed (the failure reaction runs once a stream).
    virtual void onStreamFinished(URLStream& stream);
    virtual void onStreamFailed(URLStream& stream);
    // The target of a stream's load, by its kind flags in the stream's order, else by
    // its target (a level number, or a clip path); null when none is made.
    virtual ScriptPlayer* createStreamTarget(URLStream& stream);
    // The movie a Sound's load streams into, bound to the Sound's loader; null when no
    // load of that Sound waits for one.
    ScriptPlayer* newSoundLoaderMovie(URLStream& stream, ScriptObject* sound);
    // The globals' preload files, taken at construction: each local trusted one loads
    // into a display list and view of its own, whose first child leaves again, so that
    // its code runs while nothing of it shows; any other path is reported on the trace.
    // The first call takes the list, later ones find it empty.
    void preloadSwfs();
    std::vector<std::string> m_preloadSwfs;
    // Set while the preload files load.
    bool m_preloadingSwfs = false;
    // The movie the executable carries for `url` (the initial content's "app:" URL), or
    // none; this player carries none.
    virtual std::optional<std::span<const uint8_t>> embeddedContentForUrl(const char* url);
    // The runtime's mapping of a local URL (a file reference's native path); false when
    // it maps nothing.
    virtual bool mapUrl(const UrlResolution& url, UrlResolution& mapped);
    // Whether a response URL differs from the request URL once default ports are
    // stripped.
    bool isRedirected(const char* requestUrl, const char* responseUrl) const;
    // The older engine's method `name` of `object`, called with `args` (first first);
    // true when the script aborted (the pending actions are then dropped).
    bool callMethodByName(ScriptObject* object, const char* name, const ScriptAtom* args, int32_t argc);
    // An event broadcast to an object's listeners (a loader's), with `args`.
    virtual void broadcastByName(ScriptObject* object, const char* name, const ScriptAtom* args, int32_t argc);

    // New movies, the loads into levels and targets, and what a finished or failed
    // stream tells its load (MovieLoading.h).
    MovieLoading& movieLoading() { return m_operations.m_movieLoading; }
    const MovieLoading& movieLoading() const { return m_operations.m_movieLoading; }
    friend class MovieLoading;

    // The URL filter, level names and window aliases, the origin rules and load
    // decisions, and the older engine's request queue (UrlRequests.h).
    UrlRequests& urlRequests() { return m_operations.m_urlRequests; }
    URLStreamQueue& urlStreamQueue() { return m_operations.m_urlStreamQueue; }
    const UrlRequests& urlRequests() const { return m_operations.m_urlRequests; }
    friend class UrlRequests;
    // Decides a load (UrlRequests::checkSecureLoad); the record deletes itself once
    // completed, now or later.
    virtual void checkSecureLoad(SecurityCallbackData& request) { urlRequests().checkSecureLoad(request); }
    // Whether the globals forbid `context` reading local files (none without globals).
    bool isLocalFileReadDisabledFor(const SecurityContext* context) const override;
    // The signed-library cache's questions: the file manager's application-support
    // directory, the globals' asset-cache size and the settings store's integers.
    bool applicationStorageDirectory(std::string& path) override;
    int32_t administratorCacheSize() override;
    int32_t playerSettingInt(const char* name) override;
    // A request URL against the player's base text (UrlRequests::resolveRequestUrl).
    std::string resolveRequestUrl(const char* url, const SecurityContext* context) override;
    // A refused URL and its code go to the host's URL hook (none on this host).
    void notifyUrlFilter(const char* url, const char* callerUrl, int32_t code) override;
    // A link clicked in a text field: the user's request, queued.
    void openLink(const char* url, const char* target, RichEdit& field) override;
    void loadImageIntoClip(const char* url, SObject* clip, bool checkPolicyFile, RichEdit& field) override;
    // A timeline dies: its queued requests and pending decisions go.
    void forgetPendingRequests(DisplayTimeline* timeline) override { urlRequests().forgetPendingRequests(timeline); }
    // A movie's reset: the requests queued for it go, and the loads running into it (the
    // message queue's clients whose owner plays into its root clip, and the stream that
    // fills it, by its client id) are cancelled.
    void cancelRequestsForMovie(ScriptPlayer* movie) override;
    // How a stream's completion reaches what asked for the load.
    virtual void completeStream(URLStream& stream);
    virtual bool finishRequest(URLStream& stream);

    // ==== The file dialogs and the file reference manager (CorePlayerFileDialogs.cpp,
    // FileDialogs.h). The dialogs answer from the globals' platform dialog (none: every
    // dialog is cancelled); the answer is read inline, so no dialog thread is used.
    virtual bool useDialogThread() { return false; }
    virtual int32_t openFileDialog(int32_t kind, bool multiple, SecurityContext* context,
                                   const FileFilterTable* filters, const char* defaultPath, const std::string* options);
    // True when the open dialog answered with a selection.
    virtual bool waitFileDialog();
    // The paths the open dialog picked; false (nothing stored) when it picked none.
    virtual bool getFileDialogResult(int32_t kind, std::vector<std::string>& paths, SecurityContext* context,
                                     bool multiple);
    virtual int32_t openSaveDialog(SecurityContext* context, const char* defaultName, const char* defaultPath,
                                   const std::string* options);
    // True when the user chose a destination.
    virtual bool waitSaveDialog();
    // The destination, or null.
    virtual std::unique_ptr<SaveDialogResult> getSaveDialogResult();
    // A dialog's wait: the first enter stops the frame timer and the script time-out
    // watch, the last leave starts them again; they nest.
    void enterModal();
    void leaveModal();
    // The player's file dialogs: the globals' platform dialog, or none.
    virtual platform::FileDialog* fileDialog() const;
    // The globals' album picker and camera screen (none: null).
    virtual platform::ImagePicker* imagePicker() const;
    virtual platform::CameraPicker* cameraPicker() const;
    // The machine's clipboard text of the script clipboard: the one set here, else the
    // globals', else one in memory of the player's own (a player without globals).
    platform::Clipboard& platformClipboard();
    void setPlatformClipboard(platform::Clipboard* clipboard) { m_platformClipboard = clipboard; }
    // Makes the player's file reference manager; this player makes the base manager that
    // `base` makes.
    virtual std::unique_ptr<FileReferenceService> createFileReferenceManager(FileReferenceServiceMaker base)
    {
        return base(*this);
    }
    FileReferenceService* fileReferenceManager() const { return m_services.m_fileReferences.get(); }
    void setFileReferenceManager(std::unique_ptr<FileReferenceService> manager)
    {
        m_services.m_fileReferences = std::move(manager);
    }
    // What the last open and save dialogs answered, until read.
    std::optional<std::vector<std::string>> m_openDialogAnswer;
    std::optional<std::string> m_saveDialogAnswer;

    // ==== The stage quality by name, the full-screen source rectangle and the automatic
    // quality (StageQuality.h).
    StageQuality& stageQuality() { return m_operations.m_stageQuality; }
    friend class StageQuality;

protected:
    using ObjectHost::m_gc;
    // The entry phase's work, inside the heap entry.
    void buildEntryPhase();
    // The destructor's release of what shutdown left.
    void releaseRecord();
    static void lifecycleStep(const char* step);
    // Shutdown without its last step, the deletion of an owned collector, which a host
    // runs once it has left the collector's entry.
    void shutdownRelease();
    void deleteOwnedCollector();
    // Stops every open sound stream of the player's timelines.
    void stopSoundStreams();
    // Stops the pacer thread; a host whose frame requests block stops it in its own
    // destructor, while its overrides still answer.
    void stopFramePacer();
    void setRootVersionVariable();
    std::unique_ptr<CommandMap>& commandMapSlot() override;

    platform::Clipboard* m_platformClipboard = nullptr;
    platform::MemoryClipboard m_ownClipboard;

private:
    // One preload file, given the root movie it stands in for.
    void preloadSwf(const std::string& path, ScriptPlayer* root);
    // The views of the preload files' display lists, released with the display lists.
    std::vector<std::unique_ptr<coreplayer::View>> m_preloadViews;

    // The steps of setClipProperty.
    void setScaleOrRotation(SObject* node, int index, double value);
    void setAlpha(SObject* node, double value);
    void setVisible(SObject* node, bool visible);
    // `_name`: the clip's new name, its subtree's variables and bound fields.
    void renameClip(ScriptThread* timeline, SObject* node, const ScriptAtom& value);

    // A player holds one reference of the globals' build while it lives.
    CountedPtr<CoreGlobals> m_globals;
    // Its cores' trace lines go to the globals' standard-error trace.
    std::unique_ptr<PlayerTraceOutput> m_traceOutput;
    const void* m_creationStackAddress = nullptr;

    // --- The older engine's names, objects and access checks ---
    // All the name steps at once (a bare player), or one by one (construction).
    void makeScriptNames();
    void makeEmptyStringAndTables();
    // The record's members, roots and the player list; no name yet.
    struct RecordOnly {};
    CorePlayer(Gelmo::GC* gc, RecordOnly);

    ActionScriptStack m_stack2;
    PlayerIntakeHost m_intake{*this};
    PlayerSeams m_seams;

    // ---- Support records.
    // The collector observer pins through the player.
    friend class GCInterface;
    void pinValues(bool pin, bool withObjectList);
    CollectorHooks m_collectorHooks;
    Gelmo::GCHeap* m_heap = nullptr;
    HostState m_host;
    PlayerTiming m_timing;
    // The message queue of a player without globals, made by its first stream.
    std::unique_ptr<ASyncManager> m_ownMessageManager;
    // The services, made over the records above.
    friend struct PlayerOperations;
    PlayerOperations m_operations{*this};
};

} // namespace vello
