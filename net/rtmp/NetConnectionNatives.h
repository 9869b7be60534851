// The older engine's NetConnection over the connection core: the native table's 2100
// (the constructor 200, connect, close, and the queries of the connected transport),
// the script connection that drives its object's members and "onStatus", the connect
// URL's acceptance and the connect command, and the player's list of connections,
// which hosts the connection layer and is the player's connection service.
#pragma once

#include "memory/GCRoot.h"
#include "net/http/UrlResolution.h"
#include "net/rtmp/NetConnection.h"

#include "storage/sharedobjects/RemoteConnection.h"

#include "player/host/PlayerServices.h"
#include "player/objects/ScriptAtom.h"
#include "platform/NetworkDetector.h"

#include <memory>
#include <optional>

#include <cstdint>
#include <string>
#include <vector>

namespace vello {

class FAPPacket;

class CorePlayer;
class ScriptObject;
struct NativeCallInfo;
class ScriptNetConnection;
class PlayerNetConnections;

// What a connection asks of the newer engine's object behind it (the object of a
// connect from the newer engine, method 300). The newer engine's NetConnection installs
// it; without it no connection has such an object, and method 300 connects the peer's
// older-engine object alone.
struct NewerEngineConnections {
    // The object's objectEncoding (0 or 3), and its change around the connect
    // command's extra arguments.
    uint32_t (*objectEncoding)(void* object) = nullptr;
    void (*setObjectEncoding)(void* object, uint32_t value) = nullptr;
    // The object's creating movie, with bit 31 set; 0x80000000 alone: none.
    uint32_t (*ownerNumber)(void* object) = nullptr;
    // The object's own close (its method 1).
    void (*close)(void* object) = nullptr;
    // "NetConnection.Connect.Failed" as the object's status event, for a connect that
    // made no connection.
    void (*dispatchFailed)(CorePlayer& player, void* object) = nullptr;
    // The connection lets go of the object.
    void (*release)(void* object) = nullptr;
    // The connection a connect from the newer engine makes for the object (a subclass
    // that reports to it), registered with the list; null makes a plain one.
    ScriptNetConnection* (*createConnection)(CorePlayer& player, PlayerNetConnections& list, void* object) = nullptr;
    // The object's HTTP idle time-out for remoting requests, in seconds.
    double (*httpIdleTimeout)(void* object) = nullptr;
    // A refused remoting request as the object's security error (2048) with the
    // requesting and the refused URL.
    void (*dispatchSecurityError)(CorePlayer& player, void* object, const char* requesterUrl,
                                  const char* targetUrl) = nullptr;
    // A new stream of the newer engine on the object's connection, made for a peer that
    // opened a stream to this side: its core stream, attached; null when none was made.
    ConnectionStream* (*constructPeerStream)(CorePlayer& player, void* object) = nullptr;
    // The peer's flow is bound to that stream: the stream waits among the object's
    // unconnected peer streams and the connection's "NetStream.Connect.Success" names it.
    void (*peerStreamConnected)(CorePlayer& player, void* object, ConnectionStream& stream) = nullptr;
};
// Null removes them.
void installNewerEngineConnections(const NewerEngineConnections* hooks);
const NewerEngineConnections* newerEngineConnections();

// What the connections hand the player's remote shared objects: their messages (types
// 19 and 16, which stay the caller's) and the end of a connection.
// `installSharedObjectConnections` installs it; without it the messages are released
// unread.
struct SharedObjectTraffic {
    void (*onMessage)(CorePlayer& player, NetConnection& connection, const QKMessage& message) = nullptr;
    void (*onConnectionGone)(CorePlayer& player, NetConnection& connection) = nullptr;
};
void installSharedObjectTraffic(const SharedObjectTraffic* traffic);

// The player's connections and the transports that outlive theirs.
class PlayerNetConnections final : public ConnectionHost, public NetConnectionService {
public:
    explicit PlayerNetConnections(CorePlayer& player);
    ~PlayerNetConnections() override;

    // The player's list, made on first use.
    static PlayerNetConnections& of(CorePlayer& player);
    static PlayerNetConnections* find(CorePlayer& player);

    TransportRetirementList& retiredTransports() override { return m_retired; }
    bool isShuttingDown() const override { return m_shuttingDown; }
    void ensureNetworkDetector() override;
    bool isInterfaceUsable(const platform::SocketStorage& localAddress) override;
    void onStatus(NetConnection& connection, const char* code, const char* level) override;

