// The reference-counted base of every script object.
//
// A script object starts with its table pointer and its count word. A new object holds
// no counted reference and waits in the zero-count table: references stored in
// collected objects through the counted barriers count, and an object whose count is
// zero is reclaimed at the next reap that finds it neither on the stack nor in a root.
// Counts only reclaim early; mark-sweep still frees whatever nothing reaches.
//
// Its construction is where a running sampler learns the type of an object whose
// allocation it recorded.
#pragma once

#include "memory/GCFlags.h"
#include "memory/RCObject.h"

namespace ovrik {

class VTable;

class OvrikScriptableObject : public Gelmo::RCObject {
public:
    // Script objects are zeroed, scanned for pointers, finalized and counted.
    static constexpr Gelmo::GCAllocFlags kAllocFlags = Gelmo::GCAllocFlags::Zero |
                                                       Gelmo::GCAllocFlags::ContainsPointers |
                                                       Gelmo::GCAllocFlags::Finalize | Gelmo::GCAllocFlags::RCObject;

protected:
    // The base of an object of `vtable`'s type.
    explicit OvrikScriptableObject(const VTable* vtable);
};

} // namespace ovrik
