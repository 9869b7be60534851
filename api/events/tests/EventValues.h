// Values some events carry that the player's library makes no instances of yet: the
// classes of the tests' own module (eventvalues.as3d).
#pragma once

#include "api/events/tests/eventvalues_module.h"
#include "testsupport/TestModule.h"

namespace ovrik::test {

class EventValues : public TestModule {
public:
    EventValues(PlayerAvmCore& core, PlayerToplevel* toplevel)
        : TestModule(core, toplevel, eventvalues::moduleEntry, "eventvalues")
    {
    }
};

} // namespace ovrik::test
