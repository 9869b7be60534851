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
    // IllegalOperationError `errorId` (2013 authoring only, 2014 not available here),
    // with no message arguments: what a class without a host on this platform raises.
    [[noreturn]] void throwIllegalOperation(int32_t errorId);
};

} // namespace ovrik
