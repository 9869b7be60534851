// The command call's "publish": a server stream sends the command and leaves the rest
// to the server's replies; a group stream publishes its name to the group; a direct
// publisher serves the subscribers of its own connection, taking a name over from
// another publisher, moving its subscribers and connecting those that wait for it.
#include "media/stream/netstream/NetStream.h"

#include "net/amf/ScriptVariableBridges.h"
#include "net/amf/ScriptVariableParser.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"

#include <string>
#include <vector>
#include "vm/core/ScriptObject.h"

namespace vello {

namespace {

constexpr int kCommandChannel = 2;

// A name as the texts print it: without its leading "/", "NULL" for none.
std::string printedName(const std::string& name)
{
    return name.empty() ? std::string("NULL") : name.substr(1);
}

std::string publishedText(const std::string& name)
{
    return printedName(name) + " is now published.";
}

std::string unpublishedText(const std::string& name)
{
    return printedName(name) + " is now unpublished.";
}

bool isFalse(const ScriptAtom* value)
{
    return value && value->unboxed().word() == ScriptAtom::kFalse;
}

// A non-empty string value as UTF-8; false for anything else.
bool nameText(const ScriptAtom* value, std::string& out)
{
    if (!value)
        return false;
    const ScriptAtom plain = value->unboxed();
    if ((plain.tag() != ScriptAtom::kString && plain.tag() != ScriptAtom::kName) || !plain.pointer())
        return false;
    const OwnedCString text(plain.toUTF8CString());
    out = text ? std::string(text.get()) : std::string();
    return !out.empty();
}

ScriptObject* objectOf(const ScriptAtom& value)
{
    const ScriptAtom plain = value.unboxed();
    return plain.tag() == ScriptAtom::kObject ? plain.object() : nullptr;
}

void writeAtom(QKScriptVariableParser& writer, const ScriptAtom& atom)
{
    ScriptVariable variable;
    variable.m_value = atom;
    writer.writeValue(variable, false);
}

} // namespace

void NetStream::publishCommand(NativeCallInfo* call)
{
    ScriptNetConnection* const connection = m_connection;
    if (!call || !m_player || !connection || connection->isNullConnection())
        return;
    CorePlayer& player = *m_player;
    const int32_t argc = call->m_argc;
    const ScriptAtom* const argv = call->m_argv;
    const ScriptAtom* const name = argc > 3 ? &argv[3] : nullptr;
    // A stream that subscribes to a peer cannot publish.
    if (m_peerIdIsPeer) {
        dispatchStatus("NetStream.Publish.Failed", "error");
        return;
    }
    if (m_mode == kPlaying)
        closeStream();
    m_mode = isFalse(name) ? kIdle : kPublishing;
    applyBufferTime(m_bufferTime, true);
    {
        const double origin = double(m_publishClock.timeAt(netTimeMs())) / 1'000.0;
        Gelmo::CriticalSectionGuard guard(m_timeLock);
        m_timeOrigin = origin;
        m_time = 0;
    }
    m_paused = 0;

    if (playsGroupStream()) {
        publishToGroup(m_mode == kPublishing ? name : nullptr);
        return;
    }
    if (m_directPublisher) {
        if (m_mode == kPublishing)
            publishDirect(name);
        else
            unpublishDirect();
        return;
    }
    // A server stream: the command with every value of the call; the server's replies
    // do the rest.
    ovrik::ScriptVariableParserPtr writer(player, nullptr, false);
    ScriptAtom command;
    if (argc > 1)
        command = argv[1];
    else
        command.setCString(player, "publish", player.version().currentSwfVersion());
    writeAtom(*writer, command);
    command.release();
    uint32_t id = 0;
    if (ScriptObject* const responder = argc > 2 ? objectOf(argv[2]) : nullptr) {
        id = connection->nextTransactionId();
        connection->addResponder(responder, id);
        connection->advanceTransactionId();
    }
    ScriptAtom number;
    number.setNumber(player, double(id));
    writeAtom(*writer, number);
    number.release();
    ScriptAtom null;
    null.setNull();
    writeAtom(*writer, null);
    for (int32_t index = 3; index < argc; ++index)
        writeAtom(*writer, argv[index]);
    const bool amf3 = scriptObjectOrNull() && streamObjectEncoding() >= 3;
    std::vector<uint8_t> bytes(amf3 ? 1 : 0, 0);
    if (writer->position() > 0)
        bytes.insert(bytes.end(), writer->buffer(), writer->buffer() + writer->position());
    writer->releaseReferences();
    sendMessage(makeRtmpMessage(*m_channels[kCommandChannel], amf3 ? 17 : 20, bytes.data(), uint32_t(bytes.size()),
                                netTimeMs()),
                kCommandChannel, false);
}

void NetStream::publishToGroup(const ScriptAtom* name)
{
    PeerTransport* const side = peerSide();
    if (m_mode == kIdle) {
        const std::string text = unpublishedText(m_publishName);
        if (side)
            side->unpublishGroupStream(*this);
        m_publishName.clear();
        dispatchStatus("NetStream.Unpublish.Success", "status", text.c_str());
        return;
    }
    std::string text;
    if (!nameText(name, text) || !side || side->publishGroupStream(*this, text.c_str()) != 0) {
        dispatchStatus("NetStream.Publish.BadName", "error");
        return;
    }
    m_publishName = "/" + text;
    dispatchStatus("NetStream.Publish.Start", "status", publishedText(m_publishName).c_str());
}

void NetStream::publishDirect(const ScriptAtom* nameValue)
{
    std::string name;
    if (!nameText(nameValue, name)) {
        dispatchStatus("NetStream.Publish.BadName", "error");
        return;
    }
    if (name[0] != '/')
        name.insert(name.begin(), '/');
    ScriptNetConnection* const connection = m_connection;
    // Take-over: another publisher of the name gives it up and closes.
    for (ConnectionStream* const entry : connection->attachedStreams()) {
        auto* const other = dynamic_cast<NetStream*>(entry);
        if (!other || other == this || !other->m_directPublisher || other->m_mode == kIdle
            || other->m_publishName != name)
            continue;
        other->dispatchStatus("NetStream.Unpublish.Success", "status", unpublishedText(other->m_publishName).c_str());
        other->closeStream();
        // A closed publisher no longer answers for the name it lost.
        other->m_publishName.clear();
    }
    const std::string oldText = unpublishedText(m_publishName);
    if (!m_publishName.empty())
        dispatchStatus("NetStream.Unpublish.Success", "status", oldText.c_str());
    m_publishName = name;
    const std::string newText = publishedText(m_publishName);
    void* const object = scriptObjectOrNull();
    if (object) {
        // The subscribers of the old name wait again, unconnected.
        Gelmo::CriticalSectionGuard guard(m_peerLock);
        PeerStreamArray* const subscribers = peerStreams();
        PeerStreamArray* const unconnected = unconnectedPeerStreams();
        for (uint32_t index = 0; subscribers && index < subscribers->length(); ++index) {
            void* const entry = subscribers->objectAt(index);
            if (!entry)
                continue;
            if (NetStream* const subscriber = peerStreamOf(entry))
                subscriber->sendStatus("status", "NetStream.Play.UnpublishNotify", oldText.c_str());
            subscribers->deleteAt(index);
            if (unconnected)
                unconnected->push(entry);
        }
    }
    int32_t accepted = 0;
    for (ConnectionStream* const entry : connection->attachedStreams()) {
        auto* const subscriber = dynamic_cast<NetStream*>(entry);
        if (!subscriber || subscriber == this || subscriber->m_peerPlayName != name)
            continue;
        if (!onPeerConnect(subscriber)) {
            subscriber->sendStatus("error", "NetStream.Play.Failed", nullptr);
            continue;
        }
        if (object) {
            Gelmo::CriticalSectionGuard guard(m_peerLock);
            void* const subscriberObject = subscriber->scriptObjectOrNull();
            PeerStreamArray* const unconnected = unconnectedPeerStreams();
            for (uint32_t index = 0; subscriberObject && unconnected && index < unconnected->length(); ++index) {
                if (unconnected->objectAt(index) != subscriberObject)
                    continue;
                const double moved =
                    double(m_publishClock.timeAt(netTimeMs())) / 1'000.0 - subscriber->m_peerSwitchTime;
                {
                    Gelmo::CriticalSectionGuard time(subscriber->m_timeLock);
                    subscriber->m_timeOrigin += moved;
                }
                if (PeerStreamArray* const subscribers = peerStreams())
                    subscribers->push(subscriberObject);
                unconnected->deleteAt(index);
                break;
            }
        }
        subscriber->sendPlayBegin();
        subscriber->sendStatus("status", "NetStream.Play.PublishNotify", newText.c_str());
        ++accepted;
    }
    // The publisher's own notice reaches its subscribers through the fan-out.
    if (accepted > 0)
        sendStatus("status", "NetStream.Play.PublishNotify", newText.c_str());
    dispatchStatus("NetStream.Publish.Start", "status", newText.c_str());
}

void NetStream::unpublishDirect()
{
    const std::string text = unpublishedText(m_publishName);
    ScriptNetConnection* const connection = m_connection;
    void* const object = scriptObjectOrNull();
    int32_t found = 0;
    for (ConnectionStream* const entry : connection->attachedStreams()) {
        auto* const subscriber = dynamic_cast<NetStream*>(entry);
        if (!subscriber || subscriber == this || m_publishName.empty() || subscriber->m_peerPlayName != m_publishName)
            continue;
        if (object) {
            Gelmo::CriticalSectionGuard guard(m_peerLock);
            void* const subscriberObject = subscriber->scriptObjectOrNull();
            PeerStreamArray* const subscribers = peerStreams();
            for (uint32_t index = 0; subscriberObject && subscribers && index < subscribers->length(); ++index) {
                if (subscribers->objectAt(index) != subscriberObject)
                    continue;
                if (PeerStreamArray* const unconnected = unconnectedPeerStreams())
                    unconnected->push(subscriberObject);
                subscribers->deleteAt(index);
                break;
            }
        }
        subscriber->sendStatus("status", "NetStream.Play.UnpublishNotify", text.c_str());
        ++found;
    }
    if (found > 0)
        sendStatus("status", "NetStream.Play.UnpublishNotify", text.c_str());
    m_publishName.clear();
    dispatchStatus("NetStream.Unpublish.Success", "status", text.c_str());
}

} // namespace vello
