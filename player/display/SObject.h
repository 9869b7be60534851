// The display-list node: one for every placed character and every display object made
// from script. A `DisplayList` owns one tree of them; each node hangs below its parent
// through parent, first-child and next-sibling links, the children in ascending depth.
//
// Rarely used settings live in an attribute record that every node shares until one of
// its setters really changes a value: the node then gets a private copy (copy on write).
// The shared record is never written, so it always holds the defaults.
#pragma once

#include "player/core/Counted.h"
#include "player/core/OwnedSlot.h"
#include "player/display/StaticTextGlyphs.h"
#include "player/objects/ScriptAtom.h"

#include "memory/GCObject.h"
#include "memory/List.h"
#include "memory/RCObject.h"
#include "memory/WriteBarrier.h"
#include "render/software/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace saffron {
class CSMSettings;
}

namespace render {
class Canvas;
class IGPURenderInterface;
struct GroupStack;
struct Matrix4x4;
struct REdge;
class RColor;
struct RRaster;
}

namespace vello {

using render::ColorTransform;
using render::MATRIX;
using render::SRECT;

class DisplayHost;
class DisplayList;
class HitCollector;
struct HitQuery;
struct NearestPoint;
struct Scale9Map;
class EditTextEngine;
class SBitmapCore;
struct BitmapDrawRecord;
class SObject;
class ScriptObject;
class DisplayTimeline;
class SecurityContext;
struct SCharacter;
struct InvalidationWalk;
struct TransformBlock;
class EdgeAccounting;
class GraphicsData;
class VideoDecompressor;
struct TextTarget;
class Viewport3D;

namespace coreplayer {
class Surface;
}

// The bits of a node's `flags` word.
enum SObjectFlag : uint32_t {
    // The node itself changed (`setModified` ORs its argument in; most callers pass 1).
    kNodeChanged = 0x1,
    // A descendant changed: set on every ancestor up to the first that has it.
    kNodeDescendantChanged = 0x2,
    // Transform or display properties are under script control.
    kNodeScriptTransform = 0x4,
    // The node's edges went to the rasteriser in the current drawing.
    kNodeDrawn = 0x8,
    kNodeVisible = 0x10,
    // The node's construction is queued or has run; it is not queued again.
    kNodeConstructed = 0x20,
    // Its clip constructor runs, or it is being removed by depth.
    kNodeBusy = 0x40,
    // `_root` of the timelines below stops here (SWF 7 and later).
    kNodeLockRoot = 0x80,
    // The lock-centre flag of a drag.
    kNodeDragLockCentre = 0x100,
    // The node serves as the mask of its `mask` partner.
    kNodeIsMask = 0x200,
    // Placed for a script-created object.
    kNodeScriptPlaced = 0x400,
    // `childArray` is stale.
    kNodeChildArrayStale = 0x800,
    // Visibility comes from the place record (SWF 11 and later).
    kNodePlacedVisibility = 0x1000,
    // Pending mark while a queue of the script bridge is being ordered.
    kNodePendingOrder = 0x10000,
    // Two readings of one bit: the node has no parent (placement and removal keep it),
    // and, for the script bridge ordering its queues, the boundary of an ordering.
    kNodeOrphan = 0x20000,
    // The image must be recomposited although its content did not change.
    kNodeRecomposite = 0x40000,
    // Auto-named ("instanceN", and the roots of script-3 movies): the name is not
    // published on the parent.
    kNodeAutoNamed = 0x80000,
    // Position changed through `_x` or `_y`; the bounds pass treats it like 0x1.
    kNodePositionChanged = 0x100000,
    // The node owns its character record and frees it.
    kNodeOwnsCharacter = 0x200000,
    // The character is the placeholder of display objects made from script (type 97).
    kNodeScriptPlaceholder = 0x400000,
    // The current edges were built for measuring only.
    kNodeMeasureEdges = 0x1000000,
    // `scriptObject` holds a weak reference.
    kNodeWeakScriptObject = 0x2000000,
    // `scriptObject` holds the script-3 display object bound to the node (an event
    // dispatcher): its readers take it without asking its type. Storing another object
    // clears it.
    kNodeBoundDisplayObject = 0x4000000,
    // Pixels of a bitmap display object changed inside its recorded rectangle.
    kNodeBitmapRectChanged = 0x8000000,
    // `removeChild` runs on the node.
    kNodeRemoving = 0x10000000,
    // The node's mask changed.
    kNodeMaskChanged = 0x20000000,
    // The node waits in a queue of the script bridge.
    kNodeQueued = 0x40000000,
    // The node's timeline belongs to a script-3 movie: the player forgets it rather
    // than deleting it.
    kNodeScript3Timeline = 0x80000000,
};

// A classic button's shown state (0 none, 1 up, 2 over, 3 down, 4 over while held
// outside) lives in bits 13 to 15 of its flags.
constexpr uint32_t kNodeButtonStateShift = 13;
constexpr uint32_t kNodeButtonStateMask = 0x7u << kNodeButtonStateShift;

// An object a node's attribute record owns and deletes with the node (the effect, the
// video display record, the anti-aliasing settings, the perspective projection, the
// drawing commands, the shader interpreters). Their subsystems derive from it.
class DisplayAttachment {
public:
    virtual ~DisplayAttachment() = default;
};

// Text snapshot selection of a static text node.
struct TextSelection {
    uint32_t colour = 0xFFFFFF00;
    int32_t count = 0;
    uint8_t* selected = nullptr;
    int32_t selectedCount = 0;
};

// The `cacheAsBitmapMatrix` block: a float matrix, then the pre-render queued byte.
struct CacheMatrixBlock {
    MATRIX matrix;
    uint8_t queued;
};

// The attribute record. Its member names, beside the ones of the node's own table:
//   firstChildMirror  headChild            csmSettings  effect
//   mask              maskPartner          auxText      ownedText
//   videoDisplay      cacheItem            auxObject    linkedScriptObject
//   textEditor        richEdit             textSelection staticTextState
//   cacheAsBitmapMatrix cacheMatrix        perspectiveProjection perspective
//   graphicsData      graphics             videoFrame   lastVideoFrame
//   flags             focusRect            blendShader  shaderJobs
class SObjectAttributes {
public:
    // Bits 0-1 of `flags`: the focus-rectangle tri-state (2 unset, else bit 0 the value).
    static constexpr uint32_t kFocusRectMask = 3;
    static constexpr uint32_t kFocusRectUnset = 2;
    // A boolean set from script-2 code.
    static constexpr uint32_t kFlag4 = 0x10;
    // The node's text is drawn with advanced anti-aliasing whatever its settings say.
    static constexpr uint32_t kForceAdvancedText = 0x20;
    // `videoFrame` when no frame is shown.
    static constexpr uint16_t kNoVideoFrame = 0xFFFF;

