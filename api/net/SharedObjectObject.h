// The native half of vello.net.SharedObject: the class object (its default encoding,
// construction by the player only, the static natives getLocal, getRemote, deleteAll
// and getDiskUsage), the instance (a bridge object whose older-engine peer holds the
// core shared object, with the data, the encoding, the properties' synchronisation
// flags and the client), and `AS3SharedObject`, the core shared object of an
// ActionScript 3 instance: it keeps the data in the instance, writes and reads them as
// AMF0 or AMF3 records, turns a server's synchronisation message into a "sync" event
// and its status reports into "netStatus" events.
//
// Remote objects need the connection classes: their creation is refused (Error 2134)
// and a message's send event (6) is skipped over until those exist.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/events/AvmBridgeObject.h"

#include "storage/sharedobjects/SharedObject.h"

#include "vm/core/ClassClosure.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ovrik {

class ArrayObject;
class AS3SharedObject;
class SharedObjectObject;
class String;

class SharedObjectClass : public ClassClosure {
public:
    // Installs the newer engine's shared objects with the storage (installAS3SharedObjects).
    explicit SharedObjectClass(VTable* cvtable);

    // ArgumentError CantInstantiate unless the player constructs the object.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The live local object for these arguments, else a new one. TypeError 2007 for a
    // null name, SecurityError 2146 with networking "none", Error 2134 when the core
    // refuses the object.
    SharedObjectObject* getLocal(String* name, String* localPath, bool secure);
    // The same checks, and ArgumentError 2005 for a persistence that is neither a
    // Boolean nor a non-null String; then Error 2134 (no remote objects yet).
    SharedObjectObject* getRemote(String* name, String* remotePath, Atom persistence, bool secure);
    // The older engine's class methods of the same names; IllegalOperationError 2014
    // when they answer no number.
    int32_t deleteAll(String* url);
    int32_t getDiskUsage(String* url);

    uint32_t get_defaultObjectEncoding() const { return m_defaultObjectEncoding; }
    void set_defaultObjectEncoding(uint32_t version) { m_defaultObjectEncoding = version; }

    // The method numbers the compiled members pass.
    playerglobal::slots::SharedObject_class m_slots;

private:
    SharedObjectObject* getShared(String* name, String* path, Atom persistence, bool secure, bool remote);
    int32_t siteOperation(String* url, const char* method);

    uint32_t m_defaultObjectEncoding = 3;
};

class SharedObjectObject : public AvmBridgeObject {
public:
    SharedObjectObject(VTable* vtable, ScriptObject* delegate);
    // A core object still attached goes with the last write while the data are alive
    // (outside a collection); inside one the collector's hook wrote and deleted it
    // already, or it is detached. Only the core link is read, never the peer: the
    // collector may have finalised the peer first.
    ~SharedObjectObject() override;

    Atom get_data() const { return m_data ? m_data->atom() : nullObjectAtom; }
    ScriptObject* data() const { return m_data; }
    // Error 2159 without a peer.
    uint32_t get_objectEncoding();
    // ArgumentError 2008 for anything but 0 and 3; Error 2159 without a peer.
    void set_objectEncoding(uint32_t version);
    // The client, or the object itself.
    Atom get_client() const { return client()->atom(); }
    ScriptObject* client() const { return m_client ? static_cast<ScriptObject*>(m_client) : const_cast<SharedObjectObject*>(this); }
    // TypeError 2004 for anything but a non-null object; the object itself stores null.
    void set_client(Atom client);
    // TypeError 2007 for null, Error 2159 without a peer; bit 0 of the name's flags, and
    // the core object marked changed.
    void setDirty(String* propertyName);

    // Method `index` of the peer's native class with the arguments; undefined without a
    // peer.
    Atom invoke(uint32_t index, const Atom* args, uint32_t count);
    Atom invokeWithArgsArray(uint32_t index, ArrayObject* args);

    // The object itself as target means its client.
    bool callScriptMethod(const char* name, const vello::ScriptAtom* args, int32_t count, ScriptObject* target,
                          vello::ScriptAtom* result) override;

