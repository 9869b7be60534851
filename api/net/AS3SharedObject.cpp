// The core shared object of an ActionScript 3 instance: its data live in the instance;
// the stored body is the encoding word and one record per property (name, value, flags
// byte) in AMF0 or AMF3; a server's message is a list of events that change the data
// and end in one "sync" event.
#include "api/net/SharedObjectObject.h"

#include "api/events/AvmValueBridge.h"
#include "api/net/NetBridge.h"

#include "net/amf/DataStreamWrappers.h"
#include "net/amf/QKDataParser.h"
#include "net/amf/ScriptVariableBridges.h"
#include "net/http/security/SecurityContext.h"
#include "player/host/CorePlayer.h"
#include "storage/sharedobjects/RemoteConnection.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"

#include <cstring>
#include <string>

namespace ovrik {

namespace {

// The body's bytes between the parser's position and `end`, as the AMF streams read
// them: a read past `end` is EOFError 2030, and the parser follows every read.
class BoundedParserInput final : public DataInput {
public:
    BoundedParserInput(vello::QKDataParser& in, int32_t end, Toplevel* toplevel)
        : m_in(in)
        , m_end(end)
        , m_toplevel(toplevel)
    {
    }
    uint32_t available() const override
    {
        return m_in.position() < m_end ? uint32_t(m_end - m_in.position()) : 0;
    }
    void read(void* destination, uint32_t count) override
    {
        checkAvailable(count);
        std::memcpy(destination, m_in.buffer() + m_in.position(), count);
        m_in.setPosition(m_in.position() + int32_t(count));
    }
    Toplevel* toplevel() const override { return m_toplevel; }

private:
    vello::QKDataParser& m_in;
    int32_t m_end;
    Toplevel* m_toplevel;
};

class ParserOutput final : public DataOutput {
public:
    ParserOutput(vello::QKDataParser& out, Toplevel* toplevel)
        : m_out(out)
        , m_toplevel(toplevel)
    {
    }
    void write(const void* source, uint32_t count) override { m_out.putBytes(source, int32_t(count)); }
    Toplevel* toplevel() const override { return m_toplevel; }

private:
    vello::QKDataParser& m_out;
    Toplevel* m_toplevel;
};

std::string utf8Of(const String* text)
{
    const Utf8StringHolder held(text);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string();
}

// A name with its 16-bit length, all before `end`; false (the parser at `end`) when it
// does not fit.
bool readShortName(vello::QKDataParser& in, int32_t end, std::string& name)
{
    if (end - in.position() < 2) {
        in.setPosition(end);
        return false;
    }
    const uint16_t length = in.getWord();
    if (end - in.position() < int32_t(length)) {
        in.setPosition(end);
        return false;
    }
    name.assign(reinterpret_cast<const char*>(in.buffer() + in.position()), length);
    in.setPosition(in.position() + length);
    return true;
}

bool isFunctionValue(PlayerToplevel* toplevel, Atom value)
{
    ClassClosure* const functionClass = toplevel->functionClass();
    return isObject(value) && functionClass && AvmCore::istype(value, functionClass->ivtable()->traits());
}

} // namespace

AS3SharedObject::AS3SharedObject(vello::SharedObjectRegistry& registry, SharedObjectObject* as3Object)
    : SharedObject(registry)
    , m_as3Object(as3Object)
{
    if (m_as3Object)
        m_as3Object->attachCore(this);
}

AS3SharedObject::~AS3SharedObject()
{
    // The final write reads the data through the overrides, so it runs here, before
    // this part of the object goes.
    close();
    if (m_as3Object)
        m_as3Object->forgetCore(this);
}

std::optional<std::span<const uint8_t>> AS3SharedObject::keptImage() const
{
    if (!m_kept)
        return std::nullopt;
    return std::span<const uint8_t>(*m_kept);
}

void AS3SharedObject::resetData(bool newData)
{
    if (newData && m_as3Object)
        m_as3Object->setData(m_as3Object->toplevel()->objectClass()->createInstance());
}

bool AS3SharedObject::invokeHandler(const char* name, const vello::ScriptAtom* args, int32_t argc)
{
    if (!m_as3Object)
        return false;
    if (std::strcmp(name, "onStatus") == 0) {
        dispatchNetStatus(m_as3Object, nullptr, nullptr, nullptr, nullptr, argc > 0 ? &args[0] : nullptr, false);
        return true;
    }
    return m_as3Object->AvmBridgeObject::callScriptMethod(name, args, argc, nullptr, nullptr);
}

bool AS3SharedObject::writeData(vello::QKDataParser& out, bool)
{
    if (!m_as3Object)
        return false;
    const uint32_t encoding = m_as3Object->objectEncodingField();
    out.putDWord(encoding);
    ScriptObject* const data = m_as3Object->data();
    if (!data)
        return false;
    auto* const toplevel = static_cast<PlayerToplevel*>(m_as3Object->toplevel());
    AvmCore* const core = m_as3Object->core();
    ParserOutput stream(out, toplevel);
    DataOutputWrapper writer(toplevel, stream);
    bool wrote = false;
    for (int32_t index = data->nextNameIndex(0); index != 0; index = data->nextNameIndex(index)) {
        const Atom value = data->nextValue(index);
        if (isFunctionValue(toplevel, value))
            continue;
        String* const name = core->atomToString(data->nextName(index));
        if (encoding <= 2)
            writer.ClassicObjectOutput::writeDynamicProperty(name, value);
        else
            writer.OvrikObjectOutput::writeDynamicProperty(name, value);
        out.putByte(isLocal() ? 0 : uint8_t(m_as3Object->propertyFlags(utf8Of(name))));
        wrote = true;
    }
    return wrote;
}

bool AS3SharedObject::writeChangeEvents(vello::QKDataParser& out)
{
    if (!m_as3Object)
        return false;
    ScriptVariableParserPtr writer(*m_player, m_as3Object, false);
    const bool wrote = writer->writeChangedSlots(*this, true);
    writer->releaseReferences();
    out.putBytes(writer->buffer(), writer->position());
    return wrote;
}

void AS3SharedObject::writeSendArguments(vello::QKDataParser& out, const vello::ScriptAtom* args, int32_t argc)
{
    if (!m_as3Object)
        return;
    ScriptVariableParserPtr writer(*m_player, m_as3Object, false);
    for (int32_t i = 0; i < argc; ++i) {
        vello::ScriptVariable value(args[i]);
        writer->writeValue(value, false);
    }
    writer->releaseReferences();
    out.putBytes(writer->buffer(), writer->position());
}

void AS3SharedObject::readData(vello::QKDataParser& in, int32_t end, bool)
{
    if (!m_as3Object || end - in.position() < 4)
        return;
    // The file's word chooses the decoder; the object keeps its own encoding, which
    // the next write uses.
    const uint32_t encoding = in.getDWord();
    m_version = 0;
    ScriptObject* const data = m_as3Object->data();
    if (!data)
        return;
    auto* const toplevel = static_cast<PlayerToplevel*>(m_as3Object->toplevel());
    BoundedParserInput stream(in, end, toplevel);
    DataInputWrapper reader(toplevel, stream);
    // A stored file is outside data: a value that does not read ends the body there.
    TryFrame frame(m_as3Object->core());
    try {
        while (in.position() < end) {
            String* name = nullptr;
            Atom value = undefinedAtom;
            if (encoding <= 2) {
                name = static_cast<ClassicObjectInput&>(reader).readUTF();
                uint8_t marker = 0;
                value = reader.ClassicObjectInput::readAtom(&marker);
                if (marker == ClassicObjectInput::kObjectEnd)
                    break;
            } else {
                name = reader.OvrikObjectInput::readString();
                value = reader.OvrikObjectInput::readAtom();
            }
            const uint8_t flags = stream.available() > 0 ? in.getByte() : 0;
            data->setAtomProperty(stringAtom(m_as3Object->core()->internString(name)), value);
            if (!isLocal()) {
                const std::string key = utf8Of(name);
                if (flags) {
                    m_unsentChanges = true;
                    m_as3Object->setPropertyFlags(key, 1);
                } else {
                    m_as3Object->removePropertyFlags(key);
                }
            }
        }
        frame.leave();
    } catch (const ScriptException&) {
        frame.restoreForCatch();
    }
}

void AS3SharedObject::dispatchStatus(const char* code, const char* level, const char* description,
                                     const char* details)
{
    if (m_as3Object)
        dispatchNetStatus(m_as3Object, code, level, description, details, nullptr, false);
}


namespace {

// The events of a server's message (outside data: every read stays before `end`).
enum SyncEvent : uint8_t {
    kChange = 4,
    kSuccess = 5,
    kSendMessage = 6,
    kStatus = 7,
    kClear = 8,
    kRemove = 9,
    kUseSuccess = 11,
};

// The message types whose change events may carry an AMF3 value.
constexpr int32_t kFirstAmf3MessageType = 15;
constexpr int32_t kLastAmf3MessageType = 16;

} // namespace

void AS3SharedObject::dispatchSync(vello::QKDataParser& in, int32_t end, int32_t messageType)
{
    if (!m_as3Object)
        return;
    SharedObjectObject* const target = m_as3Object;
    AvmCore* const core = target->core();
    auto* const toplevel = static_cast<PlayerToplevel*>(target->toplevel());
    ArrayObject* const changes = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    const auto entry = [&](const std::string* name, const char* code) {
        ScriptObject* const item = toplevel->objectClass()->createInstance();
        if (name)
            toplevel->setPublicProperty(item, core->internStringLatin1("name"), stringAtom(core->newStringUTF8(name->c_str(), int32_t(name->size()))));
        toplevel->setPublicProperty(item, core->internStringLatin1("code"), stringAtom(core->newStringLatin1(code)));
        return item;
    };
    const auto push = [&](ScriptObject* item) { changes->setUintProperty(changes->getLength(), item->atom()); };
    const auto nameAtom = [&](const std::string& name) {
        return stringAtom(core->internStringUTF8(name.c_str(), int32_t(name.size())));
    };
    bool force = false;
    bool replied = false;
    while (in.position() < end) {
        if (end - in.position() < 5) {
            in.setPosition(end);
            break;
        }
        const uint8_t type = in.getByte();
        const uint32_t length = in.getDWord();
        const int64_t bodyEnd64 = int64_t(in.position()) + int64_t(length);
        const int32_t bodyEnd = bodyEnd64 > end ? end : int32_t(bodyEnd64);
        if (m_awaitingFirstSync && type != kUseSuccess) {
            in.setPosition(bodyEnd);
            continue;
        }
        ScriptObject* const data = target->data();
        switch (type) {
        case kChange: {
            std::string name;
            if (!readShortName(in, end, name))
                break;
            bool amf3Switch = false;
            if (in.position() < end) {
                amf3Switch = in.buffer()[in.position()] == amf0::kAvmPlusSwitch;
                if (amf3Switch)
                    in.setPosition(in.position() + 1);
            }
            const bool asAmf3 = amf3Switch && target->objectEncodingField() >= 3
                && messageType >= kFirstAmf3MessageType && messageType <= kLastAmf3MessageType;
            BoundedParserInput stream(in, end, toplevel);
            DataInputWrapper reader(toplevel, stream);
            TryFrame frame(core);
            try {
                const Atom value = asAmf3 ? reader.OvrikObjectInput::readAtom() : reader.ClassicObjectInput::readAtom();
                const Atom key = nameAtom(name);
                ScriptObject* item = nullptr;
                if (data && data->hasAtomProperty(key)) {
                    const int32_t flags = target->propertyFlags(name);
                    item = entry(&name, flags ? "reject" : "change");
                    toplevel->setPublicProperty(item, core->internStringLatin1("oldValue"), data->getAtomProperty(key));
                    if (flags & 2)
                        replied = true;
                } else {
                    item = entry(&name, "change");
                }
                target->removePropertyFlags(name);
                push(item);
                if (data)
                    data->setAtomProperty(key, value);
                m_dirty = true;
                frame.leave();
            } catch (const ScriptException&) {
                frame.restoreForCatch();
            }
            break;
        }
        case kSuccess: {
            m_dirty = true;
            bool any = false;
            std::string name;
            while (in.position() < bodyEnd && readShortName(in, bodyEnd, name)) {
                any = true;
                const Atom key = nameAtom(name);
                if (!data || !data->hasAtomProperty(key))
                    continue;
                const int32_t flags = target->propertyFlags(name);
                if (flags == 2) {
                    push(entry(&name, "success"));
                    if (isNullOrUndefined(data->getAtomProperty(key)))
                        data->deleteAtomProperty(key);
                    else
                        target->removePropertyFlags(name);
                } else if (flags == 3) {
                    target->setPropertyFlags(name, 1);
                }
            }
            replied = true;
            force = !any;
            in.setPosition(bodyEnd);
            break;
        }
        case kSendMessage:
            // The connection calls the named handler, unless it is one of the class's
            // own names.
            if (m_connection && in.position() < bodyEnd) {
                const bool wasInDispatch = m_inDispatch;
                m_inDispatch = true;
                m_connection->dispatchMessage(m_scriptObject, in.buffer() + in.position(), bodyEnd - in.position(),
                                              true);
                m_inDispatch = wasInDispatch;
            }
            in.setPosition(bodyEnd);
            break;
        case kStatus: {
            std::string code;
            std::string level;
            if (readShortName(in, end, code) && readShortName(in, end, level))
                dispatchStatus(code.c_str(), level.c_str());
            replied = true;
            break;
        }
        case kClear:
            target->setData(toplevel->objectClass()->createInstance());
            push(entry(nullptr, "clear"));
            m_dirty = true;
            force = true;
            replied = true;
            break;
        case kRemove: {
            std::string name;
            if (readShortName(in, end, name) && data) {
                const Atom key = nameAtom(name);
                if (data->hasAtomProperty(key)) {
                    data->deleteAtomProperty(key);
                    push(entry(&name, "delete"));
                    if (target->propertyFlags(name) & 2)
                        replied = true;
                }
            }
            m_dirty = true;
            break;
        }
        case kUseSuccess:
            m_awaitingFirstSync = false;
            force = true;
            replied = true;
            break;
        default:
            in.setPosition(bodyEnd);
            break;
        }
    }
    if (changes->getLength() > 0 || force) {
        target->dispatchSyncEvent(core->internConstantString("sync"), false, false, changes);
        if (isPersistentOnClient())
            m_dirty = true;
    }
    if (replied)
        m_awaitingAck = false;
}

} // namespace ovrik
