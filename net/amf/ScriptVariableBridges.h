// The script-variable bridges: the older engine's serialiser (ScriptVariableParser.h)
// extended with both codecs of the newer engine's values, all on the one byte buffer of
// the message. A newer-engine value travels inside an older-engine object that holds it
// (type code 39): after the switch marker 17 as AMF3 when the bridge's target uses
// object encoding 3, directly as AMF0 when it uses 0. Each codec keeps its own reference
// tables for the bridge's life; a reference never points from one into another.
//
// The codecs' errors inside a value (EOFError 2030 past the end, RangeError, the errors
// of getters and of writeExternal or readExternal) never leave the serialiser: they are
// reported as uncaught, and the value read is undefined. Reading past the end through
// the bridge raises EOFError without moving the position, so the next value of the
// message is read from where the failed one stopped.
//
// `ScriptVariableParserPtr` is the holder callers make on their stack: a bridge for a
// target, a plain serialiser without one. The serialiser lives inside the holder, where
// the collector sees the codecs' tables.
#pragma once

#include "net/amf/ClassicObjectStreams.h"
#include "net/amf/OvrikObjectStreams.h"
#include "net/amf/ScriptVariableParser.h"

#include "memory/WriteBarrier.h"

#include <cstdint>
#include <variant>

namespace vello {
class Script2Host;
}

namespace ovrik {

class ScriptVariableOutput final : public vello::QKScriptVariableParser,
                                   public OvrikObjectOutput,
                                   public ClassicObjectOutput {
public:
    ScriptVariableOutput(ScriptObject* target, vello::Script2Host& player, bool strictArrays);

    // The change events of the newer engine's shared object behind `object`: each
    // property whose flags have bit 0 set, as read from its data now; the flags become
    // 2. The codecs' errors go on to the caller.
    bool writeChangedSlots(vello::SharedObjectBody& object, bool releaseEach) override;

    void write(const void* source, uint32_t count) override;
    bool useStrictArrays() const override { return strictArrays(); }
    Toplevel* toplevel() const override;

protected:
    void serializeAs3Value(vello::ScriptVariable& property) override;

private:
    Gelmo::RCPtr<ScriptObject> m_target;
};

class ScriptVariableInput final : public vello::QKScriptVariableParser,
                                  public OvrikObjectInput,
                                  public ClassicObjectInput {
public:
    ScriptVariableInput(ScriptObject* target, const uint8_t* data, int32_t length, vello::Script2Host& player,
                        bool strictArrays);

    uint32_t available() const override;
    // EOFError 2030, the position unmoved, when fewer than `count` bytes remain.
    void read(void* destination, uint32_t count) override;
    Toplevel* toplevel() const override;

protected:
    void serializeAs3Value(vello::ScriptVariable& property) override;
    // Typed objects and XML documents become newer-engine values read by the AMF0
    // reader (an instance of the class registered for the alias, an XMLDocument),
    // whatever the target's encoding.
    void serializeTypedObject(vello::ScriptVariable& property) override;
    void serializeXML(vello::ScriptVariable& property) override;

private:
    // Reads one value with `read` inside a try frame into the property, as an
    // older-engine object holding it; undefined after an error.
    template <class Read>
    void readHeld(vello::ScriptVariable& property, Read&& read);

    Gelmo::RCPtr<ScriptObject> m_target;
};

// The object encoding a bridge for `target` uses: a SharedObject's, a NetConnection's or
// a NetStream's `objectEncoding`, 3 for any other object.
uint32_t objectEncodingOfTarget(ScriptObject* target);

// The newer-engine value an older-engine object of type 39 holds (a peer's object, or a
// value read by a bridge), or undefined.
Atom heldAs3Value(vello::ScriptObject* holder);
// A new plain older-engine object that holds `value`.
vello::ScriptObject* newAs3ValueHolder(vello::Script2Host& player, Atom value);

class ScriptVariableParserPtr {
public:
    // A writer: a bridge for `target`, else a plain serialiser.
    ScriptVariableParserPtr(vello::Script2Host& player, ScriptObject* target, bool strictArrays);
    // A reader over `length` bytes at `data` (which stay the caller's).
    ScriptVariableParserPtr(ScriptObject* target, const uint8_t* data, int32_t length, vello::Script2Host& player,
                            bool strictArrays);
    ScriptVariableParserPtr(const ScriptVariableParserPtr&) = delete;
    ScriptVariableParserPtr& operator=(const ScriptVariableParserPtr&) = delete;

    vello::QKScriptVariableParser* get() const { return m_parser; }
    vello::QKScriptVariableParser* operator->() const { return m_parser; }
    vello::QKScriptVariableParser& operator*() const { return *m_parser; }

private:
    std::variant<std::monostate, vello::QKScriptVariableParser, ScriptVariableOutput, ScriptVariableInput> m_storage;
    vello::QKScriptVariableParser* m_parser = nullptr;
};

} // namespace ovrik
