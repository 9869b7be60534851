// The frame an ActionScript exception unwinds to.
//
// Every region of native or compiled code that must survive an ActionScript exception
// keeps a try frame on its own stack, linked into the core as its innermost frame while
// the region runs. A throw (AvmCore::throwException) hands its exception record to the
// innermost frame, which makes it the core's current exception and unwinds to the frame's
// owner as a `ScriptException`. The owner's handler then puts back the state of the core
// the frame saved on entry (the frame chain, the call-stack top, the scratch top), so
// that whatever the unwound code pushed is gone, and reads the record:
//
//     TryFrame frame(core);                 // enter
//     try {
//         body();
//     } catch (const ScriptException&) {
//         ExceptionRecord* exception = frame.restoreForCatch();
//         ...                               // report, swallow, or throw it on
//     }                                     // the destructor leaves a frame still linked
//
// Frames are strictly nested: a frame is the innermost when it is left or restored, and
// every throw goes to the innermost frame.
#pragma once

#include "vm/core/AvmCore.h"
#include "vm/core/ExceptionRecord.h"

#include "platform/Assert.h"

#include <cstdint>

namespace ovrik {

class CallStackEntry;
class MethodFrame;

// How a frame treats an exception, as the debugger's search for a handler reads it.
enum class CatchKind : int32_t {
    // The owner swallows or handles every exception.
    CatchesAll = 0,
    Handles = 1,
    // The owner only reports the exception as uncaught: the search stops, not caught.
    ReportsUncaught = 2,
    // The owner cleans up and throws again: the search goes on outward.
    Rethrows = 3,
    // Decided by the ActionScript handlers of the methods whose call-stack entries lie
    // between this frame and the next; what `enter` sets.
    MethodHandlers = 4,
};

class TryFrame {
public:
    // A frame not entered yet: leaving it changes nothing.
    TryFrame() = default;
    explicit TryFrame(AvmCore* core) { enter(core); }
    // Leaves the frame when it is still the core's innermost one.
    ~TryFrame()
    {
        if (m_core && m_core->tryFrame() == this)
            leave();
    }

    TryFrame(const TryFrame&) = delete;
    TryFrame& operator=(const TryFrame&) = delete;

    // Links the frame as the core's innermost and saves the state a catch restores. The
    // outermost frame of a core calls the core's outermost-entry hook first.
    void enter(AvmCore* core);
    // Owners that handle, report or rethrow set their kind right after entering.
    void setCatchKind(CatchKind kind) { m_catchKind = kind; }

    // In the owner's handler: unlinks the frame and puts back the core's frame chain,
    // call-stack top and scratch top as they were at entry; answers the core's current
    // exception. The frame keeps its core.
    ExceptionRecord* restoreForCatch();
    // The same for a handler that runs ActionScript catch clauses: an exception scripts
    // may not catch goes on to the next frame instead of being answered.
    ExceptionRecord* restoreForScriptCatch();

    // The normal way out of the region. The call-stack top is not touched: the owner's
    // own entries have been popped by then.
    void leave();

    // Makes `record` the core's current exception and unwinds to this frame's owner.
    // Only the core's thrower calls it, always with the innermost frame.
    [[noreturn]] void throwToFrame(ExceptionRecord* record)
    {
        TARMO_ASSERT(m_core && m_core->tryFrame() == this);
        m_core->setException(record);
        throw ScriptException(record);
    }

    AvmCore* core() const { return m_core; }
    TryFrame* outer() const { return m_outer; }
    CatchKind catchKind() const { return m_catchKind; }
    CallStackEntry* savedCallStack() const { return m_savedCallStack; }
    MethodFrame* savedMethodFrame() const { return m_savedMethodFrame; }
    void* savedScratchTop() const { return m_savedScratchTop; }

private:
    void restoreState();

    AvmCore* m_core = nullptr;
    TryFrame* m_outer = nullptr;
    MethodFrame* m_savedMethodFrame = nullptr;
    void* m_savedScratchTop = nullptr;
    CallStackEntry* m_savedCallStack = nullptr;
    CatchKind m_catchKind = CatchKind::MethodHandlers;
};

} // namespace ovrik
