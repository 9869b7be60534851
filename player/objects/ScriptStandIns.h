// Small stand-ins for the records of later subsystems that the older engine's object
// kernel reads: the player's debugger and the text fields bound to variables. Each holds
// only the fields the kernel uses and is replaced by the real record when its subsystem
// lands.
#pragma once

#include "player/objects/ScriptAtom.h"

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <string>
#include <utility>

namespace vello {

class ScriptObject;
class ScriptPlayer;
class ScriptPlayerHandle;
class ScriptThread;
class SObject;
class StringRep16;

// A rectangle a debugger message carries.
struct DebuggerRect {
    int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// Stand-in: the player's debugger, told of script problems and member deletions, and
// handed the player's messages.
class PlayerDebugger {
public:
    virtual ~PlayerDebugger() = default;
    virtual void noteScriptProblem(int problem) = 0;
    virtual void noteMemberDeleted(ScriptObject* object, StringRep16* name) = 0;
    // A message of `kind` with a value and its first `count` further arguments (first
    // text, second text, rectangle, flag); the rest are empty.
    struct Message {
        int kind = 0;
        int32_t value = 0;
        int count = 0;
        const char* first = nullptr;
        const char* second = nullptr;
        DebuggerRect rect;
        bool flag = false;
    };
    virtual void message(const Message&) {}
    // Debugger information: a request for a movie's companion file was made, its load
    // ended, and its bytes (on success) for the movie behind `movie`. This system's
    // debugger keeps none of it.
    virtual void debugInfoRequested() {}
    virtual void debugInfoArrived() {}
    virtual void debugInfoLoaded(const uint8_t* /*data*/, int32_t /*length*/, ScriptPlayerHandle* /*movie*/) {}
};

// Stand-in: the text fields bound to variables. `empty` gives every field bound to the
// variable `name` of `timeline` an empty text and marks its display object changed.
// Fields are found by their variable's full path ("_level0/a:name").
class BoundTextFields {
public:
    virtual ~BoundTextFields() = default;
    virtual bool any() const = 0;
    virtual void empty(SObject* timeline, StringRep16* name) = 0;
    // A variable (a plain name, or a timeline's full path) was assigned: the fields bound
    // to it refresh. False when no field is bound to it.
    virtual bool markRefresh(const char* /*nameOrPath*/) { return false; }
    // The text the field bound to `path` shows now (what the user typed), or null when no
    // field is bound to it.
    virtual StringRep16* currentText(const char* /*path*/) { return nullptr; }
    // The scroll line and the largest scroll line (both from 0) of the field bound to
    // `path`; false when no field is bound to it.
    virtual bool scrollLines(const char* /*path*/, int32_t& /*scroll*/, int32_t& /*maxScroll*/) { return false; }
    // The field bound to `path` scrolls to `line` (from 0) and is drawn again.
    virtual void setScrollLine(const char* /*path*/, int32_t /*line*/) {}
};

} // namespace vello
