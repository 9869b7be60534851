// AMF0 for the older engine's values: `QKScriptVariableParser` writes values onto its
// byte buffer when it was made for writing, or reads them from the bytes it was made
// over; one transfer routine per kind serves both directions, so the two cannot drift
// apart. It carries the values of net messages and the shared objects' stored bodies and
// change events, and it is the base of the script-variable bridges
// (ScriptVariableBridges.h), which carry the newer engine's values inside the same
// messages by overriding its hooks.
//
// Objects are entered in one table as they are started, so a value met again is a
// 16-bit reference; the table holds counted references until `releaseReferences`, and
// each entered object keeps its index in its native record (-1 when no writer holds it).
//
// Reading is bounded by the data: a truncated value sets the buffer's error flag and
// gives zero values, and the object loops stop there. A value nested deeper than
// kMaxDepth sets the error flag when read and is written as undefined; a strict array
// that counts more elements than bytes remain sets it before anything is made. Names and
// class names whose 16-bit length would not hold them are never cut: such a property is
// not written, and such a typed object goes as a plain object.
#pragma once

#include "net/amf/QKDataParser.h"

#include "player/objects/ScriptAtom.h"

#include "memory/WriteBarrier.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ovrik {
class ScriptObject;
}

namespace vello {

class Script2Host;
class ScriptObject;

// A property as the transfer routines carry it: a name (a name atom, or undefined for a
// value without one), a value (counted: the record releases it), the attribute flags
// and the synchronisation state of a shared object's member.
struct ScriptVariable {
    ScriptVariable() = default;
    explicit ScriptVariable(const ScriptAtom& value) { m_value = value; }
    ~ScriptVariable() { m_value.release(); }
    ScriptVariable(const ScriptVariable&) = delete;
    ScriptVariable& operator=(const ScriptVariable&) = delete;

    ScriptAtom m_name;
    ScriptAtom m_value;
    uint16_t m_flags = 0;
    uint8_t m_state = 0;
};

// The newer engine's instance behind a shared object, as its change writer sees it.
class SharedObjectInstance {
public:
    virtual ~SharedObjectInstance() = default;
    // 0 AMF0, 3 AMF3.
    virtual uint32_t objectEncoding() const = 0;
    // The instance (a vello.net.SharedObject), or null once it has gone.
    virtual ovrik::ScriptObject* as3Object() const = 0;
    // The synchronisation flags of its data's properties by name (bit 0 changed and not
    // sent, bit 1 sent and not acknowledged), in name order.
    virtual std::map<std::string, int32_t>* propertyFlagsTable() = 0;
};

// What the serialiser reads and marks of a shared object (the storage's core object).
class SharedObjectBody {
public:
    // The older engine's "data" object, or null when the member holds none.
    virtual ScriptObject* dataObject() const = 0;
    // Made by getLocal: its members carry no synchronisation state.
    virtual bool isLocal() const = 0;
    // The newer engine's instance it serves, or null for the older engine's.
    virtual SharedObjectInstance* getAS3Peer() = 0;
    // The 32-bit word that starts a stored body: the object encoding.
    virtual uint32_t objectEncodingField() const = 0;
    virtual void setObjectEncodingField(uint32_t encoding) = 0;
    // Some member waits to be sent to the server.
    virtual void markUnsentChanges() = 0;

protected:
    ~SharedObjectBody() = default;
};

class QKScriptVariableParser : public QKDataParser {
public:
    // The deepest nesting of objects a value may have.
    static constexpr int kMaxDepth = 1024;
    // The table grows by this many entries.
    static constexpr size_t kTableStep = 1024;
    // The most bytes a 16-bit length holds, and the most objects a reference names.
    static constexpr size_t kMaxShort = 0xFFFF;
    // The events of a shared object's change message.
    static constexpr uint8_t kRequestChange = 3;
    static constexpr uint8_t kRequestRemove = 10;
    // The older engine's type codes the writer tells apart.
    static constexpr uint8_t kTypePlain = 0;
    static constexpr uint8_t kTypeDate = 8;
    static constexpr uint8_t kTypeXml = 10;
    static constexpr uint8_t kTypeAs3Value = 39;

