// The native group behind a vello.net.NetGroup: `NetGroup` holds the joined group of
// the connection's peer-to-peer side, its hidden older-engine object (class "NetGroup",
// kind 41, whose native data it is), the closes asked inside a status handler, and its
// place in the connection's list of groups; `NetGroupPlus` is the one made for a script
// object, to which it reports its status events.
//
// Every operation reaches the group through the older engine's native 2108
// (`netGroupNative`), by operation number; the requests then run on the connection's
// loop thread through its request bridge (net/rtmfp/platform/GroupRequests.h), and a
// connection without that bridge answers each operation's default.
#pragma once

#include "net/rtmfp/platform/GroupEvents.h"
#include "net/rtmp/GroupService.h"
#include "player/objects/ScriptAtom.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Gelmo {
class GCRoot;
}

namespace vello {
class CorePlayer;
class ScriptNetConnection;
class ScriptObject;
struct NativeCallInfo;
namespace rtmfp {
class GroupRequests;
class RTMFPConnection;
} // namespace rtmfp
} // namespace vello

namespace ovrik {

class NetGroupObject;
class ScriptObject;

// The older engine's native function of groups, and the kind of a hidden object that
// carries a group.
inline constexpr int32_t kNetGroupClassNumber = 2108;
inline constexpr uint8_t kNetGroupObjectKind = 41;

// The operation numbers of native 2108 (the script class's command constants).
namespace groupop {
inline constexpr uint32_t kClose = 0;
inline constexpr uint32_t kCreate = 203;
inline constexpr uint32_t kPost = 344;
inline constexpr uint32_t kSendToNearest = 345;
inline constexpr uint32_t kSendToNeighbor = 346;
inline constexpr uint32_t kGetReceiveMode = 347;
inline constexpr uint32_t kSetReceiveMode = 348;
inline constexpr uint32_t kGetEstimatedMemberCount = 349;
inline constexpr uint32_t kGetNeighborCount = 350;
inline constexpr uint32_t kGetLocalCoverageFrom = 353;
inline constexpr uint32_t kGetLocalCoverageTo = 354;
inline constexpr uint32_t kGetReplicationStrategy = 355;
inline constexpr uint32_t kSetReplicationStrategy = 356;
inline constexpr uint32_t kUpdateHaveBlocks = 357;
inline constexpr uint32_t kUpdateWantBlocks = 358;
inline constexpr uint32_t kWriteRequestedBlock = 359;
inline constexpr uint32_t kDenyRequestedBlock = 360;
inline constexpr uint32_t kAddNeighbor = 361;
inline constexpr uint32_t kAddMemberHint = 362;
} // namespace groupop

class NetGroup : public vello::GroupListEntry, public vello::rtmfp::NetGroupEventTarget {
public:
    NetGroup(vello::CorePlayer& player, vello::ScriptNetConnection& connection);
    // Closes the group (leaving it while the connection is still known).
    ~NetGroup() override;
    NetGroup(const NetGroup&) = delete;
    NetGroup& operator=(const NetGroup&) = delete;

    // A status of the group: `info` when given, else an object of the code, the level,
    // the description and details when given, and one member per name with its value
    // (older-engine values, `count` of them). The base class calls the hidden object's
    // "onStatus"; an error no handler took goes to the connection.
    virtual void sendStatus(const char* code, const char* level, const char* description, const char* details,
                            const char* const* names, const vello::ScriptAtom* values, int32_t count,
                            const vello::ScriptAtom* info);
    // The script object that stands for the group; none in the base class.
    virtual NetGroupObject* scriptObject() const { return nullptr; }
    // The group as an older-engine value, the `group` member of its statuses: the hidden
    // object in the base class.
    virtual vello::ScriptAtom scriptValue() const;

    // "NetGroup.Connect.Closed" through the connection's own status, then the group left
    // on the loop (the bridge forgets it and the records still queued for it).
    void leave();
    // While the connection is known: leave, forget the connection, and the hidden object
    // no longer carries the group.
    void close();
    // The eight byte rates of the group's info; zeros without the connection's bridge.
    void getInfo(double out[8]);

    // The hidden object now carries the group (counted and rooted by the group).
    void attach(vello::ScriptObject* hidden);
    // The group's connection's request bridge, null without one.
    vello::rtmfp::GroupRequests* requests() const;

    // ---- The connection's list (main thread).
    // At the head, under the connection's group lock (which the caller may hold).
    static void add(vello::ScriptNetConnection& connection, NetGroup* group);
    // Removes the entry from the list; whether it was there.
    static bool unlink(vello::GroupListEntry*& head, NetGroup* group);
    // The connection's teardown: each group taken off under the lock and deleted
    // outside it, until none is left; `silently`, their leaves report nothing.
    static void deleteAll(vello::NetConnection& connection, bool silently = false);
    // The closes asked inside a handler run now.
    static void serviceDeferredCloses(vello::ScriptNetConnection& connection);
    // The hidden object's native destructor: the group unlinked and deleted, the hidden
    // object's kind, destructor and data cleared.
    static void onHiddenObjectDestroyed(uintptr_t data);
    // The group a hidden object carries; null for any other object.
    static NetGroup* of(vello::ScriptObject* hidden);

