// The native half of vello.net.NetStream: the class object (the command numbers and the
// two peer-id texts its initialiser sets), the instance (a bridge object whose hidden
// older-engine peer of class "NetStream" holds the core stream, with the client and the
// list of the peers' streams that play it), and `NetStreamPlus`, the core stream made for
// an instance: it reports the stream's status and call results to the instance and
// calls the client's handlers.
//
// The stream is driven as the older engine drives it: construction, playback and the
// compiled members' numbered commands run the older engine's stream dispatcher (native
// class 2101) on the peer, through `invoke` where the values are the script's.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/events/AvmBridgeObject.h"

#include "media/stream/netstream/NetStream.h"
#include "memory/WriteBarrier.h"
#include "vm/core/ClassClosure.h"

#include <cstdint>
#include <memory>

namespace vello {
class CorePlayer;
class ScriptNetConnection;
} // namespace vello

namespace ovrik {

class ArrayObject;
class ByteArrayObject;
class NetConnectionObject;
class NetStreamPlayOptionsObject;
class NetStreamPlus;
class SoundTransformObject;
class String;

// The older engine's native class of net streams, and the commands of its dispatcher the
// natives run themselves.
inline constexpr int32_t kNetStreamClassNumber = 2101;
namespace streamcommand {
inline constexpr uint32_t kSetStreamId = 201;
inline constexpr uint32_t kCall = 202;
inline constexpr uint32_t kCreate = 203;
inline constexpr uint32_t kFarId = 340;
inline constexpr uint32_t kNearNonce = 341;
inline constexpr uint32_t kFarNonce = 342;
} // namespace streamcommand

class NetStreamClass : public ClassClosure {
public:
    // Installs the factory through which the stream command 203 makes an instance's core
    // stream (`NetStreamPlus::create`).
    explicit NetStreamClass(VTable* cvtable);

    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The command numbers the compiled members pass.
    playerglobal::slots::NetStream_class m_slots;
};

class NetStreamObject : public AvmBridgeObject {
public:
    // The creating movie, an empty list of the peers' streams; no peer yet.
    NetStreamObject(VTable* vtable, ScriptObject* delegate);
    // A core stream still attached forgets the object; the peer's release callback lets
    // the core stream go.
    ~NetStreamObject() override;

    // --- Natives ---

    // The constructor's checks (2007, 2126, the peer id's 2129), then the peer of class
    // "NetStream" and command 203 with the peer shell, the peer, the connection and the
    // peer id.
    void ctor(NetConnectionObject* connection, String* peerID);
    // Error 2154 without a peer; command 201 with the stream id.
    void onResult(int32_t streamId);
    // ArgumentError 2001 without arguments, 2154 without a peer, the URL checks of a
    // server-less connection, then "play" through command 202 with the start and length
    // in milliseconds (at most four arguments go on).
    void play(const Atom* rest, uint32_t count);
    // The options copied for the older engine; a stop is recognised without a stream
    // name, anything else needs one. "play2" through command 202.
    void play2(NetStreamPlayOptionsObject* param);
    // Only on a server-less connection (Error 2037 otherwise): "loadMetadata" through
    // command 202.
    void preloadEmbeddedData(NetStreamPlayOptionsObject* param);
    // Both want the stream in data generation mode (TypeError 2004 otherwise).
    void appendBytes(ByteArrayObject* bytes);
    void appendBytesAction(String* action);
    // Null without a core stream; the twenty statistics of the stream.
    ScriptObject* get_info();
    Atom get_client() { return getClientOrSelf()->atom(); }
    // TypeError 2004 for anything but a non-null object; the stream itself stores null.
    void set_client(Atom client);
    SoundTransformObject* get_soundTransform();
    void set_soundTransform(SoundTransformObject* transform);
    bool get_checkPolicyFile();
    void set_checkPolicyFile(bool state);
    // The connection's encoding, or the connections' default without one.
    uint32_t get_objectEncoding();

