// The second view of a container's children: an array in list order for the index-based
// container operations of script, rebuilt when the child list changed.
#include "player/display/DisplayObjectLink.h"
#include "player/objects/ScriptObject.h"
#include "player/display/SObject.h"

namespace vello {

namespace {

// A child whose script object carries this flag, and every child after it, stays out of
// the array.
constexpr uint16_t kEndsChildArray = 0x100;

} // namespace

void SObject::rebuildChildArray()
{
    if (!childArray) {
        Gelmo::GC* const gc = Gelmo::GC::getGC(this);
        auto* array = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ChildArray(gc);
        childArray = array;
    }
    Gelmo::List<SObject*>& items = childArray->items;
    items.clear();
    for (SObject* child = firstChild.value(); child; child = child->nextSibling.value()) {
        // A script-3 node holds its display object in the same slot as an older movie's
        // object: the flag is read from the display object's own flag word, and the
        // older object's flags only when the slot holds an older object.
        if (const ovrik::ScriptObject* const display = scriptObjectOfNode(child)) {
            if (displayFlagsOf(display) & kEndsChildArray)
                break;
        } else if (const ScriptObject* const object = child->getScriptObject();
                   object && (object->objectFlags() & kEndsChildArray)) {
            break;
        }
        items.add(child);
    }
    childCount = int32_t(items.length());
    flags &= ~uint32_t(kNodeChildArrayStale);
}

} // namespace vello
