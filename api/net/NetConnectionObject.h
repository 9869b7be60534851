// The native half of vello.net.NetConnection: the class object (the default encoding
// of new connections), the instance (a bridge object whose hidden older-engine peer of
// class "NetConnection" holds the core connection, with the encoding, the movie that
// made it, the client, the unconnected peer streams and the HTTP idle time-out), and
// `NetConnection`, the core connection made for an instance's connect: it reports the
// connection's status, call results and the server's calls to the instance.
//
// The connection is driven as the older engine drives it: the peer's members
// ("isConnected", "uri", "proxyType", "maxPeerConnections") are read and written
// directly, connect and the text-valued queries run numbered methods of the older
// engine's dispatcher on the peer, and the compiled close, call and addHeader run them
// through `invoke`.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/events/AvmBridgeObject.h"

#include "memory/GCRoot.h"
#include "memory/WriteBarrier.h"
#include "net/rtmp/FAPPacket.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "vm/core/ClassClosure.h"

#include <cstdint>
#include <memory>

namespace vello {
class ScriptPlayer;
}

namespace ovrik {

class ArrayObject;
class CodeContext;
class NetConnection;
class NetConnectionObject;
class String;

class NetConnectionClass : public ClassClosure {
public:
    // Installs the older engine's connection natives and the hooks through which its
    // connections reach the instances (installAS3NetConnections).
    explicit NetConnectionClass(VTable* cvtable);

    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // Stored and read without a check.
    uint32_t get_defaultObjectEncoding() const { return m_defaultObjectEncoding; }
    void set_defaultObjectEncoding(uint32_t version) { m_defaultObjectEncoding = version; }

    // The method numbers the compiled members pass.
    playerglobal::slots::NetConnection_class m_slots;

private:
    uint32_t m_defaultObjectEncoding = 3;
};

class NetConnectionObject : public AvmBridgeObject {
public:
    // The running code's movie is the creating movie (Error 2000 when no code runs); the
    // encoding is the class's default; the peer is made.
    NetConnectionObject(VTable* vtable, ScriptObject* delegate);
    // A core connection still attached forgets the object (met only while the collector
    // takes everything down, since the core counts and roots it); it goes with its player.
    ~NetConnectionObject() override;

    // --- Natives ---

    // The URL checks, then the older engine's connect (method 300) on the peer with the
    // command and the extra arguments.
    void connect(String* command, const Atom* rest, uint32_t restCount);
    bool get_connected() { return isConnected(); }
    String* get_uri();
    uint32_t get_objectEncoding() const { return m_objectEncoding; }
    // ArgumentError 2008 for anything but 0 and 3, then ReferenceError 1074 while
    // connected.
    void set_objectEncoding(uint32_t version);
    String* get_proxyType();
    void set_proxyType(String* type);
    String* get_connectedProxyType();
    bool get_usingTLS();
    String* get_protocol();
    String* get_nearID();
    String* get_farID();
    String* get_nearNonce();
    String* get_farNonce();
    uint32_t get_maxPeerConnections();
    void set_maxPeerConnections(uint32_t count);
    ArrayObject* get_unconnectedPeerStreams();
    Atom get_client() { return getClientOrSelf()->atom(); }
    // TypeError 2004 for anything but a non-null object; the connection itself stores
    // null.
    void set_client(Atom client);
    double get_httpIdleTimeout() const { return m_httpIdleTimeout; }
    void _SetHTTPIdleTimeout(double timeout) { m_httpIdleTimeout = timeout; }

    // Method `index` of the peer's native class with the arguments; undefined without a
    // peer.
    Atom invoke(uint32_t index, const Atom* args, uint32_t count);
    Atom invokeWithArgsArray(uint32_t index, ArrayObject* args);

    // --- For the other net classes and the core connection ---

    // Error 2158 without a peer; the peer's "isConnected" as a Boolean.
    bool isConnected();
    ScriptObject* getClientOrSelf() const
    {
        return m_client ? static_cast<ScriptObject*>(m_client) : const_cast<NetConnectionObject*>(this);
    }
    // Method `index` of the older engine's connection dispatcher on the peer, without
    // arguments; its text, or null. Error 2158 without a peer, ArgumentError 2126 when
    // not connected.
    String* callNativeMethod(int32_t index);
    // The connection itself as target means its client; a "close" (in any case) the
    // client lacks reaches the connection's own.
    bool callScriptMethod(const char* name, const vello::ScriptAtom* args, int32_t count, ScriptObject* target,
                          vello::ScriptAtom* result) override;