    // The defaults of a fresh record.
    SObjectAttributes();

    // The one shared default record.
    static const SObjectAttributes& shared();

    Gelmo::WriteBarrier<SObject> firstChildMirror;
    Gelmo::WriteBarrier<SObject> mask;
    OwnedSlot<DisplayAttachment> videoDisplay{};
    OwnedSlot<DisplayAttachment> csmSettings{};
    char* auxText = nullptr;
    Gelmo::WriteBarrierRC<Gelmo::RCObject> auxObject;
    Gelmo::WriteBarrier<EditTextEngine> textEditor;
    OwnedSlot<TextSelection> textSelection{};
    CountedPtr<coreplayer::Surface> cacheSurface;
    // While not 0 the node draws without its cache surface.
    int32_t cacheSuppressCount = 0;
    CacheMatrixBlock* cacheAsBitmapMatrix = nullptr;
    OwnedSlot<DisplayAttachment> perspectiveProjection{};
    Gelmo::WriteBarrierRC<Gelmo::RCObject> matrix3D;
    int32_t tabIndex = -1;
    OwnedSlot<DisplayAttachment> graphicsData{};
    ColorTransform colorTransform;
    SRECT scale9Grid;
    // The node holds one use of the decompressor it shows.
    CountedPtr<VideoDecompressor> videoSource;
    uint16_t videoFrame = 0;
    uint16_t clipDepth = 0;
    uint8_t blendMode = 1;
    uint16_t ratio = 0;
    uint32_t flags = kFocusRectUnset;
    OwnedSlot<DisplayAttachment> blendShader{};
};

// The children of a container in list order, for access by index: a collected header
// over a growable array that starts with room for 2.
class ChildArray : public Gelmo::GCObject {
public:
    static constexpr uint32_t kFirstCapacity = 2;

    explicit ChildArray(Gelmo::GC* gc)
        : items(gc, kFirstCapacity)
    {
    }

    Gelmo::List<SObject*> items;
};

// What a parent's walk reads of one child, kept with the parent in display order so the
// walk passes over children without visiting them: the child's reach and kinds, and the
// same over the child and every later sibling.
struct ChildReach {
    SRECT area;
    SRECT restArea;
    uint32_t kinds = 0;
    uint32_t restKinds = 0;
    SObject* node = nullptr;
};

// What the hit test measured of a node and its subtree, kept until the display list
// changes (HitTest.cpp): the area a point must lie in to meet the subtree, and the kinds
// of node in it that the area does not bound.
struct HitReach {
    // The measurement that measured the node with its parent (0 when the measurement
    // started at the node), the kinds of node below, and the union of the subtree's
    // device bounds, each grown to the touch radius.
    uint64_t parentMeasure = 0;
    uint32_t kinds = 0;
    SRECT area;
    // Some child is a clip layer.
    bool clipLayers = false;
    // The touch radius of the measurement.
    int32_t radius = 0;
    // The display list's hit generation when measured (0: never measured), and the
    // measurement that wrote the record.
    uint64_t generation = 0;
    uint64_t measure = 0;
    // The node's own device matrix: its children were measured through it.
    MATRIX state;
    // The children as the measurement found them, first to last.
    std::vector<ChildReach> children;
};

// What a refused draw of display objects into bitmap data names: the error, the caller's
// context and the content it may not read ("unknown URL" while that has no URL yet).
struct DrawErrorRecord {
    static constexpr int32_t kSecuritySandboxViolation = 2123;
    int32_t code = 0;
    SecurityContext* callerContext = nullptr;
    std::string url;
};

// What a draw into bitmap data disturbs of one node of the drawn subtree.
struct SavedDrawState {
    SRECT devBounds;
    uint32_t flags = 0;
    // An actively cached node's places in its target, which the drawing lays out anew.
    bool cached = false;
    SRECT filterRect;
    SRECT cacheRect;
    MATRIX cacheOffsetMatrix;
    int32_t cacheOriginX = 0;
    int32_t cacheOriginY = 0;
};

class SObject : public Gelmo::GCFinalizedObject {
public:
    // `characterType` without a character.
    static constexpr int32_t kNoCharacter = -1;

    SObject();
    ~SObject() override;

    // Local bounds of the character: with strokes (kStrokeBounds) or of the edges alone.
    virtual void updateBounds(int32_t edgeSelector, SRECT* out);
    virtual void getTextLineBounds(SRECT* out);
    virtual void calcCharacterBounds(const MATRIX& matrix, SRECT* out);
    // Builds the node's edge and colour lists for drawing through `state` (and `scale9`
    // when given): for measuring only, or as parts of a clip.
    virtual void buildEdges(const TransformBlock& state, const Scale9Map* scale9, bool measureOnly, bool forClip);
    // Draws the node through its own `state` (whose top layer the walk may name) and
    // walks its children: culled against the raster's clip, its edges handed over under
    // `clip` (null: none), the children's clip layers drawn with the siblings they mask.
    // `surfacePass` draws the children alone (the cached surfaces' preparation).
    virtual void render(render::RRaster* raster, TransformBlock& state, render::RColor* clip,
                        const TextTarget* deviceText, const Scale9Map* scale9, bool surfacePass);

    // --- Drawing the tree (SObjectRender.cpp) ---
    // Draws the node below a parent drawn through `parentState`: its state derived, a
    // scripted mask applied, its layers copied and its own pushed, then `render`.
    void draw(render::RRaster* raster, const TransformBlock& parentState, render::RColor* clip,
              const TextTarget* deviceText, const Scale9Map* scale9, bool surfacePass);
    // The node as a clip-depth mask over the following siblings up to its clip depth;
    // answers the sibling after the last one it masks (null ends the caller's walk).
    SObject* drawClipLayer(render::RRaster* raster, const TransformBlock& parentState, render::RColor* clip,
                           const TextTarget* deviceText, bool surfacePass);
    // Makes `maskNode`'s subtree one clip colour (under `*clipInOut`, which then names
    // it); without `parentState` the mask's state comes from the stage.
    void buildMaskClip(render::RRaster* raster, SObject* maskNode, render::RColor** clipInOut,
                       const TransformBlock* parentState);
    // The node's and its descendants' edges as parts of `clipColour`; `state` takes the
    // node's transform.
    void addSubtreeToClip(render::RRaster* raster, TransformBlock& state, render::RColor* clipColour);
    // Hands `edges` filled by `colours` to the rasteriser under `clip`, inside the state's
    // layers; the name the raster gives the top layer stays with the state, so that later
    // shapes of the walk share it.
    static void addShapeInLayers(render::RRaster* raster, render::REdge* edges, render::RColor* colours,
                                 render::RColor* clip, TransformBlock& state);

