#include "api/net/rtmfp/NetGroup.h"

#include "api/events/ScriptValueBridge.h"
#include "api/net/NetBridge.h"
#include "api/net/ResponderObject.h"
#include "api/net/rtmfp/NetGroupObject.h"

#include "memory/CriticalSection.h"
#include "memory/GCRoot.h"
#include "net/amf/ScriptVariableBridges.h"
#include "net/amf/ScriptVariableParser.h"
#include "net/rtmfp/groups/GroupSpecifier.h"
#include "net/rtmfp/platform/GroupRequests.h"
#include "net/rtmfp/platform/RTMFPAPIAdapter.h"
#include "net/rtmfp/util/Crypto.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "net/rtmp/PeerTransport.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script3/PlayerToplevel.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "memory/GC.h"

#include <strings.h>
#include <vector>

namespace ovrik {

namespace {

// The group a record names, when it is still one of the connection's groups.
NetGroup* listedGroup(vello::NetConnection& connection, void* named)
{
    if (!named)
        return nullptr;
    // Compared with the listed groups before it is taken for one: a group deleted since
    // is never touched.
    for (vello::GroupListEntry* entry = connection.groupList(); entry; entry = entry->m_next) {
        auto* const group = static_cast<NetGroup*>(entry);
        if (static_cast<vello::rtmfp::NetGroupEventTarget*>(group) == named)
            return group;
    }
    return nullptr;
}

void setMemberByName(vello::CorePlayer& player, vello::ScriptObject* object, const char* name,
                     const vello::ScriptAtom& value)
{
    vello::ScriptAtom key;
    player.scriptNames().makeName(key, name);
    object->setMember(key, value, 0);
    key.release();
}

void setTextMember(vello::CorePlayer& player, vello::ScriptObject* object, const char* name, const char* text)
{
    vello::ScriptAtom value;
    value.setCString(player, text, player.version().currentSwfVersion());
    setMemberByName(player, object, name, value);
    value.release();
}

// The bytes of a group's message as the older-engine value they encode, read with the
// connection's reader (counted: the caller releases it); undefined when nothing reads.
vello::ScriptAtom readMessage(vello::ScriptNetConnection& connection, const std::vector<uint8_t>& bytes)
{
    vello::ScriptAtom out;
    if (bytes.empty())
        return out;
    auto* const target = static_cast<ScriptObject*>(connection.as3Object());
    vello::CorePlayer& player = connection.player();
    ScriptVariableParserPtr reader(target, bytes.data(), int32_t(bytes.size()), player, false);
    vello::ScriptVariable value;
    reader->readValue(value, false);
    if (!reader->error())
        out.copy(value.m_value);
    reader->releaseReferences();
    return out;
}

// The groups' share of the connections' work: the records of a group's events, the
// closes asked inside a handler, and the teardown.
class NetGroupService final : public vello::GroupService {
public:
    void onConnectionClosing(vello::NetConnection& connection) override
    {
        // A connection whose own part is already gone (only the core's destructor
        // closes it) takes no status: its groups leave without a word.
        const bool whole = dynamic_cast<vello::ScriptNetConnection*>(&connection) != nullptr;
        NetGroup::deleteAll(connection, !whole);
    }
    void shutdown(vello::NetConnection& connection) override
    {
        auto* const script = dynamic_cast<vello::ScriptNetConnection*>(&connection);
        if (!script)
            return;
        for (vello::GroupListEntry* entry = connection.groupList(); entry; entry = entry->m_next)
            static_cast<NetGroup*>(entry)->close();
    }
    void deliverGroupEvent(vello::NetConnection& connection, vello::ConnectionEvent& event) override;
    void frameService(vello::NetConnection& connection) override
    {
        if (auto* const script = dynamic_cast<vello::ScriptNetConnection*>(&connection))
            NetGroup::serviceDeferredCloses(*script);
    }
};

void NetGroupService::deliverGroupEvent(vello::NetConnection& connection, vello::ConnectionEvent& event)
{
    auto* const script = dynamic_cast<vello::ScriptNetConnection*>(&connection);
    NetGroup* const group = script ? listedGroup(connection, event.m_group) : nullptr;
    if (!group)
        return;
    const int32_t kind = event.m_kind;
    if (kind >= vello::rtmfp::kPublishNoticeEvent && kind <= vello::rtmfp::kNeighborEvent && !group->scriptObject())
        return;
    vello::CorePlayer& player = group->player();
    const int version = player.version().currentSwfVersion();
    std::vector<const char*> names;
    std::vector<vello::ScriptAtom> values;
    const auto addText = [&](const char* name, const std::string& text) {
        vello::ScriptAtom value;
        value.setCString(player, text.c_str(), version);
        names.push_back(name);
        values.push_back(value);
    };
    const auto addNumber = [&](const char* name, double number) {
        vello::ScriptAtom value;
        value.setNumber(player, number);
        names.push_back(name);
        values.push_back(value);
    };
    const auto addValue = [&](const char* name, vello::ScriptAtom value) {
        names.push_back(name);
        values.push_back(value);
    };
    switch (kind) {
    case vello::rtmfp::kNeighborEvent:
        addText("neighbor", event.m_neighbor);
        addText("peerID", event.m_peer);
        break;
    case vello::rtmfp::kPublishNoticeEvent: addText("name", event.m_name); break;
    case vello::rtmfp::kPostingEvent:
        addValue("message", readMessage(*script, event.m_data));
        addText("messageID", messageIdOf(event.m_data.data(), event.m_data.size()));
        break;
    case vello::rtmfp::kSendToEvent: {
        addValue("message", readMessage(*script, event.m_data));
        addText("from", event.m_peer);
        vello::ScriptAtom local;
        local.setBoolean(event.m_fromLocal);
        addValue("fromLocal", local);
        break;
    }
    case vello::rtmfp::kFetchNoticeEvent: addNumber("index", double(event.m_index)); break;
    case vello::rtmfp::kReplicationRequestEvent: {
        addNumber("index", double(event.m_index));
        vello::ScriptAtom id;
        id.setInt(event.m_requestId, player);
        addValue("requestID", id);
        break;
    }
    case vello::rtmfp::kFetchResultEvent:
        addNumber("index", double(event.m_index));
        addValue("object", readMessage(*script, event.m_data));
        break;
    default: break;
    }
    {
        // The values are counted; the root keeps them from the marking collector while
        // the handlers run.
        const Gelmo::GCRoot held(player.gc(), values.data(), values.size() * sizeof(vello::ScriptAtom));
        group->sendStatus(event.m_code.c_str(), "status", nullptr, nullptr, names.data(), values.data(),
                          int32_t(values.size()), nullptr);
    }
    for (vello::ScriptAtom& value : values)
        value.release();
}

NetGroupService g_service;

} // namespace

// ---- Checks and texts

vello::rtmfp::RTMFPConnection* rtmfpConnectionOf(vello::ScriptNetConnection* connection)
{
    vello::NetConnectionIO* const transport = connection ? connection->transport() : nullptr;
    vello::PeerTransport* const peer = transport ? transport->peerTransport() : nullptr;
    return dynamic_cast<vello::rtmfp::RTMFPConnection*>(peer);
}

bool isRtmfpEstablished(vello::ScriptNetConnection* connection)
{
    vello::rtmfp::RTMFPConnection* const rtmfp = rtmfpConnectionOf(connection);
    if (!rtmfp || rtmfp->state() != vello::rtmfp::RTMFPInterface::kOpen)
        return false;
    // The loop thread marks the establishment: it is read there, while this thread
    // waits (a bridge that is not open runs nothing and leaves the answer false).
    bool established = false;
    vello::rtmfp::RTMFPInterface& bridge = rtmfp->bridge();
    bridge.runRequest([&] {
        established = bridge.state() == vello::rtmfp::RTMFPInterface::kOpen && bridge.isEstablished();
    });
    return established;
}

int32_t queryPeerToPeerPermission(vello::CorePlayer&, vello::ScriptObject*, int32_t, bool* rejected)
{
    if (rejected)
        *rejected = false;
    return 0;
}

int32_t checkGroupOperation(const NetGroup& group, uint32_t index)
{
    if (index == groupop::kClose || index == groupop::kCreate)
        return 0;
    vello::ScriptNetConnection* const connection = group.connection();
    if (!connection)
        return 0;
    if (!connection->isConnected())
        return errors::kNetConnectionNotConnected;
    if (RTMFP::checkGroupSpecifier(group.target().c_str()) == 1) {
        if (!connection->scriptObject() ||
            queryPeerToPeerPermission(group.player(), connection->scriptObject(), 1, nullptr) != 0)
            return errors::kInvalidNetStream;
    }
    return 0;
}

std::string messageIdOf(const uint8_t* bytes, size_t length)
{
    uint8_t digest[32] = {};
    if (!RTMFPUtil::sha256(bytes, uint32_t(length), digest))
        return {};
    RTMFPUtil::Data text;
    if (!text.appendHex(digest, sizeof digest))
        return {};
    return std::string(reinterpret_cast<const char*>(text.bytes()), text.length());
}

// ---- NetGroup

NetGroup::NetGroup(vello::CorePlayer& player, vello::ScriptNetConnection& connection)
    : m_connection(&connection)
    , m_player(player)
{
}

NetGroup::~NetGroup()
{
    close();
    m_hiddenRoot.reset();
    releaseHeld(m_hidden);
}

void NetGroup::releaseHeld(vello::ScriptAtom& value)
{
    if (!m_player.gc()->isDestroying())
        value.release();
    value.setUndefined();
}

void NetGroup::attach(vello::ScriptObject* hidden)
{
    hidden->setNativeData(reinterpret_cast<uintptr_t>(this));
    hidden->setNativeKind(kNetGroupObjectKind, &NetGroup::onHiddenObjectDestroyed);
    if (hiddenObject() == hidden)
        return;
    vello::ScriptAtom value;
    value.setObject(hidden);
    m_hidden.copy(value);
    m_hiddenRoot = std::make_unique<Gelmo::GCRoot>(m_player.gc(), &m_hidden, sizeof m_hidden);
}

NetGroup* NetGroup::of(vello::ScriptObject* hidden)
{
    const vello::ScriptObjectNativeRecord* const native = hidden ? hidden->nativeRecord() : nullptr;
    if (!native || hidden->type() != kNetGroupObjectKind || native->m_nativeKind != kNetGroupObjectKind ||
        native->m_nativeDestructor != &NetGroup::onHiddenObjectDestroyed)
        return nullptr;
    return reinterpret_cast<NetGroup*>(native->m_nativeData);
}

vello::ScriptAtom NetGroup::scriptValue() const
{
    return m_hidden;
}

vello::NetConnection* NetGroup::eventConnection() const
{
    return connection();
}

vello::rtmfp::GroupRequests* NetGroup::requests() const
{
    vello::rtmfp::RTMFPConnection* const rtmfp = rtmfpConnectionOf(connection());
    return rtmfp ? &rtmfp->groupRequests() : nullptr;
}

void NetGroup::leave()
{
    vello::ScriptNetConnection* const connection = this->connection();
    if (!connection)
        return;
    const char* const names[] = {"group"};
    const vello::ScriptAtom value = scriptValue();
    // A group the collector takes down leaves without a word: no script runs inside a
    // collection.
    Gelmo::GC* const gc = m_player.gc();
    if (!m_silent && connection->scriptObject() && !gc->isCollecting() && !gc->isDestroying())
        connection->dispatchStatus("NetGroup.Connect.Closed", "status", nullptr, nullptr, false, names[0], &value);
    if (vello::rtmfp::GroupRequests* const bridge = requests())
        bridge->leaveGroup(*this);
}

void NetGroup::close()
{
    if (!connection())
        return;
    leave();
    m_connection.store(nullptr, std::memory_order_release);
    if (vello::ScriptObject* const hidden = hiddenObject())
        hidden->setNativeData(0);
}

void NetGroup::getInfo(double out[8])
{
    for (int i = 0; i < 8; ++i)
        out[i] = 0;
    vello::rtmfp::GroupRequests* const bridge = requests();
    if (!bridge)
        return;
    const vello::rtmfp::GroupInfoRates rates = bridge->info(*this);
    const double values[8] = {rates.postingSendData,    rates.postingSendControl, rates.postingReceiveData,
                              rates.postingReceiveControl, rates.routingSend,     rates.routingReceive,
                              rates.replicationSend,     rates.replicationReceive};
    for (int i = 0; i < 8; ++i)
        out[i] = values[i];
}

void NetGroup::sendStatus(const char* code, const char* level, const char* description, const char* details,
                          const char* const* names, const vello::ScriptAtom* values, int32_t count,
                          const vello::ScriptAtom* info)
{
    m_inCallback = true;
    vello::CorePlayer& player = m_player;
    vello::ScriptAtom made;
    bool isError = false;
    if (info) {
        vello::ScriptAtom levelValue;
        if (info->tag() == vello::ScriptAtom::kObject && info->object() &&
            player.scriptLookup().getPropertyByName(info->object(), "level", levelValue, 0, nullptr)) {
            const vello::OwnedCString text(player.scriptConversions().toString(levelValue));
            isError = text && strcasecmp(text.get(), "error") == 0;
        }
        levelValue.release();
    } else {
        made.setNewObject(player);
        if (vello::ScriptObject* const object = made.object()) {
            setTextMember(player, object, "code", code);
            setTextMember(player, object, "level", level);
            if (description)
                setTextMember(player, object, "description", description);
            if (details)
                setTextMember(player, object, "details", details);
            for (int32_t i = 0; i < count; ++i)
                setMemberByName(player, object, names[i], values[i]);
        }
        isError = level && strcasecmp(level, "error") == 0;
    }
    const vello::ScriptAtom& argument = info ? *info : made;
    bool handled = false;
    if (vello::ScriptObject* const hidden = hiddenObject()) {
        vello::ScriptAtom handler;
        handled = player.scriptLookup().getPropertyByName(hidden, "onStatus", handler, 0, nullptr) &&
                  handler.tag() == vello::ScriptAtom::kObject;
        handler.release();
        if (handled)
            player.callMethodByName(hidden, "onStatus", &argument, 1);
    }
    if (!handled && isError) {
        if (vello::ScriptNetConnection* const connection = this->connection())
            connection->dispatchStatus(code, level, description, &argument);
    }
    made.release();
    m_inCallback = false;
}

void NetGroup::add(vello::ScriptNetConnection& connection, NetGroup* group)
{
    Gelmo::CriticalSectionGuard guard(connection.groupLock());
    group->m_next = connection.groupList();
    connection.groupList() = group;
}

bool NetGroup::unlink(vello::GroupListEntry*& head, NetGroup* group)
{
    for (vello::GroupListEntry** link = &head; *link; link = &(*link)->m_next) {
        if (*link == static_cast<vello::GroupListEntry*>(group)) {
            *link = group->m_next;
            group->m_next = nullptr;
            return true;
        }
    }
    return false;
}

void NetGroup::deleteAll(vello::NetConnection& connection, bool silently)
{
    for (;;) {
        NetGroup* group = nullptr;
        {
            Gelmo::CriticalSectionGuard guard(connection.groupLock());
            group = static_cast<NetGroup*>(connection.groupList());
            if (group)
                unlink(connection.groupList(), group);
        }
        if (!group)
            return;
        group->m_silent = group->m_silent || silently;
        delete group;
    }
}

void NetGroup::serviceDeferredCloses(vello::ScriptNetConnection& connection)
{
    // A group's leave runs script (its Closed status); the walk restarts after each, so a
    // handler that changes the list is never stepped over.
    for (bool again = true; again;) {
        again = false;
        for (vello::GroupListEntry* entry = connection.groupList(); entry; entry = entry->m_next) {
            auto* const group = static_cast<NetGroup*>(entry);
            if (!group->m_closeRequested)
                continue;
            group->m_closeRequested = false;
            group->leave();
            again = true;
            break;
        }
    }
}

void NetGroup::onHiddenObjectDestroyed(uintptr_t data)
{
    auto* const group = reinterpret_cast<NetGroup*>(data);
    if (!group)
        return;
    vello::ScriptObject* const hidden = group->hiddenObject();
    if (vello::ScriptNetConnection* const connection = group->connection()) {
        Gelmo::CriticalSectionGuard guard(connection->groupLock());
        unlink(connection->groupList(), group);
    }
    // The object is going: the group must not let go of it a second time.
    group->m_hiddenRoot.reset();
    group->m_hidden.setUndefined();
    delete group;
    if (hidden) {
        hidden->setType(0);
        hidden->setNativeKind(0, nullptr);
        hidden->setNativeData(0);
    }
}

// ---- NetGroupPlus

NetGroupPlus::NetGroupPlus(vello::CorePlayer& player, vello::ScriptNetConnection& connection, NetGroupObject* object,
                           vello::ScriptObject* shell)
    : NetGroup(player, connection)
    , m_object(object)
{
    if (shell) {
        vello::ScriptAtom value;
        value.setObject(shell);
        m_held.shell.copy(value);
    }
    m_held.object = object;
    Gelmo::RCObject::incrementRefOf(object);
    m_root = std::make_unique<Gelmo::GCRoot>(player.gc(), &m_held, sizeof m_held);
}

NetGroupPlus* NetGroupPlus::create(vello::CorePlayer& player, vello::ScriptNetConnection& connection,
                                   NetGroupObject* object, vello::ScriptObject* shell)
{
    if (!object)
        return nullptr;
    return new NetGroupPlus(player, connection, object, shell);
}

NetGroupPlus::~NetGroupPlus()
{
    // The leave still reports to the script object.
    close();
    m_object = nullptr;
    m_root.reset();
    const bool destroying = player().gc()->isDestroying();
    if (!destroying && m_held.object)
        Gelmo::RCObject::decrementRefOf(m_held.object);
    m_held.object = nullptr;
    releaseHeld(m_held.shell);
}

void NetGroupPlus::sendStatus(const char* code, const char* level, const char* description, const char* details,
                              const char* const* names, const vello::ScriptAtom* values, int32_t count,
                              const vello::ScriptAtom* info)
{
    NetGroupObject* const object = m_object;
    if (!object)
        return;
    setInCallback(true);
    auto* const toplevel = static_cast<PlayerToplevel*>(object->vtable()->toplevel());
    std::vector<const char*> extraNames;
    std::vector<Atom> extraValues(size_t(count > 0 ? count : 0), undefinedAtom);
    {
        const Gelmo::GCRoot held(object->gc(), extraValues.data(), extraValues.size() * sizeof(Atom));
        for (int32_t i = 0; i < count; ++i) {
            extraNames.push_back(names[i]);
            extraValues[size_t(i)] = convertScriptAtomToAtom(toplevel, values[i]);
        }
        extraNames.push_back(nullptr);
        dispatchNetStatus(object, code, level, description, details, info, extraNames.data(), extraValues.data(),
                          false);
    }
    setInCallback(false);
}

bool NetGroupPlus::deliverReply(bool isResult, vello::ScriptObject* responder, const vello::ScriptAtom& value)
{
    void* const recorded = responder ? vello::as3PeerOf(responder) : nullptr;
    auto* const handler = recorded ? dynamic_cast<ResponderObject*>(static_cast<ScriptObject*>(recorded)) : nullptr;
    if (!handler || !m_object)
        return false;
    const Atom converted = convertScriptAtomToAtom(static_cast<PlayerToplevel*>(m_object->vtable()->toplevel()), value);
    return callHandler(handler, isResult ? handler->resultFunction() : handler->statusFunction(), converted);
}

void installNetGroupNatives()
{
    vello::NativeDispatchTable::install(uint32_t(kNetGroupClassNumber), &netGroupNative);
    vello::installGroupService(&g_service);
}

} // namespace ovrik