    // Per frame: a network change reaches the application and every transport; ended
    // transports are destroyed.
    void serviceFrame() override;
    void shutdown() override;
    // The application's notice, then every connection's transport in list order.
    void onNetworkChange();

    void add(ScriptNetConnection* connection) { m_connections.push_back(connection); }
    bool contains(const ScriptNetConnection* connection) const;

    // Once per frame, after the reap: every connection's records, commands and posted
    // codes; ended transports reported (Connect.Closed, or Connect.Failed before the
    // reply) and finished connections deleted. The objects a handler could let go of
    // are pinned for the pass.
    void serviceAll();
    // During a pass: the object stays alive until the pass ends.
    void pin(ScriptObject* object);
    bool inServicePass() const { return m_pins != nullptr; }
    void remove(ScriptNetConnection* connection);
    const std::vector<ScriptNetConnection*>& connections() const { return m_connections; }
    CorePlayer& player() const { return m_player; }

    // Every connection's streams and groups shut and its transport closed; then the
    // connections whose transports have ended are deleted, for at most 3 seconds a
    // connection.
    void shutdownAll();
    // A movie unloads: the connections whose newer-engine object it made are closed
    // through that object; a connection left with streams tells the first one.
    void closeForOwner(uint32_t ownerId) override;
    // Over the streams of connections that are not remoting ones: the smallest next
    // deadline of those decoding video that are playing or have video waiting
    // (4,294,967,295 when none), and the number decoding video, playing and with video
    // waiting.
    double earliestStreamDeadline() override;
    int32_t countActiveStreams() override;
    // The remoting road, for the packet a holder carries while a connection lists it.
    void remotingData(ScriptObject* holder, const uint8_t* bytes, int32_t count) override;
    void remotingFinished(ScriptObject* holder) override;
    void remotingFailed(ScriptObject* holder, int32_t httpStatus) override;
    void remotingRefused(ScriptObject* holder, const char* requesterUrl, const char* targetUrl) override;
    bool remotingIdleTimeout(ScriptObject* holder, double& seconds) override;
    // Per frame: every remoting connection's current packet flushed.
    void flushRemotingPackets();
    // The packet a holder carries and the connection that lists it, or null.
    FAPPacket* listedPacket(ScriptObject* holder, ScriptNetConnection** owner = nullptr) const;

private:
    CorePlayer& m_player;
    std::vector<ScriptNetConnection*> m_connections;
    TransportRetirementList m_retired;
    bool m_shuttingDown = false;
    std::unique_ptr<platform::PlatformNetworkDetector> m_detector;
    struct PinList;
    PinList* m_pins = nullptr;
};

// A call's reply target: the responder object, held by a counted reference until the
// reply for the call's transaction id has been handled or the connection goes.
class ResponseObject {
public:
    ResponseObject(ScriptObject* target, uint32_t transactionId);
    ~ResponseObject();
    ResponseObject(const ResponseObject&) = delete;
    ResponseObject& operator=(const ResponseObject&) = delete;

    ScriptObject* target() const { return m_target; }
    uint32_t transactionId() const { return m_transactionId; }

private:
    ScriptObject* m_target;
    uint32_t m_transactionId;
    // The count keeps the target from the zero-count reaps, the root from the marking
    // collector: the list lives outside the collected heap.
    std::unique_ptr<Gelmo::GCRoot> m_root;
};

// A connection of an older-engine NetConnection object; the player's remote shared
// objects reach it as their connection.
class ScriptNetConnection : public NetConnection, public RemoteConnection {
public:
    // At most this many command messages per frame, of at most this many values.
    static constexpr int kCommandsPerPass = 16;
    static constexpr int kValuesPerCommand = 64;

    ScriptNetConnection(CorePlayer& player, PlayerNetConnections& list);
    ~ScriptNetConnection() override;

