// STAND-IN for the older engine's AMF0 serialiser (`QKScriptVariableParser`) until it is
// built: the shared-object bodies of older-engine objects, over the byte buffer of the
// AMF codecs. It carries undefined, null, booleans, numbers, strings, arrays and plain
// objects, with one object reference table over a whole body (the data object entered
// first); any other value (a clip, a function nested in data) is written as undefined.
// Reading is bounded by the buffer: a truncated or malformed value, an unknown marker, a
// reference to no object read or nesting past 1,024 levels sets the parser's error flag
// and the read stops.
#pragma once

#include <cstdint>

namespace vello {

class QKDataParser;
class ScriptObject;
class SharedObject;

class ScriptVariableStandIn {
public:
    // The deepest nesting a value may have.
    static constexpr int kMaxDepth = 1024;

    // The body word (the object's data version), then one record per stored property
    // of `data` (name, value, state byte 0); true when a record was written.
    static bool writeSharedObjectData(QKDataParser& out, SharedObject& object, ScriptObject* data);
    // The body word into the object's data version, then records until `end` (or an
    // object end marker), each set on `data` with its state.
    static void readSharedObjectData(QKDataParser& in, SharedObject& object, ScriptObject* data, int32_t end);
};

} // namespace vello