    // --- Cached surfaces (SurfaceCache.cpp) ---
    // The bounds pass: every cached node of the subtree below a parent drawn through
    // `parentMatrix` gets its render matrix, content and filtered bounds; the subtree's
    // bounds in the parent's raster space join `bounds`.
    // `viewport`: the perspective projection an ancestor hands down (null: none yet).
    void computeSurfaceBounds(const MATRIX& parentMatrix, SRECT* bounds, Viewport3D* viewport = nullptr);
    // The 3-D bounds pass of a node placed in 3-D: its eye-space placement, its cache's
    // content bounds (local raster units) and the projected bounds joined into `bounds`
    // (raster units of the projection's display). `parentGlobal` is the 3-D parent's
    // eye-space placement, null at the top of a 3-D chain.
    void computeSurfaceBounds3D(const MATRIX& incoming, SRECT* bounds, const render::Matrix4x4* parentGlobal,
                                Viewport3D* viewport);
    // Renders the dirty rectangles of the node's cache through `record` (node to the
    // target raster), then its filters; false without a display list.
    bool renderCacheSurface(render::RRaster* targetRaster, const TransformBlock& record);
    // Draws the node from its cache into `targetRaster`, rendering it first; false tells
    // the caller to draw the node itself.
    bool drawCached(render::RRaster* targetRaster, TransformBlock& record, render::RColor* clip,
                    const Scale9Map* scale9);
    // The cache surface of the node's mask when the mask cuts the node's cache by its
    // bitmap's alpha: both actively cached, neither over an opaque background.
    coreplayer::Surface* bitmapMask() const;
    // The same on the GPU, where a mask's cache keeps no filtered bitmap: a mask with
    // filters cuts as a stencil level instead.
    coreplayer::Surface* gpuBitmapMask() const;
    // Brings the cache of the node's bitmap mask `cut` up to date (on the GPU when `gpu`)
    // and cuts the whole of the node's cache again when the mask changed, was rendered
    // again or moved against it; answers whether the mask's bitmap lies in the node's
    // own space.
    bool prepareBitmapMask(coreplayer::Surface* cut, render::RRaster* targetRaster, render::IGPURenderInterface* gpu);
    // A node whose surface keeps no bitmap drawn directly: a leftover cache canvas goes,
    // its scroll rectangle clips what follows (`clip` becomes that clip) and the
    // opaque background is drawn under it; `record`'s matrix then moves the node's
    // drawing by the scroll position.
    void drawUncached(render::RRaster* targetRaster, TransformBlock& record, render::RColor** clip);
    // The GPU branch (SurfaceCacheGpu.cpp): a flat node whose surface keeps a bitmap is
    // rendered into a GPU render target and drawn from it into `target`, through its
    // filters. The pass into its own target sets the open stencil mask levels aside and
    // takes them up after, which needs `target`'s stencil bits to outlive the pass: a
    // target drawn in the shared offscreen framebuffer (a cache inside another) loses
    // them, and a node under a mask level there, or cut by a vector mask, draws straight.
    // So does a cache under a matrix of its own with filters, which the GPU filters do
    // not draw through a matrix.
    bool drawsCachedOnGpu(const render::IGPURenderInterface& gpu, const render::Canvas* target) const;
    bool renderCacheSurfaceGpu(render::IGPURenderInterface& gpu, render::RRaster* targetRaster,
                               const TransformBlock& record);
    bool drawCachedGpu(render::IGPURenderInterface& gpu, render::RRaster* targetRaster, TransformBlock& record);
    // The composite of a 3-D node: its cache through its projected polygon; false when the
    // caller must draw its 3-D children after it.
    bool drawProjectedCache(render::RRaster* targetRaster, TransformBlock& record, render::RColor* clip);
    // A bitmap display object copied straight into the raster's canvas when its matrix
    // allows; false tells the caller to draw it as a bitmap-filled shape.
    bool renderBitmapDirect(render::RRaster* raster, const TransformBlock& record, const render::RColor* clip);
    // Whether `point` (target raster units) falls inside the node's cached surface and its
    // scroll rectangle, `matrix` being the node's matrix into the target.
    bool hitTestThroughSurface(coreplayer::Surface* cache, MATRIX matrix, render::SPOINT point, bool skipBoundsTest);

    // --- Drawing into bitmap data (DrawIntoBitmap.cpp) ---
    // The result of a draw whose permission walk refused.
    static constexpr int32_t kDrawRefused = -5;
    // Renders `source` and its subtree into `bitmap`'s canvas as the root of its display
    // list, through `record` (twips to the bitmap's twips) inside `clipRect` (pixels):
    // its own matrix, colour transform, blend mode, visibility and parent set aside, and
    // every piece of display state the drawing disturbs put back. 0, or kDrawRefused
    // with `error` filled when `callerContext` may not read content in the subtree.
    static int32_t drawIntoBitmap(SBitmapCore* bitmap, SecurityContext* callerContext, SObject* source,
                                  BitmapDrawRecord& record, const SRECT& clipRect, DrawErrorRecord* error);
    // The number of nodes of the subtree, or -1 with `error` filled when a node shows
    // content of a movie `callerContext` may not access, or of one without a context
    // yet. No caller context (the player's own drawing) reads everything.
    static int32_t checkDrawPermission(SecurityContext* callerContext, SObject* source, DrawErrorRecord* error,
                                       uint32_t flags);
    // The subtree's device bounds and flags, pre-order, into `records` (one per node);
    // the restore puts them back, marks every node changed and binds it to its parent's
    // surface again. Both answer the record after the subtree's.
    static SavedDrawState* saveDrawRecords(SObject* source, SavedDrawState* records);
    static SavedDrawState* restoreDrawRecords(SObject* source, SavedDrawState* records);