    // The core object behind the peer, or null.
    vello::SharedObject* coreObject() const;
    // The link to the core object made for this instance, kept by both ends: whichever
    // goes first clears the other's, so neither destructor reads the other.
    void attachCore(AS3SharedObject* core) { m_core = core; }
    void forgetCore(const AS3SharedObject* core)
    {
        if (m_core == core)
            m_core = nullptr;
    }
    uint32_t objectEncodingField() const { return m_objectEncoding; }
    // The encoding of the object's values: its own for a local object, its connection's
    // (or the connections' default) for a remote one.
    uint32_t effectiveObjectEncoding();
    void setObjectEncodingField(uint32_t version) { m_objectEncoding = version; }
    void setData(ScriptObject* data) { m_data = data; }
    // The synchronisation flags of a property (0 when absent).
    int32_t propertyFlags(const std::string& name) const;
    void setPropertyFlags(const std::string& name, int32_t flags);
    void removePropertyFlags(const std::string& name) { m_propertyFlags.erase(name); }
    std::map<std::string, int32_t>& propertyFlagsTable() { return m_propertyFlags; }

private:
    uint32_t m_objectEncoding = 3;
    Gelmo::WriteBarrierRC<ScriptObject> m_data;
    std::map<std::string, int32_t> m_propertyFlags;
    Gelmo::WriteBarrierRC<ScriptObject> m_client;
    AS3SharedObject* m_core = nullptr;
};

// The core shared object of an ActionScript 3 instance (a plain reference: the instance
// owns the peer that owns this object, and lets go of it when it goes). It tells the
// instance when it goes first.
class AS3SharedObject final : public vello::SharedObject, public vello::SharedObjectPeer {
public:
    AS3SharedObject(vello::SharedObjectRegistry& registry, SharedObjectObject* as3Object);
    ~AS3SharedObject() override;

    SharedObjectObject* as3Object() const override { return m_as3Object; }
    // The instance goes while the core object stays: nothing more is read or written
    // through it, and no flush may replace the stored file with an empty one.
    void detach()
    {
        if (m_as3Object)
            m_as3Object->forgetCore(this);
        m_as3Object = nullptr;
        m_kindFlags &= uint16_t(~kPersistentOnClient);
    }

    vello::SharedObjectPeer* getAS3Peer() override { return m_as3Object ? this : nullptr; }
    void resetData(bool newData) override;
    // "onStatus" is a "netStatus" event; any other name the instance's own method.
    bool invokeHandler(const char* name, const vello::ScriptAtom* args, int32_t argc) override;
    bool writeData(vello::QKDataParser& out, bool clearReferences) override;
    void readData(vello::QKDataParser& in, int32_t end, bool clearReferences) override;
    void adoptDataObjects() override {}
    // The events before `end`, then one "sync" event with the changes (or when forced).
    // Type 15 and 16 messages may carry AMF3 change values.
    void dispatchSync(vello::QKDataParser& in, int32_t end, int32_t messageType) override;
    void dispatchStatus(const char* code, const char* level, const char* description = nullptr,
                        const char* details = nullptr) override;

    uint32_t objectEncoding() const override { return m_as3Object ? m_as3Object->effectiveObjectEncoding() : 3; }
    // A remote object's changes and "send" arguments in the values of the newer engine.
    bool writeChangeEvents(vello::QKDataParser& out) override;
    void writeSendArguments(vello::QKDataParser& out, const vello::ScriptAtom* args, int32_t argc) override;
    std::map<std::string, int32_t>* propertyFlagsTable() override
    {
        return m_as3Object ? &m_as3Object->propertyFlagsTable() : nullptr;
    }
    std::optional<std::span<const uint8_t>> keptImage() const override;
    void keepImage(std::span<const uint8_t> image) override { m_kept.emplace(image.begin(), image.end()); }

private:
    SharedObjectObject* m_as3Object;
    std::optional<std::vector<uint8_t>> m_kept;
};

// Installs the maker of operation 302's objects and the peer lookup of the value bridge
// (the class's first use does it).
void installAS3SharedObjects();

} // namespace ovrik
