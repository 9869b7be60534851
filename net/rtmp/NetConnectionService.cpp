// The per-frame service pass over the player's connections: the records other threads
// queued, the command messages, the posted status codes, and the transports that have
// ended, reported once and their connections deleted when they are finished. While it
// runs, the objects a handler could let go of are pinned.
#include "net/rtmp/NetConnectionNatives.h"

#include "net/amf/ScriptVariableBridges.h"
#include "net/http/security/SecurityScopes.h"
#include "net/rtmp/ConnectionStream.h"
#include "net/rtmp/GroupService.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionScript_p.h"
#include "vm/core/ScriptObject.h"

#include "memory/GCRoot.h"

#include <algorithm>
#include <memory>

namespace vello {

using namespace netscript;

namespace {

constexpr int32_t kStreamResetRecord = 3;
constexpr int32_t kStatusRecord = 10;
constexpr int32_t kPeerInfoRecord = 11;
constexpr int32_t kStreamStatusRecord = 12;
constexpr int32_t kSharedObjectMessage = 19;
const SharedObjectTraffic* g_sharedObjects = nullptr;
constexpr size_t kInitialPins = 128;

// The records of a NetGroup's events: replication, postings, routed messages, stream
// notices, coverage and neighbours.
bool isGroupRecord(int32_t kind)
{
    return (kind >= 0 && kind <= 2) || kind == 4 || kind == 5 || (kind >= 7 && kind <= 9);
}

// The one key a kind-10 record carries, with its value word.
ScriptAtom recordValue(const ConnectionEvent& event)
{
    return ScriptAtom::fromWord(event.m_value);
}

} // namespace

void ScriptNetConnection::deliverEvents()
{
    while (std::unique_ptr<ConnectionEvent> event = takeEvent()) {
        if (event->m_kind == kStreamStatusRecord) {
            // A stream that left the connection took its records with it; the check
            // keeps one that is being detached right now from being reached.
            if (event->m_stream && hasStream(event->m_stream))
                event->m_stream->deliverStatusRecord(event->m_code, event->m_level, event->m_key, event->m_value);
            continue;
        }
        if (event->m_kind == kPeerInfoRecord) {
            // The peer transport reads the connection's object encoding for it.
            if (NetConnectionIO* const io = transport()) {
                Gelmo::CriticalSectionGuard delivery(io->deliveryLock());
                if (PeerTransport* const peer = io->peerTransport())
                    peer->onPeerInfoRecord();
            }
            continue;
        }
        if (event->m_kind == kStreamResetRecord) {
            if (event->m_stream && hasStream(event->m_stream))
                event->m_stream->onMulticastReset();
            continue;
        }
        if (isGroupRecord(event->m_kind)) {
            // A record whose NetGroup was closed meanwhile names none and goes unseen.
            if (event->m_group)
                if (GroupService* const groups = groupService())
                    groups->deliverGroupEvent(*this, *event);
            continue;
        }
        if (event->m_kind != kStatusRecord) {
            // Kind 6, a stream's error status, has no producer in this system: nothing
            // queues it, and a record of a kind not served here goes unseen.
            continue;
        }
        if (!event->m_connection || !m_scriptObject)
            continue;
        if (event->m_code == "NetConnection.Connect.Success") {
            ScriptAtom value;
            value.setBoolean(true);
            setMember(m_player, m_scriptObject, "isConnected", value, ScriptObject::kSetForce | 7);
        }
        const ScriptAtom value = recordValue(*event);
        dispatchStatus(event->m_code.c_str(), event->m_level.c_str(), nullptr, nullptr, false, event->m_key,
                       event->m_key ? &value : nullptr);
    }
    servePendingPeers();
}

// The objects of a pass, in storage the collector scans as a root (so a collection a
// handler forces keeps them) and each counted (so no reference count reaching zero
// frees one). The root follows the storage when it grows.
struct PlayerNetConnections::PinList {
    explicit PinList(Gelmo::GC* gc)
        : m_gc(gc)
    {
        grow(kInitialPins);
    }
    ~PinList()
    {
        m_root.reset();
        for (ScriptObject* object : m_objects)
            Gelmo::RCObject::decrementRefOf(object);
    }
    void add(ScriptObject* object)
    {
        if (m_objects.size() == m_objects.capacity())
            grow(m_objects.capacity() < 16 ? m_objects.capacity() * 2 : m_objects.capacity() + m_objects.capacity() / 2);
        Gelmo::RCObject::incrementRefOf(object);
        m_objects.push_back(object);
    }

private:
    void grow(size_t capacity)
    {
        m_root.reset();
        m_objects.reserve(capacity);
        if (m_gc)
            m_root = std::make_unique<Gelmo::GCRoot>(m_gc, m_objects.data(), m_objects.capacity() * sizeof(ScriptObject*));
    }