    // --- Queries ---
    // The player whose collector holds the node.
    DisplayHost* player() const;
    // The version of the movie that defines the node; 10 without one.
    int swfVersion() const;
    // The security context of that movie, or null.
    SecurityContext* movieContext() const;
    // The node shows its movie's main timeline.
    bool isMovieRoot() const;
    // The older-engine object's boolean member `name` under the node's movie's rules;
    // `fallback` without the object or the member.
    bool getBooleanProperty(const char* name, bool fallback);
    // The display list of the node's surface, or null.
    DisplayList* getDisplayList() const;
    // The node is `ancestor` or lies below it.
    bool isDescendantOf(const SObject* ancestor) const;
    bool hasPrivateAttributes() const { return attributes.value() != &SObjectAttributes::shared(); }

    // --- Links and bindings ---
    void setCharacter(SCharacter* record);
    void setTimeline(DisplayTimeline* thread);
    // Binds strongly (counted); a weak binding is first dropped without touching a count.
    void setScriptObject(ScriptObject* object);
    // Binds through the object's weak reference: the object may be collected, and the
    // node then reads as unbound.
    void setWeakScriptObject(ScriptObject* object);
    ScriptObject* getScriptObject() const;
    // The bound object when it is the older engine's; null without one, or when the node
    // holds a newer-engine object (a display object, a movie's wrapper).
    ScriptObject* olderScriptObject() const;
    // Binds the node to `thread` (nothing when already bound to it); with `create` a node
    // without an object takes its clip's older-engine object now: the timeline's when
    // it stands for this node (ObjectHost::clipObjectOf).
    void setScriptThread(DisplayTimeline* thread, bool create);
    // The node's weak reference (the collector's one for it), kept once asked for: every
    // dispatch along the display path takes one per node of its path.
    Gelmo::GCWeakRef* weakRef() { return ownWeakRef ? ownWeakRef : makeWeakRef(); }
    Gelmo::GCWeakRef* makeWeakRef();
    // The new surface counted, the old one released.
    void setSurface(coreplayer::Surface* target);
    // Children first, then the node: its cache surface and its timeline take `list`.
    void setSubtreeDisplayList(DisplayList* list);
    // After the node was added, moved or removed: the node and its subtree draw into
    // their parents' surfaces, and their cache surfaces and root timelines follow the
    // display list.
    void attachToSurfaces();
    // The matrix the node's bitmap cache is drawn with, or null; the second form only
    // while the node is really cached as a bitmap (not a mask, no 3-D transform).
    const MATRIX* cacheMatrix() const;
    const MATRIX* cacheMatrixIfCached() const;
    // The node is placed in 3-D: its cache surface holds a projection record and settings
    // that want the surface.
    bool has3DMatrix() const;
    // --- 3-D placement (SObject3D.cpp) ---
    // The nearest ancestor placed in 3-D, or null.
    SObject* nearest3DAncestor() const;
    // Makes the node 3-D: a cache surface with a projection record whose 4 x 4 matrix
    // takes over the node's 2-D matrix, which becomes the identity. Nothing when it is.
    void makeSurface3D();
    // No flat node between two 3-D ones: flat nodes of the subtree between `stop` (or a
    // 3-D node of the subtree) and a 3-D descendant, and flat ancestors below `stop`
    // when the node is 3-D, become 3-D.
    void propagate3D(SObject* stop);
    // The matrix from the stage's raster units to its display's (the list's stage
    // transform without its twips-to-units scale).
    void stagePixelMatrix(MATRIX* out) const;
    // The projection set on the node or its nearest ancestor that sets one; the list's
    // root (or a loaded movie's root timeline) gets a default one on demand; null without.
    Viewport3D* findViewport();
    Viewport3D* ownViewport() const;
    Viewport3D* createDefaultViewport();
    // The node's twips to eye space (with `viewport`) or to raster units: false for a 3-D
    // node without a parent, and for a cached 3-D node with `point` outside its content.
    bool build3DMatrix(render::Matrix4x4* out, const render::SPOINT* point, Viewport3D* viewport);
    // The node's twips to eye space (or raster units): `build3DMatrix` for a node with a
    // parent; a 3-D root's own placement scaled to its raster units; false for a flat root.
    bool local3DToGlobal(render::Matrix4x4* out, const render::SPOINT* point, Viewport3D* viewport);
    // The subtree's bounds united into `out`: flat nodes under their matrix and then
    // `matrix`, a 3-D node's content with its flat descendants at its projected place on
    // the stage (twips of the list's root, as `matrix` gives the parent's).
    void subtreeBounds3D(const MATRIX& matrix, SRECT* out);
    // The point of the node's own plane (its local twips) that shows at the stage point
    // `point` (twips) through its projection; false for a flat node, without a projection,
    // or for a plane seen edge on or behind the eye.
    bool stageToPlane(const render::SPOINT& point, render::SPOINT* out);
    // For a hit test: the stage point `point` (raster units) carried onto the node's plane
    // as the last bounds pass placed it; `matrix` becomes the node's twips to its cache's
    // raster units (the space its cache is rendered in) and `out` the point in them. False when the point misses what
    // the subtree shows or meets the plane behind the eye; true, unchanged, for a node
    // not projected yet.
    bool map3DHitPoint(const render::SPOINT& point, MATRIX* matrix, render::SPOINT* out) const;
    // `rect` (raster units of the stage) to be drawn again on the node's draw surface:
    // moved back by the origin of each active cache surface above the node, or, below an
    // ancestor placed in 3-D, its corners carried into that ancestor's plane at the
    // ancestor's scale; the node is marked modified.
    void invalidate3DArea(const SRECT& rect);
    // The surface a child draws into: this node's draw surface, or for a 3-D child of a
    // projected 3-D node the surface the node itself draws into.
    coreplayer::Surface* childTargetSurface(const SObject* child) const;
    // Back to 2-D: the node's bound Matrix3D object is unbound and its 3-D transform
    // dropped. Nothing for a node in 2-D.
    void drop3DMatrix();
    void setCacheMatrix(const MATRIX& value);

    // --- Change marking and the transform ---
    // ORs `bits` in, marks the ancestors with 0x2 up to the first that has it, and the
    // display list changed. `changed`, when given, receives the text editor's answer
    // (0 without one).
    void setModified(uint32_t bits, uint8_t* changed = nullptr);
    // Stores the matrix; from SWF 9 on also the rotation and scale cache.
    void setMatrix(const MATRIX& value);
    // Recomputes the rotation and scale cache from the matrix, with no mirroring sign.
    void refreshTransformCache();
    // The script-2 geometry properties the matrix is rebuilt from (their property codes).
    static constexpr int32_t kXScaleProperty = 2;
    static constexpr int32_t kYScaleProperty = 3;
    static constexpr int32_t kWidthProperty = 8;
    static constexpr int32_t kHeightProperty = 9;
    static constexpr int32_t kRotationProperty = 10;
    // Stores a scale (percent) or rotation (degrees) and rebuilds the matrix from the
    // cache; a width or height (pixels) becomes the scales that give it, or, on an edit
    // text, the text field's own size. The caller marks the node changed for scales and
    // rotation and skips equal values and negative sizes.
    void setGeometryProperty(int32_t code, double value);

