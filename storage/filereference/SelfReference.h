// The way back from a native record to its script object that does not keep the object
// alive: a collected cell of one pointer (kept by whoever holds the cell) to a heap
// block of one pointer, outside the collector's sight, that holds the object's address.
// The object makes the two on the first request and, when it is destroyed, frees the
// block and clears the cell, so whoever still holds the cell finds nothing.
#pragma once

namespace Gelmo {
class GC;
}

namespace ovrik {
class ScriptObject;
}

namespace vello {

struct SelfReferenceCell {
    ovrik::ScriptObject** target = nullptr;
};

// A new cell to `object` on `gc`.
SelfReferenceCell* makeSelfReference(Gelmo::GC* gc, ovrik::ScriptObject* object);
// The object, or null when the cell is null or the object is gone.
ovrik::ScriptObject* resolveSelfReference(const SelfReferenceCell* cell);
// The object is going: its block is freed and the cell cleared.
void clearSelfReference(SelfReferenceCell* cell);

} // namespace vello