    uint32_t objectEncodingField() const { return m_objectEncoding; }
    void setObjectEncodingField(uint32_t version) { m_objectEncoding = version; }
    // The creating movie with bit 31 set (its owner number); bit 31 alone: none.
    uint32_t ownerNumber() const { return m_ownerNumber; }
    ArrayObject* unconnectedPeerStreams() const { return m_unconnectedPeerStreams; }
    NetConnection* coreConnection() const { return m_core; }
    void setCoreConnection(NetConnection* connection) { m_core = connection; }
    // The code that made the instance, in whose name the player's own calls for it run
    // (the streams made for incoming peers); null when none was running.
    CodeContext* creatorContext() const { return m_creatorContext; }

private:
    // Error 2158 without a peer.
    void requirePeer();
    // requirePeer, then ArgumentError 2126 when not connected.
    void requireConnected();

    uint32_t m_objectEncoding = 3;
    uint32_t m_ownerNumber = 0x80000000u;
    Gelmo::WriteBarrierRC<ArrayObject> m_unconnectedPeerStreams;
    NetConnection* m_core = nullptr;
    Gelmo::WriteBarrierRC<ScriptObject> m_client;
    double m_httpIdleTimeout = 0;
    CodeContext* m_creatorContext = nullptr;
};

// The core connection of a connect made by an instance: it holds the instance (counted,
// and a root of the collector) until it lets go of it, and reports to it.
class NetConnection final : public vello::ScriptNetConnection {
public:
    NetConnection(vello::CorePlayer& player, vello::PlayerNetConnections& list, NetConnectionObject* object);
    ~NetConnection() override;

    // The instance, or null once let go.
    NetConnectionObject* as3Connection() const { return m_object; }
    // The instance's encoding, or the one saved when it was let go (-1: never had one).
    int32_t objectEncodingOrSaved() const;
    // 3 when the encoding is above 2, else 0.
    int32_t maxRemotingVersion() const { return objectEncodingOrSaved() > 2 ? 3 : 0; }
    // The encoding saved, the instance's link cleared, the reference dropped.
    void releaseAs3Object();
    // The instance is going (the collector takes it down): the encoding saved and the
    // instance forgotten, its reference not touched.
    void forgetAs3Object();

    // A "netStatus" event on the instance; nothing without one.
    bool dispatchStatus(const char* code, const char* level, const char* description = nullptr,
                        const vello::ScriptAtom* info = nullptr, bool wantResult = false, const char* key = nullptr,
                        const vello::ScriptAtom* keyValue = nullptr) override;
    // The responder's result function for a success, else its status function.
    bool dispatchResult(vello::ScriptObject* responder, bool isResult, const vello::ScriptAtom& value) override;
    // The instance's method `name` (its client's, as callScriptMethod routes it).
    bool invokeScriptMethod(vello::ScriptObject* object, const char* name, const vello::ScriptAtom* args,
                            int32_t count) override;
    // The same; the method's result is left on the stack when it was found. A name with
    // "/" finds nothing.
    bool invokeScriptMethodOn(vello::ScriptObject* object, const char* name, const vello::ScriptAtom* args,
                              int32_t count) override;

    // A remoting packet that holds the instance (as it is now) for its own life.
    vello::RemotingPacket* createRemotingPacket(const std::string& url, vello::ScriptObject* object) override;
    // A header or message of an answer, always handled: a target without "/" calls the
    // packet's instance's method of that name when its client has it (or the header must
    // be understood); "/N/onResult" and "/N/onStatus" reach responder N's result or
    // status function (N digits only, not 0), any other method releases N alone.
    bool dispatchRemotingResponse(vello::FAPPacket& packet, const std::string& target, const vello::ScriptAtom& value,
                                  bool isMessage, bool mustUnderstand) override;
    // A "netStatus" event of the four texts on the packet's instance; nothing without one.
    void reportPacketStatus(vello::FAPPacket& packet, const char* level, const char* code, const char* description,
                            const char* details) override;

private:
    // The instance of a call's target: this connection's own older-engine object stands
    // for the instance, and a stream's peer (or the object its core stream calls) for the
    // stream's instance when the stream is this connection's.
    AvmBridgeObject* scriptTargetOf(vello::ScriptObject* object) const;

    NetConnectionObject* m_object;
    std::unique_ptr<Gelmo::GCRoot> m_root;
    int32_t m_savedObjectEncoding = -1;
};

// The remoting packet of a connection an instance made: it holds the instance (counted,
// and a root of the collector) until it is deleted, so that a packet outliving the
// connection's link still reports to it.
class FAPPacket final : public vello::FAPPacket {
public:
    FAPPacket(std::string url, uint16_t version, vello::NetConnection* connection, NetConnectionObject* object);
    ~FAPPacket() override;
    NetConnectionObject* scriptObject() const { return m_object; }

private:
    NetConnectionObject* m_object;
    std::unique_ptr<Gelmo::GCRoot> m_root;
};

// The hooks through which the older engine's connections make, ask and let go of the
// instances (the class's first use installs them).
void installAS3NetConnections();

// A movie unloads: the connections it made are closed.
void closeConnectionsOfMovie(vello::CorePlayer& player, vello::ScriptPlayer* movie);

} // namespace ovrik