    // The multicast settings of the stream on its connection's peer-to-peer side, passed
    // as Numbers (that side clamps them): the connection test first, then 0 and nothing
    // without a peer-to-peer side.
    double get_multicastPushNeighborLimit() { return getMulticastSetting(0); }
    void set_multicastPushNeighborLimit(double value) { setMulticastSetting(0, value); }
    double get_multicastWindowDuration() { return getMulticastSetting(1); }
    void set_multicastWindowDuration(double value) { setMulticastSetting(1, value); }
    double get_multicastRelayMarginDuration() { return getMulticastSetting(2); }
    void set_multicastRelayMarginDuration(double value) { setMulticastSetting(2, value); }
    double get_multicastAvailabilityUpdatePeriod() { return getMulticastSetting(3); }
    void set_multicastAvailabilityUpdatePeriod(double value) { setMulticastSetting(3, value); }
    double get_multicastFetchPeriod() { return getMulticastSetting(4); }
    void set_multicastFetchPeriod(double value) { setMulticastSetting(4, value); }
    bool get_multicastAvailabilitySendToAll() { return getMulticastSetting(5) != 0; }
    void set_multicastAvailabilitySendToAll(bool value) { setMulticastSetting(5, value ? 1.0 : 0.0); }
    // The core stream's flags; only a valid stream (Error 2154), no connection test.
    bool get_audioReliable();
    void set_audioReliable(bool reliable);
    bool get_videoReliable();
    void set_videoReliable(bool reliable);
    bool get_dataReliable();
    void set_dataReliable(bool reliable);
    // The connection test, then ArgumentError 2154 unless the connection's peer-to-peer
    // side is up and the stream publishes.
    bool get_audioSampleAccess();
    void set_audioSampleAccess(bool value);
    bool get_videoSampleAccess();
    void set_videoSampleAccess(bool value);
    // The connection test, then stream command 340, 341 or 342 on the peer; null without
    // text.
    String* get_farID() { return identityText(streamcommand::kFarId); }
    String* get_nearNonce() { return identityText(streamcommand::kNearNonce); }
    String* get_farNonce() { return identityText(streamcommand::kFarNonce); }
    // A new Array of the list's entries that are neither null nor undefined.
    ArrayObject* get_peerStreams();
    // Error 2154 without a peer; null unless the core stream reports multicast
    // statistics.
    ScriptObject* get_multicastInfo();

    // Method `index` of the older engine's stream dispatcher on the peer with the
    // arguments; undefined without a peer.
    Atom invoke(uint32_t index, const Atom* args, uint32_t count);
    Atom invokeWithArgsArray(uint32_t index, ArrayObject* args);

    // --- For the core stream and the other net classes ---

    ScriptObject* getClientOrSelf() const
    {
        return m_client ? static_cast<ScriptObject*>(m_client) : const_cast<NetStreamObject*>(this);
    }
    // Error 2154 without a peer; the connection's instance, or null without a core stream
    // or connection.
    NetConnectionObject* getConnectionObject();
    // The stream itself as target means its client.
    bool callScriptMethod(const char* name, const vello::ScriptAtom* args, int32_t count, ScriptObject* target,
                          vello::ScriptAtom* result) override;
    // The compiled class's play-complete info object, or null (an exception it throws
    // included).
    static ScriptObject* createOnPlayStatusCompleteObject(NetStreamObject* stream);

    ArrayObject* peerStreams() const { return m_peerStreams; }
    // The core stream made for this object, while it lives.
    NetStreamPlus* coreStream() const { return m_core; }
    void setCoreStream(NetStreamPlus* stream) { m_core = stream; }

private:
    // Error 2154 without a peer.
    void requireValid();
    // ArgumentError 2126 unless the stream's connection is connected, then requireValid.
    void requireConnected();
    double getMulticastSetting(int index);
    void setMulticastSetting(int index, double value);
    // requireConnected, then ArgumentError 2154 unless sample access can be granted.
    void requireSampleAccess();
    String* identityText(uint32_t command);
    // requireValid, then TypeError 2004 unless the core stream takes appended bytes.
    void requireDataGeneration();
    // The URL-scheme filter's verdict on a name played on a server-less connection, and
    // the security error of a refusal.
    int32_t schemeDecision(const char* text);
    void throwSchemeRefusal(int32_t decision, const char* text);
    // The mixer keeps a copy of what it mixed, for the stream's sound.
    void keepMixerOutputCopy();