    Gelmo::GC* m_gc;
    std::vector<ScriptObject*> m_objects;
    std::unique_ptr<Gelmo::GCRoot> m_root;
};

void installSharedObjectTraffic(const SharedObjectTraffic* traffic)
{
    g_sharedObjects = traffic;
}

void ScriptNetConnection::drainSharedObjectMessages()
{
    for (int i = 0; i < kSharedObjectMessagesPerPass; ++i) {
        QKMessage* const message = messageQueue().takeIncoming(kSharedObjectMessage);
        if (!message)
            return;
        if (message->dataSize() > 0 && g_sharedObjects && g_sharedObjects->onMessage)
            g_sharedObjects->onMessage(m_player, *this, *message);
        media::releaseQKMessage(message);
    }
}

std::vector<ConnectionStream*> ScriptNetConnection::attachedStreams()
{
    Gelmo::CriticalSectionGuard guard(streamLock());
    return streams();
}

bool ScriptNetConnection::hasStream(const ConnectionStream* stream)
{
    Gelmo::CriticalSectionGuard guard(streamLock());
    return std::find(streams().begin(), streams().end(), stream) != streams().end();
}

bool ScriptNetConnection::serviceStreams()
{
    bool showed = false;
    // A handler a data message calls may close or detach any stream: each one is looked
    // up again before its turn.
    for (ConnectionStream* const stream : attachedStreams()) {
        if (!hasStream(stream))
            continue;
        showed = stream->serviceVideo() || showed;
        for (int turn = 0; turn < kDataMessagesPerPass && hasStream(stream); ++turn) {
            if (!stream->serviceDataMessage())
                break;
        }
        if (hasStream(stream))
            stream->serviceDeferredClose();
    }
    return showed;
}

void ScriptNetConnection::serviceLocalFiles()
{
    for (ConnectionStream* const stream : attachedStreams()) {
        if (hasStream(stream))
            stream->serviceLocalFile();
    }
}

void ScriptNetConnection::tellSharedObjectsGone()
{
    if (g_sharedObjects && g_sharedObjects->onConnectionGone)
        g_sharedObjects->onConnectionGone(m_player, *this);
}

void PlayerNetConnections::pin(ScriptObject* object)
{
    if (!m_pins || !object)
        return;
    m_pins->add(object);
}

void PlayerNetConnections::serviceAll()
{
    if (m_connections.empty() || m_pins)
        return;
    PinList pins(m_player.gc());
    m_pins = &pins;
    const std::vector<ScriptNetConnection*> connections = m_connections;
    for (ScriptNetConnection* connection : connections) {
        pin(connection->scriptObject());
        // A handler's close lets a connected shared object go; the pass still holds it.
        for (ScriptObject* const kept : connection->keptSharedObjects())
            pin(kept);
    }

    for (ScriptNetConnection* connection : connections) {
        if (!contains(connection) || connection->isRemoting())
            continue;
        {
            ScriptObject* const object = connection->scriptObject();
            const StrictModeManager scope(m_player, object ? object->securityContext() : nullptr);
            // The closes a group's handler asked in an earlier pass run first, so that a
            // close from inside a handler never reports before the next pass.
            if (GroupService* const groups = groupService()) {
                groups->frameService(*connection);
                if (!contains(connection))
                    continue;
            }
            connection->processCommands();
            if (!contains(connection))
                continue;
            connection->serviceStreams();
            if (!contains(connection))
                continue;
            connection->drainSharedObjectMessages();
            connection->flushStatusCodes();
            if (!contains(connection))
                continue;
        }
        NetConnectionIO* const transport = connection->transport();
        const bool ended = !transport || !transport->isOpen();
        const auto reportEnd = [&] {
            if (!connection->scriptObject())
                return;
            if (connection->isConnected())
                connection->onClosed();
            else
                connection->onConnectResult(false);
        };
        if (connection->isNullConnection()) {
            // stand-in: the preload of embedded data comes with the newer engine's stream
            // class; every stream over a local file takes its play step.
            connection->serviceLocalFiles();
            if (!contains(connection))
                continue;
            if (!connection->scriptObject())
                delete connection;
            continue;
        }
        if (!connection->hasServerCapability()) {
            if (ended) {
                remove(connection);
                reportEnd();
                delete connection;
            }
            continue;
        }
        if (ended) {
            if (!connection->closedNoted()) {
                connection->setClosedNoted();
                reportEnd();
                if (NetConnectionIO* open = connection->transport())
                    open->writer().clearQueues();
            }
            bool noStreams = false;
            {
                Gelmo::CriticalSectionGuard guard(connection->streamLock());
                noStreams = connection->streams().empty();
            }
            if (noStreams || connection->isReleased()) {
                remove(connection);
                delete connection;
            }
        }
    }

    m_pins = nullptr;
}

double PlayerNetConnections::earliestStreamDeadline()
{
    double earliest = 4294967295.0;
    for (ScriptNetConnection* connection : m_connections) {
        if (connection->isRemoting())
            continue;
        Gelmo::CriticalSectionGuard guard(connection->streamLock());
        for (const ConnectionStream* stream : connection->streams()) {
            if (stream->isDecodingVideo() && (!stream->isPaused() || stream->hasPendingVideo()))
                earliest = std::min(earliest, stream->nextDeadline());
        }
    }
    return earliest;
}

int32_t PlayerNetConnections::countActiveStreams()
{
    int32_t count = 0;
    for (ScriptNetConnection* connection : m_connections) {
        if (connection->isRemoting())
            continue;
        Gelmo::CriticalSectionGuard guard(connection->streamLock());
        for (const ConnectionStream* stream : connection->streams()) {
            if (stream->isDecodingVideo() && !stream->isPaused() && stream->hasPendingVideo())
                ++count;
        }
    }
    return count;
}

bool ScriptNetConnection::invokeUnlessListed(ScriptObject* object, const char* name, const ScriptAtom* args,
                                             int32_t count, const std::vector<std::string>& names)
{
    for (const std::string& listed : names) {
        if (strcasecmp(listed.c_str(), name) == 0)
            return true;
    }
    return invokeScriptMethod(object, name, args, count);
}

void ScriptNetConnection::invokeMessage(ScriptObject* target, const uint8_t* data, int32_t length,
                                        const std::vector<std::string>& names)
{
    if (!target || !data || length <= 0)
        return;
    const StrictModeManager scope(m_player, target->securityContext());
    std::vector<std::unique_ptr<ScriptVariable>> values;
    {
        ovrik::ScriptVariableParserPtr reader(static_cast<ovrik::ScriptObject*>(as3Object()), data, length, m_player,
                                              false);
        while (int32_t(values.size()) < kValuesPerCommand && reader->position() < length && !reader->error()) {
            auto value = std::make_unique<ScriptVariable>();
            reader->readValue(*value, false);
            values.push_back(std::move(value));
        }
        reader->releaseReferences();
    }
    if (values.empty() || !isText(values[0]->m_value))
        return;
    const std::string name = textOf(m_player, values[0]->m_value);
    std::vector<ScriptAtom> args;
    for (size_t i = 1; i < values.size(); ++i)
        args.push_back(values[i]->m_value);
    invokeUnlessListed(target, name.c_str(), args.data(), int32_t(args.size()), names);
}

} // namespace vello
