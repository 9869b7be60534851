// Native code whose caller has no script frame to take an exception (the platform side
// calling into scripts, a best-effort read of a script value) runs the script part
// inside a try frame of its own that swallows what it throws.
#pragma once

#include "vm/core/TryFrame.h"

namespace ovrik {

// Runs `body` inside that frame: false when it threw.
template <class Body>
bool runSwallowingErrors(AvmCore* core, Body&& body)
{
    TryFrame frame(core);
    frame.setCatchKind(CatchKind::CatchesAll);
    try {
        body();
    } catch (const ScriptException&) {
        frame.restoreForCatch();
        return false;
    }
    frame.leave();
    return true;
}

} // namespace ovrik