    // --- Node queries and the depth chain (SObjectQueries.cpp) ---
    // The parent is a button, by character or by its bound script object.
    bool parentIsButton() const;
    // A clip that takes pointer events as a button does.
    bool actsAsButton() const;
    // No script outside holds the subtree's objects: it may be freed with the node.
    bool subtreeIsQuiet() const;
    // Parks an unlinked node at the complement of its depth in `parent`'s chain.
    static void reinsertComplemented(SObject* parent, SObject* node);
    // Exchanges the nodes at two depths (or moves the one at `depthA` to an empty
    // `depthB`); the one caller passes one container twice.
    static void swapDepths(SObject* containerA, int32_t depthA, SObject* containerB, int32_t depthB);
    // Every slot of `array` holding a node of the subtree becomes null; the length stays.
    static void unqueueSubtree(Gelmo::List<SObject*>& array, SObject* node);

    // --- Node services (SObjectServices.cpp) ---
    // Makes sure the virtual machine of the nearest timeline's movie runs, from the node
    // up; false without such a timeline or when the machine cannot start.
    bool ensureAvm();
    // Deletes the custom-shader interpreters and the effect object the node holds.
    void releaseShaderJobs();
    void releaseEffect();
    // Stores a video decompressor counted, releasing the one stored before.
    void storeVideoDecompressor(VideoDecompressor* decompressor);
    // Of a video node showing embedded frames: the frame its ratio names (the nearest
    // earlier one with data) decoded, from the frame after the last one decoded when
    // that lies on the way, else from the nearest key frame before it
    // (SObjectRender.cpp).
    void decodeEmbeddedVideo(VideoDecompressor* decoder);
    // Stores the perspective projection of the node.
    void setViewport(DisplayAttachment* viewport);
    // The touch and gesture event kinds listened for over the subtree.
    void countListeners(int32_t* touchKinds, int32_t* gestureKinds) const;
    // Edit texts of the subtree re-apply their style sheets, or refresh their text.
    void refreshTextStyles();
    void refreshTextSubtree();
    // Hands the edges of the subtree, pre-order, to a rasteriser's edge accounting.
    void collectEdges(EdgeAccounting& accounting) const;
    // The text engine of the child at exactly `childDepth`, among the node's linked
    // engines; null when there is none or the child is being removed.
    EditTextEngine* editTextAtDepth(int32_t childDepth) const;
    // The matrix `start`'s parent gives its children, walking up from there: to the
    // stage, in the cache surfaces the ancestors draw their children into (each moves
    // them by its cache offset). `withoutOrigins`: those moves left out (with
    // `withScroll`, each surface's scroll translation instead); `stopAtCached`: at an
    // ancestor cached through a matrix of its own, the matrix into its bitmap (without
    // origins, that matrix followed by this node's own cache surface's correction).
    void surfaceMatrix(const SObject* start, TransformBlock* out, bool withoutOrigins, bool withScroll,
                       bool stopAtCached) const;

    // --- Hit testing (HitTest.cpp); points in device twips ---
    // Finds the topmost interactive target under `point` in the subtree: every hit
    // overwrites `*hit`, so the last one wins. `search`, when given, gathers the nearest
    // target within its radius; in `maskMode` only button-like clips count;
    // `clipTargets` makes script-2 clips targets as a whole. `stagePoint` is the untouched
    // stage point for the 3-D mappings.
    void hitTest(SObject** hit, const TransformBlock& parentState, const Scale9Map* scale9, const render::SPOINT& point,
                 const render::SPOINT& stagePoint, HitQuery* search, bool maskMode, bool clipTargets);
    // Whether the node's own drawing, through its own `state`, covers the point; without
    // a hit a point near the drawing goes to `candidate` when one is given.
    bool hitTestShape(const TransformBlock& state, const Scale9Map* scale9, const render::SPOINT& point,
                      NearestPoint* candidate, bool maskMode);
    // Tests the point against the node as a mask or clip layer; `state` (the parent's,
    // a copy the call changes) takes the node's transform. Mask mode answers the node
    // when the point is inside, else null; otherwise the next sibling to test (the first
    // clipped one when inside, the first above the clip depth when not), or null.
    // `winding` is the counter a mask tree shares (null at its top).
    SObject* hitTestMask(TransformBlock* state, const Scale9Map* scale9, const render::SPOINT& point, bool maskMode,
                         int32_t* winding);
    // Tests the node and its subtree as one area, storing the last node hit in
    // `*result` (and its script object in `collector`); visibility is ignored with
    // `ignoreVisibility`.
    void hitTestTree(SObject** result, const TransformBlock& parentState, const Scale9Map* scale9,
                     const render::SPOINT& point, const render::SPOINT& stagePoint, HitQuery* search,
                     bool ignoreVisibility, bool maskMode, HitCollector* collector = nullptr);

    // --- Invalidation of the render caches (SObjectInvalidation.cpp) ---
    // --- Edge-list queries of the drawing fast paths (RectEdges.cpp) ---
    // Whether every clip colour of `clipChain` (linked through their clip parents; 0 or
    // 1 ends it) cuts this node with a rectangle: the mask of this childless node or of
    // an ancestor draws in that colour alone, with exactly two upright edges.
    bool masksAreRectangles(const render::RColor* clipChain) const;
    // `out` grown by the bounds of the node's edges, then of every descendant's.
    void edgeListBounds(render::SRECT* out) const;
    // The drawing origins of the ancestors (up to the list's root) that draw through an
    // active cache surface, summed; the walk ends after an ancestor placed in 3-D.
    void cacheOffset(render::SPOINT* out) const;

    // Frees the edges and the colours the rasteriser got from the node.
    void releaseRenderCache();
    // Drops the node's caches; a button goes on with its current state node.
    void invalidateTree();
    // `invalidateTree` over the subtree, the cache surfaces too when `deep`.
    void invalidateSubtree(bool deep);
    // `invalidateTree` on the node and every descendant.
    void invalidateEach();
    // Marks the ancestors with 0x2 up to the first that has it, handing the mark on to
    // the nodes their masks cut out when those draw through a cache surface.
    void markAncestorsDirty();

