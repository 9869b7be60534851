// The native half of vello.display.DisplayObjectContainer: its mouseChildren and
// tabChildren flags, the child-list natives over its node's children, whose linking,
// unlinking and added/removed events are the display list's, the access rule that keeps
// another movie's children from code that may not reach them, and the objects under a
// point.
#pragma once

#include "api/display/InteractiveObject.h"

namespace vello {
class SecurityContext;
} // namespace vello

namespace ovrik {

class ArrayObject;

class ContainerClass : public DisplayObjectClassBase {
public:
    using DisplayObjectClassBase::DisplayObjectClassBase;
    // `new DisplayObjectContainer()`: ArgumentError CantInstantiate; other classes whose
    // class object is of this kind construct as usual.
    Atom construct(int32_t argc, Atom* argv) override;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ContainerObject : public InteractiveObject {
public:
    using InteractiveObject::InteractiveObject;

    bool get_mouseChildren() const { return (m_displayFlags & kMouseChildren) != 0; }
    // A change forgets the display list's hit answers; an equal value changes nothing.
    void set_mouseChildren(bool enable);
    // True until set false; a change dispatches "tabChildrenChange" (bubbling). A text
    // line answers false under compatibility flag 20 and refuses the setter
    // (ArgumentError InvalidParameter).
    bool get_tabChildren();
    void set_tabChildren(bool enable);
    // Whether this is a vello.text.engine.TextLine.
    bool isTextLine();

    // The children the child array counts; 0 without a node.
    int32_t get_numChildren();
    // A new snapshot of the static text of the container's children, or null; null for a
    // text line (api/text/TextSnapshotObject.cpp).
    ScriptObject* get_textSnapshot();
    // The checks in their order: TypeError NullArgument "child", ArgumentError
    // AddChildToItself, ArgumentError AddChildToDescendant for an ancestor; then the child
    // goes on top (addChild) or at `index` (addChildAt: RangeError IndexOutOfBounds for an
    // index past the count; 0 is always taken).
    ScriptObject* addChild(DisplayObject* child);
    ScriptObject* addChildAt(DisplayObject* child, int32_t index);
    // TypeError NullArgument "child"; ArgumentError NotAChildOfCaller for a non-child.
    ScriptObject* removeChild(DisplayObject* child);
    // TypeError NullArgument "child"; true for the container itself and any descendant.
    bool contains(DisplayObject* child);
    // TypeError NullArgument "child"; the child's place from the bottom, ArgumentError
    // NotAChildOfCaller for a non-child.
    int32_t getChildIndex(DisplayObject* child);
    // TypeError NullArgument "child"; RangeError IndexOutOfBounds for an index outside
    // the count before ArgumentError NotAChildOfCaller; the child moves without events.
    void setChildIndex(DisplayObject* child, int32_t index);
    // Both children's places first (child1's checks first), then child1 moves to child2's
    // place and child2 to child1's.
    void swapChildren(DisplayObject* child1, DisplayObject* child2);
    // RangeError IndexOutOfBounds outside the count; the child unlinked (with its events)
    // and answered. Null, nothing removed, for a child without an object or one the
    // access rule turns away quietly.
    ScriptObject* removeChildAt(int32_t index);
    // RangeError IndexOutOfBounds outside the count; the child, under the access rule.
    ScriptObject* getChildAt(int32_t index);
    // TypeError NullArgument "name"; the lowest child of that name, under the access rule.
    ScriptObject* getChildByName(String* name);
    // Both children by index (RangeError IndexOutOfBounds), then the first moves to the
    // second's place and the second to the first's; a child without an object moves
    // neither.
    void swapChildrenAt(int32_t index1, int32_t index2);
    // TypeError NullArgument "point". The objects whose own drawing covers the point
    // (whole pixels, from the root movie's space), each before its children, lower
    // children first; the first form leaves out what the running code may not reach,
    // the second answers whether there is any.
    ScriptObject* getObjectsUnderPoint(ScriptObject* point);
    bool areInaccessibleObjectsUnderPoint(ScriptObject* point);

    // --- For the other display natives ---
    // The child at `index` (RangeError IndexOutOfBounds outside the count), null when it
    // has no object.
    ScriptObject* childAt(int32_t index);
    // The lowest child node whose name is `name`; null without one.
    vello::SObject* findChildByName(String* name);
    // Every object under the point, in the hit test's order, into a new Array.
    ArrayObject* collectObjectsUnderPoint(ScriptObject* point);
    // A clip restarts at its first frame, then every child container in turn.
    void restartMovieClips();

private:
    // The node after a stale child array was rebuilt; null without a node.
    vello::SObject* currentNode();
    void checkChildToAdd(DisplayObject* child);
    void insertChild(DisplayObject* child, int32_t index);
    [[noreturn]] void throwChildError(ClassClosure* errorClass, int32_t id);
    // The access rule: the child's object when the running code may reach it (its own
    // context, one it has access to, or no context on either side); null when the child
    // has no object or only one side has a context; a SecurityError naming `method`
    // otherwise.
    ScriptObject* accessibleChild(vello::SObject* child, const char* method);
    // Whether the running code's context `caller` reaches `object`'s, by the same rule.
    static bool reaches(vello::SecurityContext* caller, ScriptObject* object);
    // Unlinks a child with its events and lets its subtree's caches go.
    void unlinkChild(vello::SObject* childNode);
};

inline ScriptObject* ContainerClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ContainerObject(ivtable, prototype);
}

} // namespace ovrik
