// Runs a region of native code that must not let an ActionScript exception out: the
// region gets a try frame of its own whose catch reports as uncaught, and the caller
// receives what was thrown, to report where it belongs.
#pragma once

#include "vm/core/ExceptionRecord.h"
#include "vm/core/TryFrame.h"

#include <utility>

namespace ovrik {

// The exception `body` threw, or null.
template <class Body>
ExceptionRecord* runCaught(AvmCore* core, Body&& body)
{
    TryFrame frame(core);
    frame.setCatchKind(CatchKind::ReportsUncaught);
    try {
        std::forward<Body>(body)();
    } catch (const ScriptException&) {
        return frame.restoreForCatch();
    }
    frame.leave();
    return nullptr;
}

} // namespace ovrik