    // --- Cache surfaces (player/bitmaps/SObjectSurfaces.cpp) ---
    void setCacheSuppressCount(int32_t value);
    // The node has a cache surface whose settings ask for one, and no cache suppression.
    bool wantsCacheSurface() const;
    // The surface the node draws into: its own cache surface while it is wanted and
    // active, else the surface it draws into as a child.
    coreplayer::Surface* drawSurface() const;
    // The surface the node draws into, made for its list on first use.
    coreplayer::Surface* getSurface();
    // The rasteriser the node paints with: its active cache surface's, the list's stage
    // raster for a node on the stage surface, else its own surface's (made once).
    render::RRaster* getRaster();
    // A glyph colour on the node's raster at the head of its colour list: sub-pixel
    // (kind 3) or grey (kind 4) glyphs, ordered by the counter, which is raised.
    render::RColor* createGlyphColour(uint32_t& order, bool subpixel);

    // --- Drawing an edit text (SObjectDrawing.cpp) ---
    // The GPU render interface of the node's display list, or null (always on the
    // software path).
    render::IGPURenderInterface* renderInterface() const;
    // Cuts `area` (device units) by the scroll rectangles of the ancestors' cache
    // surfaces, up to the first ancestor whose bitmap is drawn whole: where device text
    // drawn straight into the canvas may go.
    void clipToAncestorScrollRects(render::SRECT* area) const;
    // Draws an edit-text node into `raster` through the walk's `state`, inside the blend
    // groups `groups` (null: none) and under `clip` (null: none): its text with the
    // device's text when the list draws edit text that way and `drawTextField` manages;
    // otherwise its own edges with the text engine's lists. `target`, when given, is where
    // device text may go.
    void drawEditTextIntoRaster(render::RRaster* raster, const TransformBlock& state, render::GroupStack* groups,
                                render::RColor* clip, const TextTarget* target, const Scale9Map* scale9);
    // Chooses how the text engine draws the field's text: into a device-text surface
    // (GPU), as outline edges, or straight into the target's canvas; true when drawn.
    bool drawTextField(render::RRaster* raster, const TransformBlock& state, render::GroupStack* groups,
                       const TextTarget* target, render::RColor* clip);

    // --- Child index array and changed areas (ChildArray.cpp, DirtyRegions.cpp) ---
    // `childArray` lists the children in order, up to the first whose script object
    // carries 0x100; `childCount` follows and the stale flag clears.
    void rebuildChildArray();
    // Collects the areas the subtree covers on its surfaces: a cached node's cache
    // rectangle, else a node drawn in the last frame its device bounds.
    void invalidateCached();
    // Deletes every descendant, depth first, each with its area invalidated and its
    // tracked-button state in `list` forgotten (FrameConstruction.cpp).
    void destroyChildren(DisplayList* list);

    // --- The attribute record (copy on write) ---
    // A fresh private record with the defaults, from the node's collector.
    SObjectAttributes* ensurePrivateAttributes();
    const SObjectAttributes& attr() const { return *attributes.value(); }

    void setFirstChildMirror(SObject* node);
    void setMaskLink(SObject* node);
    void setVideoDisplay(DisplayAttachment* record);
    void setCSMSettings(DisplayAttachment* settings);
    // The node's text settings record, made on first use from its character's
    // CSMTextSettings body; defined with the record (player/glyphs).
    saffron::CSMSettings* getCSMSettings();
    void setAuxText(char* text);
    void setAuxObject(Gelmo::RCObject* object);
    // The drop target of a dragged node: the script object under it (counted) and the
    // slash path of that clip, a heap text the node owns from here on (the one it held
    // is freed); null for none.
    void setDropTargetObject(Gelmo::RCObject* object) { setAuxObject(object); }
    void setDropTargetPath(char* path);
    Gelmo::RCObject* dropTargetObject() const { return attr().auxObject.value(); }
    const char* dropTargetPath() const { return attr().auxText; }
    void setTextEditor(EditTextEngine* editor);
    // Makes the text engine of an edit-text node and links it; null (nothing linked)
    // without a player or when the player makes none.
    EditTextEngine* createRichEdit();
    void setTextSelection(TextSelection* selection);
    void setTransformRecord(coreplayer::Surface* target);
    void setCacheAsBitmapMatrixBlock(CacheMatrixBlock* block);
    void setPerspectiveProjection(DisplayAttachment* projection);
    void setMatrix3D(Gelmo::RCObject* object);
    void setTabIndex(int32_t value);
    void clearTabIndex() { setTabIndex(-1); }
    void setGraphicsData(DisplayAttachment* data);
    void setColorTransform(const ColorTransform& value);
    void setScale9Grid(const SRECT& value);
    void setVideoFrame(uint16_t value);
    void setClipDepth(uint16_t value);
    void setBlendMode(uint8_t value);
    void setRatio(uint16_t value);
    // -1 unset, 0 false, 1 true.
    void setFocusRect(int32_t value);
    int32_t focusRect() const;
    void setAttributeFlag4(bool value);
    void setForcesAdvancedText(bool value);
    bool forcesAdvancedText() const { return (attr().flags & SObjectAttributes::kForceAdvancedText) != 0; }
    void setBlendShader(DisplayAttachment* shader);

