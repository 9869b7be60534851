// The class object of a class that is only its statics (Keyboard, Mouse, Multitouch):
// `new` raises ArgumentError CantInstantiate naming the class, and its natives answer
// from the player of its core.
#pragma once

#include "vm/core/ClassClosure.h"

#include <cstdint>

namespace vello {
class CorePlayer;
}

namespace ovrik {

class StaticOnlyClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;

    Atom construct(int32_t argc, Atom* argv) override;

protected:
    // Every class of the player's library belongs to a player's core.
    vello::CorePlayer& player() const;
};

} // namespace ovrik
