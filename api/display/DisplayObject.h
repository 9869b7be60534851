// The native half of vello.display.DisplayObject: the object's link with its display-list
// node (the node holds the object counted, the object points back at the node), its flag
// word, the tree natives, name and loaderInfo, and the property natives, each a
// call of one of three shared accessor pairs with the property's code (position pair:
// x 0, y 1, width 8, height 9, rotation 10, mouseX 20, mouseY 21, z 22, rotationX 23,
// rotationY 24, rotationZ 25; scale pair: scaleX 2, scaleY 3, alpha 6, scaleZ 26;
// visibility pair: visible 7). The pairs read the node's clip properties and write them
// as older-engine code does; without a node they read 0 and write nothing.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "memory/WriteBarrier.h"
#include "player/objects/ScriptObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vello {
class CorePlayer;
namespace coreplayer {
class Surface;
class Surface3D;
} // namespace coreplayer
} // namespace vello

namespace render {
struct SRECT;
} // namespace render

namespace ovrik {

class ArrayObject;
struct ShaderProgram;
class TransformObject;
class Vector3DObject;
class TryFrame;

// The class object of every display class: a class only the player makes (its player-only
// flag set) refuses `new` from script, while the player constructs it for a node it placed.
class DisplayObjectClassBase : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // ArgumentError CantInstantiate for a player-only class with no node waiting for its
    // object; the ordinary construction otherwise.
    Atom construct(int32_t argc, Atom* argv) override;

    uint8_t m_playerOnly = 0;
};