    Gelmo::WriteBarrierRC<ArrayObject> m_peerStreams;
    Gelmo::WriteBarrierRC<ScriptObject> m_client;
    NetStreamPlus* m_core = nullptr;
};

// The core stream of an instance: it reports to the instance (uncounted: the instance's
// peer holds the stream, and whichever goes first clears the other's link).
class NetStreamPlus final : public vello::NetStream {
public:
    // With a script object, a stream that reports to it; without one a plain stream of
    // the older engine's.
    static vello::NetStream* create(vello::CorePlayer* player, vello::ScriptNetConnection* owner, void* scriptObject,
                                    int32_t argument);

    NetStreamPlus(vello::CorePlayer* player, vello::ScriptNetConnection* owner, int32_t argument,
                  NetStreamObject* object);
    // The stream closed, the instance's peer and link cleared, then the stream's own end.
    ~NetStreamPlus() override;

    // A "netStatus" event on the instance, the in-dispatch flag set meanwhile.
    bool dispatchStatus(const char* code, const char* level, const char* description = nullptr,
                        const char* details = nullptr, const vello::ScriptAtom* info = nullptr,
                        const vello::StatusName* names = nullptr, const uintptr_t* values = nullptr,
                        bool wantResult = false) override;
    void* getScriptObject() override { return m_object ? static_cast<ScriptObject*>(m_object) : nullptr; }
    // The responder's result function for a success, else its status function.
    bool dispatchResult(bool isResult, vello::ScriptObject* target, const vello::ScriptAtom* argument) override;

    NetStreamObject* scriptObject() const { return m_object; }
    // The client's "onPeerConnect" with the subscriber's object decides: only an answer
    // of false refuses (no method, or no answer, accepts); a throw refuses too.
    bool callScriptPeerConnect(vello::NetStream* subscriber) override;
    // The instance's "peerStreams" Array; none once the instance has gone.
    vello::PeerStreamArray* peerStreams() override;
    // The connection's "unconnectedPeerStreams" Array, where the peers' streams wait
    // while they play nothing; none once the instance has gone.
    vello::PeerStreamArray* unconnectedPeerStreams() override;
    // The instance is going: forgotten, nothing of it touched. Under the peer lock, so a
    // fan-out on the capture thread reads its "peerStreams" whole or not at all.
    void forgetScriptObject()
    {
        Gelmo::CriticalSectionGuard guard(m_peerLock);
        m_object = nullptr;
    }

protected:
    bool convertValue(uintptr_t value, vello::ScriptAtom& out) override;
    void callSeekPoint(double seconds, double position) override;
    // A shown frame: a plain "render" event on the instance; a handler's throw ends there.
    void dispatchRenderEvent() override;
    // The instance's object encoding, which picks the AMF form of its commands.
    uint32_t streamObjectEncoding() const override { return m_object ? m_object->get_objectEncoding() : 0; }
    // The client's calls and the command handlers run in a code context of the movie
    // behind the client object's security context (its running code's context for
    // what they make), when that movie runs this engine.
    void runInClientCodeContext(const std::function<void()>& body) override;

private:
    NetStreamObject* m_object;
    // The instance's "peerStreams" list as the core stream reads it.
    std::unique_ptr<vello::PeerStreamArray> m_peerStreamList;
    std::unique_ptr<vello::PeerStreamArray> m_waitingStreamList;
};

} // namespace ovrik
