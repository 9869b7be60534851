#include "net/amf/ScriptVariableBridges.h"

#include "net/amf/Amf0Markers.h"
#include "net/amf/AmfValues_p.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/Script2Host.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"

#include "memory/GC.h"
#include "memory/GCRoot.h"

#include <cstring>

namespace ovrik {

static_assert(vello::QKScriptVariableParser::kTypeAs3Value == vello::kAS3PeerType,
              "a holder of a newer-engine value has the peer's type code");

namespace {

// The native kind of an older-engine object that holds a value a bridge read (a peer's
// object is kind kAS3PeerType); no other family's kind, so no family's natives take the
// held value for their own data.
constexpr uint8_t kHeldValueKind = 43;

// A held value: counted, and a root, since no collected object refers to it.
struct HeldValue {
    HeldValue(Gelmo::GC* gc, Atom held)
        : root(gc, &value, sizeof value)
        , value(held)
    {
        retainAtom(value);
    }
    ~HeldValue() { releaseAtomInTeardown(root.gc(), value); }

    Gelmo::GCRoot root;
    Atom value;
};

void destroyHeldValue(uintptr_t data)
{
    delete reinterpret_cast<HeldValue*>(data);
}

PlayerToplevel* toplevelOf(ScriptObject* target)
{
    return static_cast<PlayerToplevel*>(target->toplevel());
}

// A newer-engine error inside a value goes to the uncaught-error reports of the code
// that runs.
void reportUncaught(PlayerToplevel* toplevel, ExceptionRecord* exception)
{
    auto* const core = static_cast<PlayerAvmCore*>(toplevel->core());
    core->handleUncaughtException(exception, toplevel->getCurrentSecurityContext(), toplevel);
}

// The 32-bit body length of a change event, patched once the body is written.
class EventLength {
public:
    explicit EventLength(vello::QKDataParser& out)
        : m_out(out)
        , m_at(out.position())
    {
        out.putDWord(0);
    }
    void patch()
    {
        const int32_t end = m_out.position();
        m_out.setPosition(m_at);
        m_out.putDWord(uint32_t(end - m_at - 4));
        m_out.setPosition(end);
    }

private:
    vello::QKDataParser& m_out;
    int32_t m_at;
};

} // namespace

uint32_t objectEncodingOfTarget(ScriptObject* target)
{
    if (!target)
        return DataIOBase::kAmf3;
    PlayerToplevel* const toplevel = toplevelOf(target);
    Traits* const sharedObject = toplevel->getPlayerClassTraits(playerglobal::cid::SharedObject);
    Traits* const connection = toplevel->getPlayerClassTraits(playerglobal::cid::NetConnection);
    Traits* const stream = toplevel->getPlayerClassTraits(playerglobal::cid::NetStream);
    const bool encoded = (sharedObject && AvmCore::istype(target->atom(), sharedObject))
        || (connection && AvmCore::istype(target->atom(), connection))
        || (stream && AvmCore::istype(target->atom(), stream));
    if (!encoded)
        return DataIOBase::kAmf3;
    AvmCore* const core = toplevel->core();
    return AvmCore::toUint32(toplevel->getPublicProperty(target->atom(), core->internStringLatin1("objectEncoding")));
}

Atom heldAs3Value(vello::ScriptObject* holder)
{
    if (void* const peer = vello::as3PeerOf(holder))
        return static_cast<ScriptObject*>(peer)->atom();
    if (!holder || holder->type() != vello::kAS3PeerType)
        return undefinedAtom;
    const vello::ScriptObjectNativeRecord* const native = holder->nativeRecord();
    if (!native || native->m_nativeKind != kHeldValueKind)
        return undefinedAtom;
    return reinterpret_cast<const HeldValue*>(native->m_nativeData)->value;
}

vello::ScriptObject* newAs3ValueHolder(vello::Script2Host& player, Atom value)
{
    vello::ScriptObject* const holder = player.newScriptObject();
    holder->setNativeData(reinterpret_cast<uintptr_t>(new HeldValue(player.gc(), value)));
    holder->setNativeKind(kHeldValueKind, &destroyHeldValue);
    holder->setType(vello::kAS3PeerType);
    return holder;
}

// --- The writer ---

ScriptVariableOutput::ScriptVariableOutput(ScriptObject* target, vello::Script2Host& player, bool strictArrays)
    : QKScriptVariableParser(player, strictArrays)
    , OvrikObjectOutput(toplevelOf(target))
    , ClassicObjectOutput(toplevelOf(target))
    , m_target(target)
{
}

void ScriptVariableOutput::write(const void* source, uint32_t count)
{
    putBytes(source, int32_t(count));
}

Toplevel* ScriptVariableOutput::toplevel() const
{
    return OvrikObjectOutput::playerToplevel();
}

void ScriptVariableOutput::serializeAs3Value(vello::ScriptVariable& property)
{
    const Atom value = heldAs3Value(property.m_value.unboxed().object());
    PlayerToplevel* const toplevel = OvrikObjectOutput::playerToplevel();
    TryFrame frame(toplevel->core());
    try {
        if (objectEncodingOfTarget(m_target) >= DataIOBase::kAmf3) {
            putByte(amf0::kAvmPlusSwitch);
            OvrikObjectOutput::writeAtom(value);
        } else {
            ClassicObjectOutput::writeAtom(value);
        }
        frame.leave();
    } catch (const ScriptException&) {
        // The bytes written so far stay.
        reportUncaught(toplevel, frame.restoreForCatch());
    }
}

bool ScriptVariableOutput::writeChangedSlots(vello::SharedObjectBody& object, bool)
{
    vello::SharedObjectInstance* const peer = object.getAS3Peer();
    ScriptObject* const instance = peer ? peer->as3Object() : nullptr;
    std::map<std::string, int32_t>* const flags = peer ? peer->propertyFlagsTable() : nullptr;
    if (!instance || !flags)
        return false;
    PlayerToplevel* const toplevel = toplevelOf(instance);
    AvmCore* const core = toplevel->core();
    const Atom data = toplevel->getPublicProperty(instance->atom(), core->internStringLatin1("data"));
    bool wrote = false;
    for (auto& [text, state] : *flags) {
        if (!(state & 1))
            continue;
        String* const name = core->internStringUTF8(text.c_str(), int32_t(text.size()));
        const Atom value = isObject(data) ? toplevel->getPublicProperty(data, name) : undefinedAtom;
        if (amf::isFunction(toplevel, value))
            continue;
        state = 2;
        const bool remove = value == undefinedAtom || isNull(value);
        putByte(remove ? kRequestRemove : kRequestChange);
        EventLength length(*this);
        ClassicObjectOutput::writeUTF(name);
        if (!remove) {
            if (peer->objectEncoding() >= DataIOBase::kAmf3) {
                putByte(amf0::kAvmPlusSwitch);
                OvrikObjectOutput::writeAtom(value);
            } else {
                ClassicObjectOutput::writeAtom(value);
            }
        }
        length.patch();
        wrote = true;
    }
    return wrote;
}

// --- The reader ---

ScriptVariableInput::ScriptVariableInput(ScriptObject* target, const uint8_t* data, int32_t length,
                                         vello::Script2Host& player, bool strictArrays)
    : QKScriptVariableParser(data, length, player, strictArrays)
    , OvrikObjectInput(toplevelOf(target))
    , ClassicObjectInput(toplevelOf(target))
    , m_target(target)
{
}

uint32_t ScriptVariableInput::available() const
{
    return position() < size() ? uint32_t(size() - position()) : 0;
}

void ScriptVariableInput::read(void* destination, uint32_t count)
{
    OvrikObjectInput::checkAvailable(count);
    std::memcpy(destination, buffer() + position(), count);
    setPosition(position() + int32_t(count));
}

Toplevel* ScriptVariableInput::toplevel() const
{
    return OvrikObjectInput::playerToplevel();
}

template <class Read>
void ScriptVariableInput::readHeld(vello::ScriptVariable& property, Read&& read)
{
    PlayerToplevel* const toplevel = OvrikObjectInput::playerToplevel();
    TryFrame frame(toplevel->core());
    try {
        const Atom value = read();
        vello::ScriptAtom holder;
        holder.setObject(newAs3ValueHolder(player(), value));
        store(property, holder);
        frame.leave();
    } catch (const ScriptException&) {
        reportUncaught(toplevel, frame.restoreForCatch());
        store(property, vello::ScriptAtom());
    }
}

void ScriptVariableInput::serializeAs3Value(vello::ScriptVariable& property)
{
    const bool amf3 = objectEncodingOfTarget(m_target) >= DataIOBase::kAmf3;
    readHeld(property, [&] { return amf3 ? OvrikObjectInput::readAtom() : ClassicObjectInput::readAtom(); });
}

void ScriptVariableInput::serializeTypedObject(vello::ScriptVariable& property)
{
    // The AMF0 reader reads the whole value, its marker included.
    setPosition(position() - 1);
    readHeld(property, [&] { return ClassicObjectInput::readAtom(); });
}

void ScriptVariableInput::serializeXML(vello::ScriptVariable& property)
{
    setPosition(position() - 1);
    readHeld(property, [&] { return ClassicObjectInput::readAtom(); });
}

// --- The holder ---

ScriptVariableParserPtr::ScriptVariableParserPtr(vello::Script2Host& player, ScriptObject* target, bool strictArrays)
{
    if (target)
        m_parser = &m_storage.emplace<ScriptVariableOutput>(target, player, strictArrays);
    else
        m_parser = &m_storage.emplace<vello::QKScriptVariableParser>(player, strictArrays);
}

ScriptVariableParserPtr::ScriptVariableParserPtr(ScriptObject* target, const uint8_t* data, int32_t length,
                                                 vello::Script2Host& player, bool strictArrays)
{
    if (target)
        m_parser = &m_storage.emplace<ScriptVariableInput>(target, data, length, player, strictArrays);
    else
        m_parser = &m_storage.emplace<vello::QKScriptVariableParser>(data, length, player, strictArrays);
}

} // namespace ovrik