class DisplayObjectClass : public DisplayObjectClassBase {
public:
    using DisplayObjectClassBase::DisplayObjectClassBase;
    // `new DisplayObject()`: ArgumentError CantInstantiate.
    Atom construct(int32_t argc, Atom* argv) override;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class DisplayObject : public EventDispatcherObject {
public:
    enum PropertyCode : int32_t {
        kX = 0,
        kY = 1,
        kScaleX = 2,
        kScaleY = 3,
        kAlpha = 6,
        kVisible = 7,
        kWidth = 8,
        kHeight = 9,
        kRotation = 10,
        kMouseX = 20,
        kMouseY = 21,
        kZ = 22,
        kRotationX = 23,
        kRotationY = 24,
        kRotationZ = 25,
        kScaleZ = 26,
        kPropertyCodeCount = 27,
    };

    // The bits of the flag word.
    static constexpr uint32_t kMouseEnabled = 0x1;
    static constexpr uint32_t kMouseChildren = 0x2;
    // A sprite's buttonMode.
    static constexpr uint32_t kButtonMode = 0x4;
    // Children placed under the object are queued for construction at once.
    static constexpr uint32_t kQueueChildrenAtOnce = 0x8;
    // A clip: its timeline keeps playing when its object is made.
    static constexpr uint32_t kMovieClip = 0x10;
    // Placed by a timeline: its name is the timeline's.
    static constexpr uint32_t kTimelinePlaced = 0x20;
    static constexpr uint32_t kDoubleClickEnabled = 0x40;
    static constexpr uint32_t kNeedsSoftKeyboard = 0x80;
    // Events stop here on their way up: the propagation path ends at this object.
    static constexpr uint32_t kEventBoundary = 0x100;
    // STAND-IN for the timeline's "tabChildren" member, which the older engine's tab
    // order reads: set when a container's tabChildren was set false.
    static constexpr uint32_t kTabChildrenCleared = 0x200;

    using EventDispatcherObject::EventDispatcherObject;
    ~DisplayObject() override;

    // The display list of the object's node; null without a node.
    vello::DisplayList* getDisplayList() const override;
    // The dispatcher's size, and the node record's while the object has a node.
    uint64_t bytesUsed() const override;
    // The node the object stands for; null while it has none.
    vello::SObject* node() const { return m_sobject.value(); }
    // Binds the object to `node` both ways: the node holds the object counted.
    void bindNode(vello::SObject* node);
    // The node is going: the object keeps no pointer to it (nor does what it holds that
    // points at the node too).
    virtual void forgetNode()
    {
        forgetBridgeClipNode();
        m_sobject.set(gc(), this, nullptr);
    }
    // The script object of a node of a script-3 movie, or null; the second form only
    // when it is a display object.
    static ScriptObject* objectOfNode(const vello::SObject* node);
    static DisplayObject* ofNode(const vello::SObject* node);
    // Whether the object lies on a stage: its node's tree hangs under the root node of its
    // display list, the stage object's node (the stage lies on it itself).
    bool isOnStage() { return get_stage() != nullptr; }

    // What the events API asks of a display object: its node, its movie's LoaderInfo.
    vello::SObject* displayNode() const override { return node(); }
    vello::ScriptObject* bridgeClipObject() override;
    // Sets or clears the event boundary mark, which the dispatcher keeps a copy of.
    void setEventBoundary(bool boundary)
    {
        m_displayFlags = boundary ? (m_displayFlags | kEventBoundary) : (m_displayFlags & ~kEventBoundary);
        copyEventBoundary(boundary);
    }
    EventDispatcherObject* movieLoaderInfo() override;

    // --- What the display list asks of the objects of its nodes ---

    // Whether the object is a Shape (which takes its parent's timeline when added).
    bool isShape();
    // The on-stage bookkeeping before "addedToStage": the render registrations made while
    // the object was on no display list reach its list, and the object learns its stage.
    void enterStage();
    // The stage was rebuilt; a display object that draws with the stage answers it.
    virtual void stageInvalidated() {}
    // Frame scripts, which a clip answers: whether one waits for the timeline's current
    // frame or for the 0-based `frame`, running it, and the goto it asked for. A run of
    // scripts shares `attempt`, the try frame each script runs in: entered when it is not
    // the innermost frame, left by its owner after the last script. Running answers
    // whether a goto waits.
    virtual bool hasFrameScriptForCurrentFrame() { return false; }
    virtual bool hasFrameScript(int32_t frame) { return false; }
    virtual bool runFrameScript(int32_t frame, TryFrame& attempt) { return false; }
    virtual bool hasPendingGoto() const { return false; }
    virtual void runPendingGoto() {}
    // The bits the hit test reads: mouseEnabled (1), mouseChildren (2), a sprite's
    // buttonMode (4).
    uint32_t interactionFlags() const { return m_displayFlags & (kMouseEnabled | kMouseChildren | kButtonMode); }
    // Adds the touch and gesture types listened to by the objects of `node`'s subtree.
    static void countSubtreeListeners(const vello::SObject* node, int32_t* touch, int32_t* gesture);

    // --- The tree natives: each walks up from the node, and answers null without one ---

    // The script object of the nearest movie root at or above the node.
    ScriptObject* get_root();
    // The stage object, when the node's tree hangs under its display list's root.
    ScriptObject* get_stage() { return stageObject(); }
    DisplayObject* stageObject();
    // The parent node's display object.
    ScriptObject* get_parent();
    // The node's name as an interned String; null without a string name.
    String* get_name();
    // TypeError NullArgument for null; IllegalOperationError TimelineNameReadOnly for an
    // object a timeline placed, even when given its own name; a script-made object given
    // its current name keeps it.
    void set_name(String* name);

    // The LoaderInfo of the object's movie: the one its root object holds, made natively
    // on first use and bound to the movie and its application domain; the stage answers
    // with its root movie's. Null off every movie root.
    ScriptObject* get_loaderInfo() { return getLoaderInfoFor(); }
    ScriptObject* getLoaderInfoFor();
    EventDispatcherObject* keptLoaderInfo() const override;

    // The object's constructor part: the node the player is constructing it for becomes
    // its node, placed by a timeline; ArgumentError CantInstantiate when the object's class
    // derives from DisplayObject, InteractiveObject or DisplayObjectContainer directly.
    // The object's own construction as a value keeps its name beside it.
    using ScriptObject::construct;
    void construct();
    // ArgumentError CantInstantiate when the object's class is a script class whose
    // nearest player-global base is player class `cid`; never for that class itself.
    void checkAbstractClass(uint32_t cid);

    // The shared accessor pairs.
    double getPositionProperty(int32_t code);
    void setPositionProperty(int32_t code, double value);
    double getScaleProperty(int32_t code);
    void setScaleProperty(int32_t code, double value);
    bool getVisibleProperty(int32_t code);
    void setVisibleProperty(int32_t code, bool value);

    double get_x() { return getPositionProperty(kX); }
    void set_x(double value) { setPositionProperty(kX, value); }
    double get_y() { return getPositionProperty(kY); }
    void set_y(double value) { setPositionProperty(kY, value); }
    double get_z() { return getPositionProperty(kZ); }
    void set_z(double value) { setPositionProperty(kZ, value); }
    double get_width() { return getPositionProperty(kWidth); }
    void set_width(double value) { setPositionProperty(kWidth, value); }
    double get_height() { return getPositionProperty(kHeight); }
    void set_height(double value) { setPositionProperty(kHeight, value); }
    double get_rotation() { return getPositionProperty(kRotation); }
    void set_rotation(double value) { setPositionProperty(kRotation, value); }
    double get_rotationX() { return getPositionProperty(kRotationX); }
    void set_rotationX(double value) { setPositionProperty(kRotationX, value); }
    double get_rotationY() { return getPositionProperty(kRotationY); }
    void set_rotationY(double value) { setPositionProperty(kRotationY, value); }
    double get_rotationZ() { return getPositionProperty(kRotationZ); }
    void set_rotationZ(double value) { setPositionProperty(kRotationZ, value); }
    double get_scaleX() { return getScaleProperty(kScaleX); }
    void set_scaleX(double value) { setScaleProperty(kScaleX, value); }
    double get_scaleY() { return getScaleProperty(kScaleY); }
    void set_scaleY(double value) { setScaleProperty(kScaleY, value); }
    double get_scaleZ() { return getScaleProperty(kScaleZ); }
    void set_scaleZ(double value) { setScaleProperty(kScaleZ, value); }
    double get_alpha() { return getScaleProperty(kAlpha); }
    void set_alpha(double value) { setScaleProperty(kAlpha, value); }
    bool get_visible() { return getVisibleProperty(kVisible); }
    void set_visible(bool value) { setVisibleProperty(kVisible, value); }
    // Read-only: the pointer's position is the player's.
    double get_mouseX() { return getPositionProperty(kMouseX); }
    double get_mouseY() { return getPositionProperty(kMouseY); }

    // The hit test behind hitTestObject and hitTestPoint; false without a node.
    // usePoint false: whether this object's global bounds and `other`'s overlap, edges
    // included (TypeError NullArgument "hitTestObject" for null). usePoint true: the
    // point (pixels of the root movie's space) lies in the global bounds, or with
    // `shapeFlag` on the drawing of the object or of any node below it, hidden ones too.
    bool _hitTest(bool usePoint, double x, double y, bool shapeFlag, DisplayObject* other);

    // --- Bounds and coordinates ---
    // A new Rectangle of the subtree's bounds in `target`'s space (this object's for
    // null), strokes left out by getRect; null without a node, (0, 0, 0, 0) when empty.
    ScriptObject* getBounds(DisplayObject* target) { return getBoundsRect(target, false); }
    ScriptObject* getRect(DisplayObject* target) { return getBoundsRect(target, true); }
    ScriptObject* getBoundsRect(DisplayObject* target, bool excludeStrokes);
    // The subtree's bounds of `node` in `targetNode`'s space, in twips.
    void computeBoundsIn(vello::SObject* node, vello::SObject* targetNode, render::SRECT* out, bool excludeStrokes);
    // TypeError NullArgument "point"; a new Point carried from this object's space to the
    // stage's or back (twips on the way, NaN read as 0).
    ScriptObject* localToGlobal(ScriptObject* point) { return convertPoint(point, true); }
    ScriptObject* globalToLocal(ScriptObject* point) { return convertPoint(point, false); }
    ScriptObject* convertPoint(ScriptObject* point, bool toGlobal);
    // TypeError NullArgument "point"; null without a node; ArgumentError InvalidParameter
    // for a node not placed in 3-D. Otherwise a new Vector3D (x, y, 0, 1) of the stage
    // point carried into the node's flat space (its 4 x 4 placement is not undone).
    ScriptObject* globalToLocal3D(ScriptObject* point);
    // TypeError NullArgument "position"; null without a node, and when the node's 3-D
    // matrix to the stage cannot be built. A new Point of the stage pixel where the
    // position of the node's 3-D space shows through the projection that applies to it;
    // Point(0, 0) for a flat node or without a projection (asking never makes a node 3-D).
    ScriptObject* local3DToGlobal(Vector3DObject* position);

    // --- The transform (DisplayObjectAppearance.cpp) ---
    // A new Transform of this object on each read.
    ScriptObject* get_transform();
    // TypeError NullArgument naming "transform" for null; the given Transform's node's
    // matrix and colour transform are copied to this object's node (nothing when either
    // object has no node).
    void set_transform(TransformObject* value);

    // --- Appearance (DisplayObjectAppearance.cpp); setters do nothing without a node ---
    // The node's cache surface, made on first use; null without a node.
    vello::coreplayer::Surface* ensureSurface();
    // Whole pixels, halves to even; null clears it.
    ScriptObject* get_scrollRect();
    void set_scrollRect(ScriptObject* rectangle);
    // ArgumentError InvalidParameter, the grid kept, when the grid is thinner than a twip
    // or does not lie strictly inside the content, or the object is not a plain positive
    // scale; null clears it.
    ScriptObject* get_scale9Grid();
    void set_scale9Grid(ScriptObject* rectangle);
    // An RGB integer, or null when there is none; null and undefined clear it.
    Atom get_opaqueBackground();
    void set_opaqueBackground(Atom value);
    // Also true while filters make the surface cache.
    bool get_cacheAsBitmap();
    void set_cacheAsBitmap(bool value);
    ScriptObject* get_cacheAsBitmapMatrix();
    void set_cacheAsBitmapMatrix(ScriptObject* matrix);
    // The mode's name, null for "opaque"; TypeError NullArgument "blendMode", ArgumentError
    // InvalidEnumValue for a name outside the table (names are lower case).
    String* get_blendMode();
    void set_blendMode(String* name);
    // TypeError NullArgument for no shader ("blendShader") or a shader without data
    // ("data"). On a node the shader is kept and, when the program service answers a
    // blend program, the node blends through interpreters of it in "shader" mode; without
    // a program the blend mode stays as it was.
    void set_blendShader(ScriptObject* shader);
    // The blend shader, its program and the node's interpreters go; the blend mode stays.
    void clearBlendShader();
    ScriptObject* get_mask();
    // What assistive technology reads of the object, kept for scripts only.
    ScriptObject* get_accessibilityProperties() const { return m_accessibilityProperties; }
    void set_accessibilityProperties(ScriptObject* value);
    void set_mask(DisplayObject* mask);
    // A new Array of new filter objects, one for each filter of the node's list.
    ArrayObject* get_filters();
    // The node's list becomes clones of the filters of the Array's filter objects, in
    // order; null empties it. Each element is readied for use first; one that is no
    // BitmapFilter raises ArgumentError ParameterWrongType ("0", "Filter"), the list
    // keeping the elements before it.
    void set_filters(ArrayObject* value);

private:
    // The player of the object's node; null without a node.
    vello::CorePlayer* playerOfNode();
    static bool isDepthProperty(int32_t code);
    // The node's 3-D record; with `make` a node without one is made 3-D first (and the
    // chain to its nearest 3-D ancestor closed). Null without a node or record.
    vello::coreplayer::Surface3D* depthRecord(bool make);
    // A 3-D node's reading of a position property, or false when the 2-D path reads it.
    bool readDepthPosition(vello::coreplayer::Surface3D& record, int32_t code, double* out);
    // A 3-D node's writing of a position property, or false when the 2-D path writes it.
    bool writeDepthPosition(vello::coreplayer::Surface3D& record, int32_t code, double value);
    // After a change of the 3-D record: the node changed, a bound Matrix3D refreshed.
    void depthRecordChanged();
    // Whether the grid can lay the node out: at least a twip each way, strictly inside
    // the content, the node a plain positive scale.
    static bool scale9GridFits(vello::SObject* own, const render::SRECT& grid);

public:
    // The node; not counted (the node holds the object).
    Gelmo::WriteBarrier<vello::SObject> m_sobject;
    // The older engine's script object of the node, made when the value bridge first
    // hands the object over as a clip (the node's own slot holds this object).
    Gelmo::WriteBarrierRC<vello::ScriptObject> m_bridgeClipObject;
    // The bridge's clip object stands for the node no more. A collection or teardown
    // that finalises this object may have finalised that one first: it is left alone
    // then.
    void forgetBridgeClipNode();
    // Counted; set on a root object only.
    ScriptObject* m_loaderInfo = nullptr;
    // Counted.
    ScriptObject* m_accessibilityProperties = nullptr;
    // Counted.
    ScriptObject* m_blendShader = nullptr;
    std::shared_ptr<const ShaderProgram> m_blendProgram;
    uint32_t m_displayFlags = kMouseEnabled | kMouseChildren;
};

inline ScriptObject* DisplayObjectClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) DisplayObject(ivtable, prototype);
}

} // namespace ovrik
