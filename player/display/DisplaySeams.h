// What the display list needs of other layers: the object that
// supplies its canvas, the GPU render interface, and the parts of the display-object
// side of a node not built yet (events, the renderer's passes). Each is a small
// interface with neutral answers; the seams of the display objects, of placement and of
// the hit test belong to the player (`DisplayHost`), where tests install recording ones.
// What a node's display object is, whether it is on the stage, its listener counts and
// interaction bits the display list asks the object itself (`ovrik::DisplayObject`).
#pragma once

#include "player/display/Seam.h"

#include "render/software/Geometry.h"

#include <cstdint>

namespace render {
class Canvas;
class IGPURenderInterface;
class RColor;
struct GroupStack;
struct REdge;
struct RRaster;
}

namespace vello {

class DisplayHost;
class DisplayAttachment;
class SBitmapCore;
class DisplayList;
class SObject;
class DisplayMovie;
class DisplayTimeline;
struct PlaceRecord;
struct Scale9Map;
struct TransformBlock;

// Supplies the stage's canvas and, with a GPU, the render interface (the display
// context's).
class CanvasProvider {
public:
    virtual ~CanvasProvider() = default;
    virtual render::Canvas* canvas() = 0;
    virtual render::IGPURenderInterface* renderInterface() = 0;
    // The bracket around one render pass at the stage's scale level; a provider that
    // refuses the frame has nothing drawn into it.
    virtual bool beginFrame(int32_t scaleLevel)
    {
        (void)scaleLevel;
        return true;
    }
    virtual void endFrame() {}
};

// What a bitmap display object shows: its bitmap (null: nothing), its pixel snapping
// and its smoothing.
struct BitmapDisplay {
    static constexpr uint8_t kSnapNever = 0;
    static constexpr uint8_t kSnapAlways = 1;
    static constexpr uint8_t kSnapAuto = 2;
    SBitmapCore* bitmap = nullptr;
    uint8_t pixelSnapping = kSnapAuto;
    bool smoothing = false;
};

// The display-object side of nodes not built yet and the renderer's passes over the
// tree (the events go through the player, `DisplayHost::dispatchSimpleEvent`). The
// default answers: no pass.
class DisplayObjectSeams {
public:
    virtual ~DisplayObjectSeams() = default;
    // The frame's preparation: the cached surfaces refreshed from the root with the
    // list's root transform, and the whole tree drawn into the locked stage canvas for a
    // GPU stage.
    virtual void refreshCachedSurfaces(DisplayList* list);
    virtual void drawStage(DisplayList* list);
    // The bitmap a bitmap display object shows; by default its character's bitmap, snapped
    // automatically and not smoothed.
    virtual BitmapDisplay bitmapDisplay(SObject* node);
    // The display object's pre-render operation, run by the render pass for the nodes
    // queued for it (through the pass's raster and state).
    virtual void preRender(SObject* node, render::RRaster* raster, const TransformBlock& state);
    // A stage point in the local space of a node placed in 3-D.
    virtual render::SPOINT globalToLocal3D(SObject* node, const render::SPOINT& point);
    // Throws the ActionScript error `id` through the player's core; returns only without
    // a core.
    virtual void raiseError(DisplayHost* player, int32_t id);
};

// "removed" on the node, then "removedFromStage" over its subtree, parent first, when
// it is on the stage.
void dispatchRemoval(DisplayObjectSeams& seams, SObject* node);

// What placement and removal need of other subsystems: the clip-actions parser,
// classic text fields, video and the renderer's 3-D projection (the script bridge's construction queues are `DisplayHost`'s). The default
// answers do nothing; tests install recording ones.
class PlacementSeams {
public:
    virtual ~PlacementSeams() = default;
    // Parses the record's clip actions into the timeline's behaviour list.
    virtual void parseClipActions(DisplayTimeline* timeline, const PlaceRecord& record);
    // Attaches the node's video source for the player.
    virtual void attachVideoSource(SObject* node, DisplayHost* player);
    // The default perspective projection of a whole-movie node, or null.
    virtual DisplayAttachment* defaultProjection(SObject* node);
    // The node's display object is told it left its parent.
    virtual void leftParent(SObject* node);
    // A node placed in 3-D takes a moved 2-D matrix into its 3-D matrix (z scale 1).
    virtual void set3DMatrixFrom2D(SObject* node, const render::MATRIX& matrix);
    // The root of a loaded movie with a script object is gone: the movie's entry in the
    // security tables goes with it.
    virtual void releaseSecurityEntry(DisplayMovie* movie);
};

// What the hit test needs of other subsystems: the measured edges of a node (the software
// render pass), the hit areas of script-3 display objects (the display natives), and the
// cache surfaces and 3-D layers a point is carried through. The default answers: no
// edges, the sprites' own hit areas, and points that pass through unchanged; tests
// install recording ones. (The interaction bits of a script-3
// display object come from the object itself, `ovrik::DisplayObject::interactionFlags`.)
class HitTestSeams {
public:
    // The interaction bits of a script object.
    static constexpr uint32_t kMouseEnabled = 1;
    static constexpr uint32_t kMouseChildren = 2;
    static constexpr uint32_t kButtonMode = 4;

