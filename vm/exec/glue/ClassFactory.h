// The class factory of a native class: the generated factory of each native class row
// instantiates this template with the row's class-object class.
#pragma once

#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

namespace ovrik::glue {

// The class object of `cvtable`'s class, made in one allocation of the class's native
// size plus the room its type gives the slots beyond it (all allocation flags: zeroed,
// scanned, finalized, counted), then constructed with the VTable. The loader took the
// type's native size from the same row, so the object is exactly the type's total size.
template <class C>
ClassClosure* constructNativeClass(VTable* cvtable)
{
    return new (cvtable->traits()->core()->gc(), cvtable) C(cvtable);
}

} // namespace ovrik::glue