    // ---- NetGroupEventTarget.
    vello::NetConnection* eventConnection() const override;
    RTMFP::VelloGroup* joinedGroup() const override { return m_joinedGroup.load(std::memory_order_acquire); }
    void setJoinedGroup(RTMFP::VelloGroup* group) override { m_joinedGroup.store(group, std::memory_order_release); }
    uintptr_t statusValue() const override { return scriptValue().word(); }

    vello::ScriptNetConnection* connection() const { return m_connection.load(std::memory_order_acquire); }
    vello::CorePlayer& player() const { return m_player; }
    vello::ScriptObject* hiddenObject() const { return m_hidden.object(); }
    // The specifier the group was made with.
    const std::string& target() const { return m_target; }
    void setTarget(std::string text) { m_target = std::move(text); }
    bool closeRequested() const { return m_closeRequested; }
    void requestClose() { m_closeRequested = true; }
    bool inCallback() const { return m_inCallback; }

protected:
    void setInCallback(bool value) { m_inCallback = value; }
    // Drops a counted older-engine value unless the collector is taking everything down.
    void releaseHeld(vello::ScriptAtom& value);

private:
    std::atomic<vello::ScriptNetConnection*> m_connection;
    vello::CorePlayer& m_player;
    // The hidden object, counted; the root keeps it from the marking collector.
    vello::ScriptAtom m_hidden;
    std::unique_ptr<Gelmo::GCRoot> m_hiddenRoot;
    std::string m_target;
    std::atomic<RTMFP::VelloGroup*> m_joinedGroup{nullptr};
    bool m_closeRequested = false;
    bool m_inCallback = false;
    // The leave reports nothing (the connection's own part is gone).
    bool m_silent = false;
};

class NetGroupPlus final : public NetGroup {
public:
    // The group of `object` over the connection; the group holds the object (counted and
    // rooted) and `shell`, the older-engine object whose script-side peer it is, which
    // stands for the group in the connection's statuses.
    static NetGroupPlus* create(vello::CorePlayer& player, vello::ScriptNetConnection& connection,
                                NetGroupObject* object, vello::ScriptObject* shell);
    ~NetGroupPlus() override;

    // A "netStatus" event of the script object; the values converted.
    void sendStatus(const char* code, const char* level, const char* description, const char* details,
                    const char* const* names, const vello::ScriptAtom* values, int32_t count,
                    const vello::ScriptAtom* info) override;
    NetGroupObject* scriptObject() const override { return m_object; }
    vello::ScriptAtom scriptValue() const override { return m_held.shell; }
    // A reply for a responder (the older-engine shell of a script Responder): the value
    // converted, to its result function when `isResult`, else to its status function.
    // Whether a function took it.
    bool deliverReply(bool isResult, vello::ScriptObject* responder, const vello::ScriptAtom& value);

private:
    NetGroupPlus(vello::CorePlayer& player, vello::ScriptNetConnection& connection, NetGroupObject* object,
                 vello::ScriptObject* shell);

    NetGroupObject* m_object;
    // The shell (counted) and the script object, under one root.
    struct Held {
        vello::ScriptAtom shell;
        ScriptObject* object = nullptr;
    } m_held;
    std::unique_ptr<Gelmo::GCRoot> m_root;
};

// 0 when operation `index` may run on the group, else the error it meets:
// NetConnectionNotConnected (2126) when the connection is not connected, InvalidNetStream
// (2154) when a peer-to-peer group's connection has no script object or peer-to-peer
// traffic is refused. Operations 0 and 203 always run.
int32_t checkGroupOperation(const NetGroup& group, uint32_t index);

// The player's answer to a peer-to-peer request: 0 allows it; `rejected`, when given,
// tells whether the user refused. This system keeps no such settings and allows all.
int32_t queryPeerToPeerPermission(vello::CorePlayer& player, vello::ScriptObject* connectionObject, int32_t kind,
                                  bool* rejected);

// Whether the connection's transport is the peer-to-peer side, open and established.
bool isRtmfpEstablished(vello::ScriptNetConnection* connection);
// The connection's peer-to-peer side, null without one.
vello::rtmfp::RTMFPConnection* rtmfpConnectionOf(vello::ScriptNetConnection* connection);

// The 64 lowercase hexadecimal digits of the bytes' SHA-256 digest; empty when the
// digest cannot be made.
std::string messageIdOf(const uint8_t* bytes, size_t length);

// Native 2108.
void netGroupNative(vello::NativeCallInfo* call);
// Native 2108 into its slot of the native table and the groups' service for the
// connections.
void installNetGroupNatives();

} // namespace ovrik