    virtual ~HitTestSeams() = default;
    // The edge list of `node` drawn through `state` (and `scale9` when given), in device
    // twips, or null: by default the node's own, built for measuring; tests hand their
    // own outlines. The list stays its owner's; the hit test only reads it.
    virtual const render::REdge* measureEdges(SObject* node, const TransformBlock& state, const Scale9Map* scale9);
    // The node of a script-3 display object's `hitArea`, or null.
    virtual SObject* hitArea(SObject* node);
    // Whether any script-3 display object may have a `hitArea`: while none may, the hit
    // test passes over clips whose subtree lies away from the point.
    virtual bool mayHaveHitAreas();
    // Carries `point` through the node's cache surface or 3-D layer into its plane; false
    // when it cannot be mapped.
    virtual bool mapPointToNode(SObject* node, const TransformBlock& state, const render::SPOINT& stagePoint,
                                render::SPOINT* point);
};

// Where a render pass lets an edit text draw its text with the device's own text: the
// clip colour in force (null: none), the canvas the text goes into, and the device-text
// context the pass set up for it (the platform's; null on a host without device text),
// and where the canvas's top left lies in the frame's device units (a cached surface's
// target lies at its cache's origin).
struct TextTarget {
    render::RColor* clip = nullptr;
    render::Canvas* canvas = nullptr;
    void* deviceContext = nullptr;
    render::SPOINT origin{0, 0};
};

// STAND-IN for the classic text fields' device-text drawing: how the text engine of an
// edit-text node draws its text in device fonts. The node chooses the way
// (`SObject::drawTextField`); the engine does the drawing. The default answers: no
// canvas takes text directly and the engine draws nothing, so such a field draws only
// its edges. Each drawing answer says whether the text was drawn.
class ClassicTextSeams {
public:
    virtual ~ClassicTextSeams() = default;
    // Whether the canvas is of a kind the device draws text into directly.
    virtual bool acceptsDirectText(render::Canvas* canvas);
    // The part of the field that shows, in device units; false when the engine has none.
    virtual bool visibleRect(SObject* node, render::SRECT* out);
    // With a GPU: the player gives a device-text surface over `rect` (the frame's device
    // units) and the engine draws into it, onto a target whose top left lies at `origin`.
    virtual bool drawIntoDeviceSurface(SObject* node, const render::SRECT& rect, const render::SPOINT& origin);
    // The text as outline edges through `state`, handed to `raster` with `clip` and the
    // blend groups `groups` (may be null).
    virtual bool drawOutlines(SObject* node, render::RRaster* raster, const TransformBlock& state, render::RColor* clip,
                              render::GroupStack* groups);
    // The text straight into `target`'s canvas, inside `clip` (device units), the
    // raster in its device-text mode.
    virtual bool drawIntoCanvas(SObject* node, render::RRaster* raster, const TextTarget& target,
                                const render::SRECT& clip);
};

} // namespace vello
