// The class object of QName: `QName(...)` and `new QName(...)` make qualified names
// from a name, or from a namespace and a name.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/QNameObject.h"

#include "vm/library/builtin_slots.h"

#include <cstdint>

namespace ovrik {

class QNameClass : public ClassClosure {
public:
    // `length` (an untyped slot) holds 1 from the start.
    explicit QNameClass(VTable* cvtable);

    // `QName(q)` for a single QName q is q itself; otherwise as `new QName`.
    Atom call(int32_t argc, Atom* argv) override;
    // `new QName()`, `new QName(name)` (a QName itself) and `new QName(ns, name)`.
    Atom construct(int32_t argc, Atom* argv) override;

    builtin::slots::QName_class m_slots;
};

} // namespace ovrik