    // The status event with its info object, given as `info` or made of the code, the
    // level, the extra members and the description; with `wantResult` true when the
    // handler answered true. False without a script object.
    // `key` with `keyValue` is one more member of a made info object.
    virtual bool dispatchStatus(const char* code, const char* level, const char* description = nullptr,
                                const ScriptAtom* info = nullptr, bool wantResult = false, const char* key = nullptr,
                                const ScriptAtom* keyValue = nullptr);
    void onConnectResult(bool success);
    void onClosed();
    bool isConnected();
    // The codes other threads posted, each as a status event.
    void flushStatusCodes();
    void releaseScriptObject();
    void resetUri();
    // The connection's share of the close asked by script (or a second connect): the
    // uri reset, Closed reported, the object let go, the transport closed; with
    // `byClose` the queued records are dropped first and the remoting packets closed.
    void shutForScript(bool byClose);
    // The open remoting packet of a remoting connection.
    virtual RemotingPacket* createRemotingPacket(const std::string& url, ScriptObject* object);

    // The newer engine's object behind the connection; null for an older-engine one.
    void* as3Object() const { return m_as3Object; }
    void setAs3Object(void* object) { m_as3Object = object; }
    bool isReleased() const { return m_released; }

    // The pending call replies, the newest first.
    void addResponder(ScriptObject* target, uint32_t transactionId);
    ScriptObject* findResponderTarget(uint32_t transactionId) const;
    void removeResponder(uint32_t transactionId);
    void deleteAllResponders();
    size_t responderCount() const { return m_responders.size(); }

    // Method 2: the command name, the responder (or anything else), the arguments.
    void call(const ScriptAtom* argv, int32_t argc);
    // Method 3: name, must-understand, value, for the open remoting packet.
    void addRemotingHeader(const ScriptAtom* argv, int32_t argc);
    // The answer a remoting packet has received, parsed and routed, then dropped; true
    // when the packet was closing with nothing outstanding and has been deleted.
    bool processRemotingAnswer(FAPPacket& packet);
    bool parseRemotingAnswer(FAPPacket& packet, const uint8_t* data, int32_t length);
    // The packet's pending calls posted as one player request of kind 0x282 whose
    // target is a new holder object (type 24) carrying the packet; once the player takes
    // the request a new packet with copies of the headers becomes the current one.
    // Nothing without calls.
    void flushRemotingPacket(FAPPacket& packet);
    // A request of the packet failed: "NetConnection.Call.Failed" with "HTTP: Status N"
    // ("HTTP: Failed" without a status) and the object's "uri" as its details.
    void reportRemotingFailure(FAPPacket& packet, int32_t httpStatus);
    // The packet's status: an object of the four texts made in the connection object's
    // scope and routed as an "onStatus" message.
    virtual void reportPacketStatus(FAPPacket& packet, const char* level, const char* code, const char* description,
                                    const char* details);
    // The headers and messages of an answer routed; false when the answer is dropped
    // (a version too high, a header that runs out or must be understood, too short).
    bool routeRemotingAnswer(FAPPacket& packet, const uint8_t* data, int32_t length);
    // One header or message of an answer to its receiver: a responder ("/N/onResult",
    // "/N/onStatus", "/N/onError" or another method of responder N), the object a
    // target path designates, or the connection's object; whether a handler ran.
    // `mustUnderstand` is the header's flag (the older engine's routing does not use it).
    virtual bool dispatchRemotingResponse(FAPPacket& packet, const std::string& target, const ScriptAtom& value,
                                          bool isMessage, bool mustUnderstand = false);
    // Per frame: the records other threads queued, then the connection's command
    // messages, at most 16.
    void processCommands();
    // Each attached stream's command messages, at most 16 a stream, to the stream.
    void serveStreamCommands();
    // The queued records, each delivered by its kind outside the event lock; then the
    // streams peers opened to this side.
    void deliverEvents();
    // The streams peers opened on their own: a stream for each, at most
    // "maxPeerConnections" of them (8 without the member); a newer-engine connection
    // only, an older engine's refuses them all.
    void servePendingPeers();
    static constexpr uint32_t kDefaultMaxPeerConnections = 8;
    // Up to 16 shared-object messages of the connection's incoming list to the player's
    // shared objects.
    void drainSharedObjectMessages();
    static constexpr int kSharedObjectMessagesPerPass = 16;
    // Per frame, each attached stream: its video step, then up to 17 due data messages
    // while one is delivered, then a close it asked for. True when a video step showed
    // or tried something.
    bool serviceStreams();
    static constexpr int kDataMessagesPerPass = 17;
    // A connection made to null: every stream that plays a local file takes one step of
    // its loader.
    void serviceLocalFiles();
    // The attached streams as they are now, and whether one is still attached.
    std::vector<ConnectionStream*> attachedStreams();
    bool hasStream(const ConnectionStream* stream);
    // Close-down: the player's shared objects forget the connection.
    void tellSharedObjectsGone();
    // The service pass has reported the end of a transport its connection outlives.
    bool closedNoted() const { return m_closedNoted; }
    void setClosedNoted() { m_closedNoted = true; }

