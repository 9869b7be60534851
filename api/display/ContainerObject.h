// The native half of vello.display.DisplayObjectContainer: its mouseChildren flag (a bit
// of the interactive flag word) and the child-list natives over its node's children,
// whose linking, unlinking and added/removed events are the display list's.
#pragma once

#include "api/display/InteractiveObject.h"

namespace ovrik {

class ContainerClass : public DisplayObjectClassBase {
public:
    using DisplayObjectClassBase::DisplayObjectClassBase;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ContainerObject : public InteractiveObject {
public:
    using InteractiveObject::InteractiveObject;

    bool get_mouseChildren() const { return (m_displayFlags & kMouseChildren) != 0; }

    // The children the child array counts; 0 without a node.
    int32_t get_numChildren();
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

private:
    // The node after a stale child array was rebuilt; null without a node.
    vello::SObject* currentNode();
    void checkChildToAdd(DisplayObject* child);
    void insertChild(DisplayObject* child, int32_t index);
    [[noreturn]] void throwChildError(ClassClosure* errorClass, int32_t id);
};

inline ScriptObject* ContainerClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ContainerObject(ivtable, prototype);
}

} // namespace ovrik
