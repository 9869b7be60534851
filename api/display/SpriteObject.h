// The native half of vello.display.Sprite: the Graphics made on first read and bound to
// the sprite's node, the button flags (buttonMode, useHandCursor, hitArea), dragging with
// the mouse and with touch points over the player's drag state, the drop target the
// player records on the node, and the construction of the children the timeline placed,
// bound to the sprite's properties of their names. A sprite script makes gets a node at
// once, over the sprite character bound to its class or the movie's placeholder sprite.
#pragma once

#include "api/display/ContainerObject.h"
#include "api/display/GraphicsObject.h"

#include <cstdint>

namespace ovrik {

class SpriteClass : public DisplayObjectClassBase {
public:
    using DisplayObjectClassBase::DisplayObjectClassBase;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class SpriteObject : public ContainerObject {
public:
    // Children placed under the sprite later are queued for construction at once.
    static constexpr uint32_t kChildrenConstructed = kQueueChildrenAtOnce;

    using ContainerObject::ContainerObject;
    ~SpriteObject() override;

    // The Sprite's constructor part, after the container's: no Graphics yet, and a sprite
    // no node waited for gets one over the sprite character bound to its class (or a
    // base), else over its movie's placeholder sprite, bound without the timeline's flag.
    void constructSprite();

    // The display object's size and the sprite's own part (a clip's too).
    uint64_t bytesUsed() const override
    {
        return DisplayObject::bytesUsed() + (sizeof(SpriteObject) - sizeof(ContainerObject));
    }

    // The stored "tabEnabled" flag, else the sprite's buttonMode.
    bool getTabEnabled() const { return flagProperty(kTabEnabled, (m_displayFlags & kButtonMode) != 0); }

    // Made on first read (as the player constructs it, with no arguments) and bound to
    // the sprite's node; the same object on every later read.
    GraphicsObject* get_graphics();

    bool get_buttonMode() const { return (m_displayFlags & kButtonMode) != 0; }
    // A change forgets the display list's hit answers; an equal value changes nothing.
    void set_buttonMode(bool value);
    bool get_useHandCursor() const { return flagProperty(kUseHandCursor, true); }
    // The view asks again which cursor to show.
    void set_useHandCursor(bool value);
    ScriptObject* get_hitArea() const { return m_hitArea; }
    // Counted; a change of a sprite on a display list forgets the list's hit answers.
    void set_hitArea(SpriteObject* area);
    // The object under the sprite when its drag last moved or ended; null when never set.
    ScriptObject* get_dropTarget();
    // The levels of the stream sound of the sprite's timeline, a new SoundTransform each
    // read (the full levels without a node); the setter copies a transform's levels in
    // (TypeError NullArgument for null, nothing without a node).
    ScriptObject* get_soundTransform();
    void set_soundTransform(ScriptObject* transform);

    // The bounds (a Rectangle or null) become whole pixels, each edge truncated after the
    // addition; the player's mouse drag then follows the sprite's own node. One drag at
    // a time: a second replaces the first. Nothing without a node or its timeline.
    void startDrag(bool lockCenter, ScriptObject* bounds);
    // Ends the player's mouse drag, whichever sprite it follows.
    void stopDrag();
    // The same for the touch point `touchPointID`; ids that are not active are ignored.
    void startTouchDrag(int32_t touchPointID, bool lockCenter, ScriptObject* bounds);
    void stopTouchDrag(int32_t touchPointID);

    // Each child of the node without an object gets one; a child whose name the node
    // publishes becomes the sprite's public property of that name. Children that have an
    // object are left alone. From then on children placed later are queued at once.
    virtual void constructChildren();

    // The node went: the Graphics no longer draws into it either.
    void forgetNode() override;

    // The node of a display object's hit area, or null.
    static vello::SObject* hitAreaNodeOf(const vello::SObject* node);
    // Whether any sprite holds a hit area now.
    static bool anyHitAreaSet() { return s_hitAreasHeld > 0; }

    // Counted.
    GraphicsObject* m_graphics = nullptr;
    SpriteObject* m_hitArea = nullptr;

private:
    // The node the player drags for this sprite: its timeline's root; null without one.
    vello::SObject* dragNode();

    // The sprites holding a hit area, over all players (a conservative answer for each).
    static int32_t s_hitAreasHeld;
};

inline ScriptObject* SpriteClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SpriteObject(ivtable, prototype);
}

} // namespace ovrik