    // A writer with a buffer of its own.
    QKScriptVariableParser(Script2Host& player, bool strictArrays);
    // A reader over `length` bytes at `data`, which stay the caller's.
    QKScriptVariableParser(const uint8_t* data, int32_t length, Script2Host& player, bool strictArrays);
    virtual ~QKScriptVariableParser();
    QKScriptVariableParser(const QKScriptVariableParser&) = delete;
    QKScriptVariableParser& operator=(const QKScriptVariableParser&) = delete;

    // One value (with its name when asked), written or read; the marker.
    uint8_t serializeAtom(ScriptVariable& property, bool withName);
    // One value without a name, then the references released when asked; readValue on
    // a reader, writeValue on a writer.
    void readValue(ScriptVariable& property, bool release);
    void writeValue(ScriptVariable& property, bool release);
    // The same with the name.
    void serializeNamedValue(ScriptVariable& property, bool release);
    // Every entered object's index back to -1 and its reference dropped.
    void releaseReferences();

    // The change events of a remote shared object's data members in state 1 (each then
    // in state 2); true when one was written.
    virtual bool writeChangedSlots(SharedObjectBody& object, bool releaseEach);
    // A shared object's stored body: the encoding word, then each stored member with
    // its state byte; true when a member was written.
    bool writeSharedObjectData(SharedObjectBody& object, bool release);
    void readSharedObjectData(SharedObjectBody& object, int32_t end, bool release);

    Script2Host& player() const { return m_player; }
    bool strictArrays() const { return m_strictArrays; }
    // Objects entered so far.
    size_t entryCount() const { return m_table.size(); }

protected:
    // Hook 3: an older-engine object that holds a newer-engine value (marker 17; the
    // hook writes the whole value). Nothing here.
    virtual void serializeAs3Value(ScriptVariable& property);
    // Hook 4: the typed object of marker 16.
    virtual void serializeTypedObject(ScriptVariable& property);
    // Hook 5: the XML document of marker 15.
    virtual void serializeXML(ScriptVariable& property);

    // Adds `object` to the table (and, writing, records its index in it).
    void enter(ScriptObject* object);
    // The value of a read: stored into the property (counted).
    void store(ScriptVariable& property, const ScriptAtom& value);

private:
    uint8_t classify(const ScriptAtom& value, ScriptObject*& registeredClass);
    void writeName(StringRep16* name);
    bool readName(ScriptVariable& property);
    void transferString(ScriptVariable& property, uint8_t marker);
    void transferReference(ScriptVariable& property);
    void transferDate(ScriptVariable& property);
    void transferObject(ScriptVariable& property, uint8_t marker, ScriptObject* registeredClass);
    void transferPayload(ScriptVariable& property, uint8_t marker, ScriptObject* registeredClass);
    void writeObjectBody(ScriptObject* object, uint8_t marker, ScriptObject* registeredClass);
    void writeStrictElements(ScriptObject* object);
    void writeProperties(ScriptObject* object);
    void readObjectBody(ScriptObject* object, uint8_t marker, ScriptObject* registeredClass);
    // Sets the error flag and leaves the position at the end, so every later read fails.
    void failRead();
    // The class name of a class object whose registration is in force, or null.
    const char* registeredNameOf(ScriptObject* classObject);

    Script2Host& m_player;
    std::vector<Gelmo::RCPtr<ScriptObject>> m_table;
    // Entries the table has room for: a reference below it to an entry not filled yet
    // reads as undefined, one past it leaves the value.
    size_t m_capacity = 0;
    int m_depth = 0;
    bool m_strictArrays = false;
    // The class object of the typed object marker 16 writes, found when it was classified.
    ScriptObject* m_typedClass = nullptr;
};

} // namespace vello
