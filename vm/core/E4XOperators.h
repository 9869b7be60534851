// How `==` and `+` reach the XML classes, which sit above the core.
//
// The built-in classes install their operators when the XML class is made; until then
// (and for values that are not XML or XMLList objects) both operators behave as they
// do for other objects.
#pragma once

#include "vm/core/Atom.h"

namespace ovrik {

class AvmCore;
class Toplevel;

class E4XOperators {
public:
    virtual ~E4XOperators() = default;

    // `a == b` when either is an XML or XMLList object: true, with the true or false atom
    // in `result`. False when neither is, and the core compares as usual.
    virtual bool equals(AvmCore* core, Atom a, Atom b, Atom& result) const = 0;
    // `a + b` when both are XML or XMLList objects: true, with a new list holding the
    // items of both, left first. False otherwise.
    virtual bool add(Toplevel* toplevel, Atom a, Atom b, Atom& result) const = 0;
};

} // namespace ovrik
