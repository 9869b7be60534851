// The class object of a player class that is only its statics (System, Capabilities,
// Security, FSCommand): no script may construct it.
#pragma once

#include "vm/core/ClassClosure.h"

namespace ovrik {

class StaticClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;

    // ArgumentError CantInstantiate naming the class side's own name ("System$"), as it
    // is, not formatted as other class names are in messages.
    Atom construct(int32_t argc, Atom* argv) override;
};

} // namespace ovrik