    // --- Setters with behaviour (SObjectSetters.cpp) ---
    // Pairs the node with `mask` (null: no mask), each taken from its previous partner;
    // false for the node itself, which changes nothing. Both sides of a pair have clip
    // depth 0; the mask carries kNodeIsMask.
    bool setMask(SObject* mask);
    // A float copy of `value` becomes the cache matrix (only the translation moves when
    // a, b, c and d are unchanged); null removes it and takes the node off its list's
    // pre-render queues. A node with a script object is queued once.
    void setCacheAsBitmapMatrix(const MATRIX* value);
    // A script-2 blend mode, by name or number; another value changes nothing.
    void setBlendModeFromScript(const ScriptAtom& value);
    // A defined script-2 value turns bitmap caching on or off by its truth.
    void setCacheAsBitmapFromScript(const ScriptAtom& value);
    // --- What scripts read of the drawing state (SObjectScriptFacing.cpp) ---
    // The node that receives the node's events: the node itself below SWF 6, else the
    // nearest node from it up with a script object that is neither a button nor an
    // edit text (null without one).
    SObject* findScriptTarget();
    // Script-2 values: "trackAsMenu" (by default a DefineButton2's own flag), whether
    // the node caches as a bitmap (asked for, or filters), its filters (an empty array
    // while no surface holds filter objects), and its blend mode's name (`out` kept for
    // a mode without one).
    void getButtonTrackAsMenu(ScriptAtom& out);
    void getCacheAsBitmapForScript(ScriptAtom& out) const;
    void getFiltersForScript(ScriptAtom& out);
    void getBlendModeForScript(ScriptAtom& out);
    // The member `name` of the node's script-2 object, read under the node's movie;
    // undefined without the movie or the object.
    void getScriptPropertyByName(ScriptAtom& out, const char* name);
    // The node or an ancestor below the list's root, and not past one that locks
    // `_root`, is bound to a Sprite in button mode.
    bool isInButtonModeSprite() const;
    // The node itself is bound to a Sprite in button mode.
    bool boundSpriteInButtonMode() const;
    // A static text's selection record for `count` characters, kept when its count
    // matches, else made afresh with the old colour; false for another node.
    bool ensureTextSelection(int32_t count);
    // Selects or clears characters `first` to `last`; a real change marks the node.
    void setTextSelectionRange(int32_t count, int32_t first, int32_t last, bool value);
    void setTextSelectionColour(int32_t count, uint32_t colour);
    // Frees the record; selected characters mark the node changed.
    void freeTextSelection();
    // Without a selection record false; else both below its count and start not after end.
    bool textRangeValid(int32_t start, int32_t end) const;
    // A static text whose valid range holds a selected character.
    bool textRangeSelected(int32_t start, int32_t end) const;
    // The first child of `container` whose instance name is `name` under the case rule of
    // the SWF version in force, or null.
    static SObject* findChildByName(DisplayHost* player, SObject* container, const char* name);

    // ---- Static text (StaticTextGlyphs.h, StaticTextContent.cpp) ----
    // Reports every glyph of a static text's records, through `through` (null: the node's
    // matrix), to `callback`; true when the walk reached the end of the text, false for
    // another node, a font id that names no font, a callback that stopped it or records
    // that run out of the data.
    bool walkStaticTextGlyphs(const MATRIX* through, StaticTextGlyphCallback callback, void* data);
    // A glyph's box in its font's units (0 to its advance, minus the ascent to the
    // descent): DefineFont2 and DefineFont3 fonts with a layout only.
    static bool glyphBox(const SCharacter* font, uint32_t glyph, SRECT* out);
    // Unites `out` with the selected glyphs' boxes, grown by the selection margin,
    // through `through`.
    void addSelectedGlyphBounds(const MATRIX& through, SRECT* out);
    // The glyph (numbered from `indexBase`) that the point (twips, in the parent's
    // space) lies on, or -1; offers each glyph's centre to `*nearest` and its squared
    // distance `*bestDistance` when they are given.
    int32_t nearestGlyph(int32_t x, int32_t y, int32_t indexBase, int32_t* nearest, int64_t* bestDistance);
    // Appends a run object for each glyph from `first` to `last` to the script array.
    bool runInfo(int32_t first, int32_t last, ScriptObject* results);
    // The characters `first` to `last` of a static text, through its fonts' code tables,
    // with `lineBreak` (NUL-terminated, may be null) where a record starts a new line:
    // a new NUL-terminated buffer (systemFree) in `*text`; `*hasLineBreaks` tells whether
    // a line break was counted. False, with no text, for a font it cannot read.
    bool staticTextContent(int32_t first, int32_t last, const char16_t* lineBreak, char16_t** text,
                           bool* hasLineBreaks);

    // ---- Scale-9 grids (Scale9Grid.cpp) ----
    // The scale-9 record the node draws and hit-tests with under its parent's state and
    // record: its own grid's, built into `*out`; else the parent's carried through the
    // node's matrix (into `*out`) for shapes and morphs; else null.
    const Scale9Map* scale9For(const TransformBlock& parentState, Scale9Map* out, const Scale9Map* parentRecord);
    // The grid rectangle of a character's DefineScalingGrid, empty when it has none.
    static void readScalingGrid(const SCharacter* character, SRECT* out);
    // Carries a point in the pixels of the surface the node draws into to the pixels of
    // its text: the scroll offsets of the ancestors drawn through a scrolling cache
    // surface are taken off, up to the first ancestor placed in 3-D, which maps the point
    // (stage twips) into its own plane instead.
    void pointToTextPixels(render::SPOINT* point);
    // Gives the root of an older-engine movie its newer-engine wrapper object, held
    // weakly (kNodeWeakScriptObject); null, and the root left as it was, without one.
    Gelmo::RCObject* wrapAvm1Movie();

    // Modes 0 to 15; the script-2 names are those of 1 to 15 (null for another mode).
    static constexpr int32_t kBlendModeCount = 16;
    static const char* blendModeName(int32_t mode);
    // A name or a number of a named mode; false for another value.
    static bool parseBlendMode(const ScriptAtom& value, uint8_t* mode);

    // --- Bounds and the coordinate services (Bounds.cpp, BoundsPass.cpp) ---
    // `updateBounds` selectors.
    static constexpr int32_t kEdgeBounds = 0;
    static constexpr int32_t kStrokeBounds = 1;
    // `getHitAreaBounds` modes: what can be hit, or the shown states (scale-9 mapping).
    static constexpr int32_t kHitArea = 0;
    static constexpr int32_t kShownStates = 1;
    // The node's vector data, or null.
    GraphicsData* graphics() const;
    // Vector data with stale bounds measures itself again; an empty result keeps the
    // old bounds.
    static void refreshBoundsCache(GraphicsData* data);
    static void computeRenderedBounds(GraphicsData* data, const TransformBlock& state, SRECT* out);
    // Device bounds of a node's edges (`edgeBounds`) and strokes (`strokeBounds`, both
    // local) through `matrix`: the edges mapped, then grown by the strokes' margin. Stroke
    // flags: bit 0 some lines scale, bit 1 some keep their width (255: unknown, both).
    void computeStrokeDeviceBounds(const SRECT& edgeBounds, const SRECT& strokeBounds, const MATRIX& matrix,
                                   SRECT* out, uint8_t strokeFlags) const;
    // The sampling factor of the raster the node draws into (its surface's scale
    // level); 0 without a surface.
    int32_t samplingFactor() const;
    // The node's bounds and its subtree's in its parent's space, or on the stage with
    // `inStage`; strokes included with `includeStrokes`.
    void computeBounds(SRECT* out, bool inStage, bool includeStrokes);
    // The subtree's bounds through the node's matrix and then `m` (through the identity
    // alone with `useIdentity`), united into `out`. A cache surface with a scroll
    // rectangle bounds the subtree by that rectangle.
    void computeBounds3D(const MATRIX& m, SRECT* out, bool useIdentity, bool includeStrokes, bool skipProjection);
    // Stage bounds of what can be hit (mode kHitArea) or of the shown states.
    void getHitAreaBounds(SRECT* out, int32_t mode);
    // Device pixels that `Transform.pixelBounds` reports.
    void getPixelBounds(SRECT* out);
    // Device units per pixel of the surface the node draws into (its scale level).
    int32_t rasterScale() const;
    // The state of the node's parent chain (without the node's own transform); false
    // without a parent.
    bool getStageState(TransformBlock* state, render::SPOINT* point = nullptr);
    bool accumulateState(TransformBlock* state, render::SPOINT* point);
    // The matrix from the node to the stage in twips (no device scaling), float form.
    void getConcatenatedMatrix(MATRIX* out);
    void getConcatenatedColorTransform(ColorTransform* out);
    // The bounds update pass: device bounds of changed nodes, their old and new areas
    // invalidated; an unchanged subtree is not entered.
    void updateDevBounds(const TransformBlock& parentState, uint32_t inherited);