    // The reply to a call: "onResult" or "onStatus" of the responder with the value;
    // whether the responder had that handler.
    virtual bool dispatchResult(ScriptObject* responder, bool isResult, const ScriptAtom& value);
    // The method `name` of `object` with the arguments; whether it was found. The
    // method's value is popped.
    virtual bool invokeScriptMethod(ScriptObject* object, const char* name, const ScriptAtom* args, int32_t count);
    // The same in the object's security scope, with target paths ("a/b/c" calls the
    // function at a/b/c on the object at a/b); the method's value is left on the stack
    // when it was found.
    virtual bool invokeScriptMethodOn(ScriptObject* object, const char* name, const ScriptAtom* args, int32_t count);
    // True without calling when the name is listed (without case); else the method.
    bool invokeUnlessListed(ScriptObject* object, const char* name, const ScriptAtom* args, int32_t count,
                            const std::vector<std::string>& names);
    // A method call a message carries (its name, then up to 63 arguments), made on the
    // target unless the name is listed; nothing is reported.
    void invokeMessage(ScriptObject* target, const uint8_t* data, int32_t length, const std::vector<std::string>& names);

    // ---- What the remote shared objects ask (NetConnectionSharedObjects.cpp).
    void sendSharedObjectMessage(uint8_t type, std::span<const uint8_t> body) override;
    uint32_t netTimeMs() override;
    // The newer-engine object's objectEncoding (kept from when it was let go); 0 for an
    // older-engine connection.
    uint32_t objectEncoding() const override;
    uint32_t peerObjectEncoding() const override { return objectEncoding(); }
    void keepAlive(ScriptObject* object) override;
    void letGo(ScriptObject* object) override;
    const std::vector<ScriptObject*>& keptSharedObjects() const { return m_keptSharedObjects; }
    void reportStatus(const char* code, const char* level) override;
    void dispatchMessage(ScriptObject* target, const uint8_t* data, int32_t length, bool reservedNames) override;
    std::string uri() const override { return m_url; }
    bool hasAS3Side() const override { return m_as3Object != nullptr; }
    SecurityContext* securityContext() const override;

    ScriptObject* scriptObject() const { return m_scriptObject; }
    void setScriptObject(ScriptObject* object);
    CorePlayer& player() const { return m_player; }
    bool isDispatching() const { return m_dispatching; }
    const std::string& urlText() const { return m_url; }
    const UrlResolution& urlRecord() const { return m_urlRecord; }
    void setUrl(std::string text, const UrlResolution& record)
    {
        m_url = std::move(text);
        m_urlRecord = record;
    }

private:
    CorePlayer& m_player;
    PlayerNetConnections& m_list;
    ScriptObject* m_scriptObject = nullptr;
    std::string m_url;
    UrlResolution m_urlRecord;
    bool m_dispatching = false;
    bool m_released = false;
    void* m_as3Object = nullptr;
    uint32_t m_savedObjectEncoding = 0;
    std::vector<std::unique_ptr<ResponseObject>> m_responders;
    bool m_closedNoted = false;
    // The script objects of the shared objects connected here, each counted.
    std::vector<ScriptObject*> m_keptSharedObjects;
};

// The shared objects' lookup of a connection object's connection, and the connections'
// hand-over of shared-object messages and of their end to the player's shared objects.
void installSharedObjectConnections();

// The movie's URL completes a connect URL that names no host; false for a relative
// path where that cannot be, and for a URL with nothing behind its scheme.
bool resolveConnectUrl(UrlResolution& url, const UrlResolution& movieUrl);

// The AMF0 connect command: "connect", the transaction id, the command object and the
// connect arguments behind the URL.
std::vector<uint8_t> buildConnectCommand(ScriptNetConnection& connection, const ScriptAtom* arguments,
                                         int32_t argc, int32_t urlIndex, const char* movieUrl, bool vpad);

// The connection an older-engine connection object (native kind 15) carries; null for
// any other object.
ScriptNetConnection* scriptConnectionOf(ScriptObject* object);

// Native 2100.
void netConnectionNativeDispatch(NativeCallInfo* call);
void installNetConnectionNatives();

} // namespace vello