    // --- Members ---
    Gelmo::WriteBarrier<SObjectAttributes> attributes;
    Gelmo::WriteBarrier<SObject> parent;
    Gelmo::WriteBarrier<SObject> nextSibling;
    Gelmo::WriteBarrier<SObject> firstChild;
    // Beside the links: a walk over the children reads it of each.
    HitReach hitReach;
    ScriptAtom name;
    SCharacter* character = nullptr;
    int32_t characterType;
    int32_t depth = 0;
    uint32_t flags = 0;
    // A frame of the node's timeline its display object has a frame script for, -1 when
    // none is known. The queued step asks each frame of every scripted clip whether its
    // current frame has a script: a match answers without a call into the object. The
    // object sets it when it finds a script; a change of its scripts or of the node's
    // object makes it -1. It lies beside the flags and the timeline, which the question
    // reads too.
    int32_t frameWithScript = -1;
    Gelmo::WriteBarrier<DisplayTimeline> timeline;
    // The children in display order for index access (a collected block).
    Gelmo::WriteBarrier<ChildArray> childArray;
    CountedPtr<coreplayer::Surface> surface;
    MATRIX matrix;
    int32_t childCount = 0;
    render::REdge* edges = nullptr;
    render::RColor* colors = nullptr;
    double rotation = 0;
    int32_t xAxisAngle = 0;
    int32_t yAxisAngle = 0;
    double xScale = 0;
    double yScale = 0;
    // The bound script object: counted, or the object's weak reference with
    // kNodeWeakScriptObject. Read through getScriptObject.
    void* scriptObject = nullptr;
    // What weakRef answers once made; the node's scanned slot keeps it alive.
    Gelmo::GCWeakRef* ownWeakRef = nullptr;
    SRECT devBounds;
    // The clip's target paths once built (heap texts the node owns; null until then):
    // slash syntax, then dot syntax (CorePlayer::getTargetPath).
    char* targetPathCache[2] = {nullptr, nullptr};
    // Frees both cached target paths.
    void clearTargetPathCache();
    // The same for the node and every node below it: their paths name it.
    void clearSubtreeTargetPathCaches();
    // ---- Placement order (DisplayList::placeObject): the node's number among every
    // node placed in the process, from 1; the tree dumps show it to tell kept nodes from
    // replaced ones.
    uint32_t serial = 0;

    // On the GPU path: the glyph whose outline lies at `offset` in the font's data,
    // through `matrix` (device units), filled with `argb` (straight) through
    // `colorTransform`, drawn at once through the render interface.
    void drawGlyphOutlineGpu(SCharacter* font, int32_t offset, const MATRIX& matrix, uint32_t argb,
                             const ColorTransform& colorTransform);

protected:
    // The offset of glyph `index`'s outline in the font's data, or -1 when the offset
    // table or the outline lies outside it.
    static int64_t glyphOutlineOffset(const SCharacter& font, uint32_t index);
    // The same glyph drawn through the render interface (`drawGlyphOutlineGpu`); false
    // when its outline lies outside the font's data.
    bool drawGlyphGpu(SCharacter* font, uint32_t index, const MATRIX& glyphMatrix, uint32_t argb,
                      const ColorTransform& colorTransform);
    // One glyph of an outline font's data (a static text's, a text line's) through
    // `placement` then `device`, onto the node's edges in `colour`; false when its outline
    // lies outside the font's data.
    bool drawGlyph(SCharacter* font, uint32_t index, const MATRIX& placement, const MATRIX& device,
                   render::RRaster* raster, render::RColor* colour, bool measureOnly);
    // The children of a node drawn by `render`, in order, the clip layers with the
    // siblings they mask; stops when the player aborts or host actions are pending.
    void drawChildren(render::RRaster* raster, TransformBlock& state, render::RColor* clip,
                      const TextTarget* deviceText, const Scale9Map* scale9, bool surfacePass);

private:
    // A video node's frame: nothing while a hardware decoder shows it; on the GPU path
    // its decoder's current frame drawn over the character's bounds; in software the
    // decoder's presentation steps.
    void renderVideoFrame(const TransformBlock& state);
    // The edge builders of bitmap display objects and static texts.
    void buildBitmapEdges(const TransformBlock& state, render::RRaster* raster, bool measureOnly);
    // A video node: its embedded frames up to the one its ratio names decoded (from the
    // nearest key frame when it jumps), then its frame bitmap drawn over its bounds.
    void buildVideoEdges(const TransformBlock& state, render::RRaster* raster, bool measureOnly);
    void buildStaticTextEdges(const TransformBlock& state, render::RRaster* raster, bool measureOnly);
    // A selected glyph's highlight: its box grown by the selection margin, through
    // `glyphMatrix`, as a rectangle of edges in `colour`.
    void addGlyphHighlight(SCharacter* font, uint32_t index, const MATRIX& glyphMatrix, render::RColor* colour);
    // The matrix from the scale and rotation cache and the skew of the axis angles; the
    // translation stays.
    void rebuildMatrixFromCache();
    // The display list changed, the node with kNodeChanged and its caches dropped.
    void markSelectionChanged();
    void invalidateTree(InvalidationWalk& walk);
    void invalidateSubtree(bool deep, InvalidationWalk& walk);
    // The record to write: the private one, made on first use.
    SObjectAttributes& writable();
    void clearReferences();
    void releasePrivateAttributes();
};

// Whether `node` or a node below it (depth first over the child chains) shows `record`.
bool nodeShowsCharacter(const SObject* node, const SCharacter* record);

} // namespace vello
