// The command messages a stream receives: replies to its calls, the server's statuses
// with the bookkeeping of pause-paced buffering, a subscribing peer's commands (play,
// pause, what it wants to receive, close), and calls of the client's methods, answered
// when the caller asked for a reply.
#include "media/stream/netstream/NetStream.h"

#include "net/amf/ScriptVariableBridges.h"
#include "net/amf/ScriptVariableParser.h"
#include "net/http/security/SecurityScopes.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>
#include "vm/core/ScriptObject.h"

namespace vello {

using media::QKMessage;

namespace {

constexpr int32_t kMaxCommandValues = 64;
constexpr int kCommandChannel = 2;

bool isText(const ScriptAtom& value)
{
    const ScriptAtom plain = value.unboxed();
    return (plain.tag() == ScriptAtom::kString || plain.tag() == ScriptAtom::kName) && plain.pointer();
}

bool isBoolean(const ScriptAtom& value)
{
    const uintptr_t word = value.unboxed().word();
    return word == ScriptAtom::kTrue || word == ScriptAtom::kFalse;
}

bool isNumeric(const ScriptAtom& value, double& number)
{
    const ScriptAtom plain = value.unboxed();
    if (plain.tag() == ScriptAtom::kInteger) {
        number = plain.intValue();
        return true;
    }
    if (plain.tag() == ScriptAtom::kNumber && plain.pointer()) {
        number = plain.numberValue();
        return true;
    }
    return false;
}

// A transaction id: a number taken modulo 2^32; anything else is 0.
uint32_t transactionIdOf(const ScriptAtom& value)
{
    double number = 0;
    if (!isNumeric(value, number) || !std::isfinite(number))
        return 0;
    double wrapped = std::fmod(std::trunc(number), 4294967296.0);
    if (wrapped < 0)
        wrapped += 4294967296.0;
    return uint32_t(wrapped);
}

std::string textOf(CorePlayer& player, const ScriptAtom& value)
{
    const OwnedCString text(player.scriptConversions().toString(value));
    return text ? std::string(text.get()) : std::string();
}

// A stored name ("/live") as the texts print it: without its first character, "NULL"
// for none.
std::string printedName(const std::string& name)
{
    return name.empty() ? std::string("NULL") : name.substr(1);
}

// The "code" member of an info object, when it has one.
bool statusCodeOf(CorePlayer& player, const ScriptAtom& info, std::string& code)
{
    const ScriptAtom plain = info.unboxed();
    if (plain.tag() != ScriptAtom::kObject || !plain.object())
        return false;
    ScriptAtom value;
    const bool found = player.scriptLookup().getPropertyByName(plain.object(), "code", value, 0, nullptr);
    if (found)
        code = textOf(player, value);
    value.release();
    return found;
}

void writeAtom(QKScriptVariableParser& writer, const ScriptAtom& atom)
{
    ScriptVariable variable;
    variable.m_value = atom;
    writer.writeValue(variable, false);
}

void setTextMember(CorePlayer& player, ScriptObject* object, const char* name, const char* text)
{
    ScriptAtom key;
    player.scriptNames().makeName(key, name);
    ScriptAtom value;
    value.setCString(player, text, player.version().currentSwfVersion());
    object->setMember(key, value, 0);
    value.release();
    key.release();
}

} // namespace

void NetStream::onCommandMessage(const QKMessage& message)
{
    if (!m_player)
        return;
    CorePlayer& player = *m_player;
    const uint8_t type = message.type();
    if (type != 20 && type != 17)
        return;
    const StrictModeManager scope(player, m_clientObject ? m_clientObject->securityContext() : nullptr);
    runInClientCodeContext([&] { handleCommandMessage(message); });
}

void NetStream::handleCommandMessage(const QKMessage& message)
{
    CorePlayer& player = *m_player;
    const uint8_t type = message.type();
    const uint8_t* data = message.payload();
    int32_t length = int32_t(message.dataBytes());
    if (type == 17) {
        if (!scriptObjectOrNull() || streamObjectEncoding() < 3 || length < 1 || data[0] != 0)
            return;
        ++data;
        --length;
    }
    std::vector<std::unique_ptr<ScriptVariable>> read;
    if (length > 0) {
        ovrik::ScriptVariableParserPtr reader(nullptr, data, length, player, false);
        while (int32_t(read.size()) < kMaxCommandValues && reader->position() < length && !reader->error()) {
            auto value = std::make_unique<ScriptVariable>();
            reader->readValue(*value, false);
            if (reader->error())
                break;
            read.push_back(std::move(value));
        }
        reader->releaseReferences();
    }
    const int32_t count = int32_t(read.size());
    if (count < 3 || !isText(read[0]->m_value))
        return;
    std::array<ScriptAtom, kMaxCommandValues> values{};
    for (int32_t i = 0; i < count; ++i)
        values[size_t(i)] = read[size_t(i)]->m_value;
    const std::string name = textOf(player, values[0]);
    const uint32_t id = transactionIdOf(values[1]);
    const ScriptAtom& info = values[3];
    const auto release = [&values] {
        for (ScriptAtom& value : values)
            value.release();
    };

    const bool isResult = strcasecmp(name.c_str(), "_result") == 0;
    if (isResult || strcasecmp(name.c_str(), "_error") == 0) {
        ScriptNetConnection* const connection = m_connection;
        ScriptObject* const responder = connection ? connection->findResponderTarget(id) : nullptr;
        if (responder) {
            // The responder stays held while its handler runs.
            Gelmo::RCObject::incrementRefOf(responder);
            ScriptAtom argument;
            argument = info;
            if (!dispatchResult(isResult, responder, &argument) && !isResult)
                dispatchStatus(nullptr, nullptr, nullptr, nullptr, &argument);
            argument.release();
            if (m_connection == connection)
                connection->removeResponder(id);
            Gelmo::RCObject::decrementRefOf(responder);
        }
    } else if (strcasecmp(name.c_str(), "onStatus") == 0) {
        std::string code;
        bool dispatch = true;
        if (statusCodeOf(player, info, code) && m_playback.m_bufferTime != 0 && m_playback.m_bufferManaged
            && !m_fileStream) {
            // The pauses this client's buffer pacing sent come back as notifications the
            // script never asked for.
            if (code == "NetStream.Pause.Notify") {
                if (m_playback.m_pendingPauseNotifies > 0) {
                    --m_playback.m_pendingPauseNotifies;
                    dispatch = false;
                }
            } else if (code == "NetStream.Unpause.Notify") {
                dispatch = false;
            } else if (code == "NetStream.Play.Start") {
                m_playback.m_serverStopped = 0;
            } else if (code == "NetStream.Play.Stop") {
                m_playback.m_serverStopped = 1;
            } else if (code == "NetStream.Play.Transition") {
                m_playback.m_transitionPending = 0;
            }
        }
        if (dispatch)
            dispatchStatus(nullptr, nullptr, nullptr, nullptr, &info);
        std::string after;
        if (statusCodeOf(player, info, after) && after == "NetStream.Publish.BadName")
            closeStream();
    } else if (strcasecmp(name.c_str(), "receiveAudio") == 0) {
        if (isBoolean(info)) {
            const uint8_t wanted = info.unboxed().word() == ScriptAtom::kTrue ? 1 : 0;
            const bool turnedOff = m_receiveAudio && !wanted;
            m_receiveAudio = wanted;
            // An empty audio message tells the peer's player that the sound stopped.
            if (turnedOff && (!m_connection || !m_connection->isNullConnection())) {
                QKMessage* const empty = makeRtmpMessage(*m_channels[0], 8, nullptr, 0, netTimeMs());
                if (empty)
                    empty->setStreamId(uint32_t(m_streamId));
                sendMessage(empty, 0, true);
            }
        }
    } else if (strcasecmp(name.c_str(), "receiveVideo") == 0) {
        if (isBoolean(info))
            m_receiveVideo = info.unboxed().word() == ScriptAtom::kTrue ? 1 : 0;
    } else if (strcasecmp(name.c_str(), "closeStream") == 0) {
        leavePeerStreams();
    } else if (strcasecmp(name.c_str(), "pause") == 0 || strcasecmp(name.c_str(), "pauseRaw") == 0) {
        if (isBoolean(info))
            m_peerPaused = info.unboxed().word() == ScriptAtom::kTrue ? 1 : 0;
        else if (info.isUndefined())
            m_peerPaused = m_peerPaused ? 0 : 1;
        const std::string printed = printedName(m_peerPlayName);
        if (m_peerPaused) {
            sendStatus("status", "NetStream.Pause.Notify", ("Pausing " + printed).c_str());
        } else {
            sendStatus("status", "NetStream.Unpause.Notify", ("Unpausing " + printed).c_str());
            sendStatus("status", "NetStream.Play.Start", ("Started playing " + printed).c_str());
        }
    } else if (strcasecmp(name.c_str(), "play") == 0) {
        onPeerPlay(values.data(), count);
    } else {
        ScriptNetConnection* const connection = m_connection;
        const bool found = connection && m_clientObject
                           && connection->invokeScriptMethodOn(m_clientObject, name.c_str(), values.data() + 3,
                                                               count - 3);
        // The method's value stays on the stack for the reply, and goes after it.
        ScriptAtom returned;
        if (found)
            returned = player.stack().pop();
        if (id != 0) {
            ovrik::ScriptVariableParserPtr writer(player, nullptr, false);
            ScriptAtom text;
            text.setCString(player, found ? "_result" : "_error", player.version().currentSwfVersion());
            writeAtom(*writer, text);
            text.release();
            ScriptAtom number;
            number.setNumber(player, double(id));
            writeAtom(*writer, number);
            number.release();
            ScriptAtom null;
            null.setNull();
            writeAtom(*writer, null);
            if (found) {
                writeAtom(*writer, returned);
            } else {
                ScriptObject* const failure = player.newScriptObject();
                setTextMember(player, failure, "code", "NetConnection.Call.Failed");
                setTextMember(player, failure, "level", "error");
                writeAtom(*writer, ScriptAtom::fromWord(uintptr_t(failure) | ScriptAtom::kObject));
            }
            const bool amf3 = scriptObjectOrNull() && streamObjectEncoding() >= 3;
            std::vector<uint8_t> bytes(amf3 ? 1 : 0, 0);
            if (writer->position() > 0)
                bytes.insert(bytes.end(), writer->buffer(), writer->buffer() + writer->position());
            writer->releaseReferences();
            sendMessage(makeRtmpMessage(*m_channels[kCommandChannel], amf3 ? 17 : 20, bytes.data(),
                                        uint32_t(bytes.size()), netTimeMs()),
                        kCommandChannel, false);
        }
        returned.release();
    }
    release();
}

void NetStream::onPeerPlay(const ScriptAtom* values, int32_t count)
{
    if (!values)
        return;
    bool valid = count >= 4 && count <= 7;
    double number = 0;
    if (valid && count > 4)
        valid = isNumeric(values[4], number) && (number == -2 || number == -1);
    if (valid && count > 5)
        valid = isNumeric(values[5], number) && number == -1;
    if (!valid) {
        sendStatus("error", "NetConnection.Call.BadValue", nullptr);
        return;
    }
    const ScriptAtom& nameValue = values[3];
    ScriptNetConnection* const connection = m_connection;
    if (!connection)
        return;
    void* const object = scriptObjectOrNull();
    if (nameValue.unboxed().word() == ScriptAtom::kFalse) {
        // Stop: the first publisher that lists this subscriber lets it go.
        for (ConnectionStream* const entry : connection->attachedStreams()) {
            auto* const publisher = dynamic_cast<NetStream*>(entry);
            if (!object || !publisher || !publisher->scriptObjectOrNull())
                continue;
            std::string text;
            {
                Gelmo::CriticalSectionGuard guard(publisher->m_peerLock);
                PeerStreamArray* const subscribers = publisher->peerStreams();
                if (!subscribers)
                    continue;
                uint32_t index = 0;
                while (index < subscribers->length() && subscribers->objectAt(index) != object)
                    ++index;
                if (index == subscribers->length())
                    continue;
                text = "Stopped playing " + printedName(publisher->m_publishName);
                m_peerPlayName.clear();
                if (PeerStreamArray* const unconnected = unconnectedPeerStreams())
                    unconnected->push(object);
                subscribers->deleteAt(index);
            }
            // The handlers run outside the lock the capture path's fan-out takes.
            dispatchStatus("NetStream.Play.Stop", "status", text.c_str());
            publisher->dispatchStatus("NetStream.Play.Stop", "status", text.c_str());
            return;
        }
        return;
    }
    if (!isText(nameValue))
        return;
    std::string name;
    {
        const ScriptAtom plain = nameValue.unboxed();
        const OwnedCString text(plain.toUTF8CString());
        name = text ? std::string(text.get()) : std::string();
    }
    if (!name.empty() && name[0] != '/')
        name.insert(name.begin(), '/');
    m_peerPlayName = name;
    NetStream* accepted = nullptr;
    for (ConnectionStream* const entry : connection->attachedStreams()) {
        auto* const publisher = dynamic_cast<NetStream*>(entry);
        if (!publisher || publisher == this || !publisher->m_directPublisher)
            continue;
        const double seconds = double(publisher->m_publishClock.timeAt(netTimeMs())) / 1'000.0;
        {
            // The peer-to-peer side reads the origin from its own thread.
            Gelmo::CriticalSectionGuard time(m_timeLock);
            m_timeOrigin = seconds;
        }
        m_peerSwitchTime = seconds;
        if (publisher->m_publishName != name)
            continue;
        if (publisher->onPeerConnect(this)) {
            accepted = publisher;
            break;
        }
        sendStatus("error", "NetStream.Play.Failed", nullptr);
    }
    if (!accepted)
        return;
    if (accepted->scriptObjectOrNull() && object) {
        // Any earlier publisher first, under its own lock: one publisher's lock is held
        // at a time. Leaving clears the name this play has just stored.
        leavePeerStreams();
        m_peerPlayName = name;
        Gelmo::CriticalSectionGuard guard(accepted->m_peerLock);
        if (PeerStreamArray* const subscribers = accepted->peerStreams())
            subscribers->push(object);
        if (PeerStreamArray* const unconnected = unconnectedPeerStreams()) {
            for (uint32_t index = 0; index < unconnected->length(); ++index) {
                if (unconnected->objectAt(index) == object) {
                    unconnected->deleteAt(index);
                    break;
                }
            }
        }
    }
    sendPlayBegin();
    const std::string printed = printedName(name);
    const std::string reset = "Playing and resetting " + printed;
    sendStatus("status", "NetStream.Play.Reset", reset.c_str());
    accepted->dispatchStatus("NetStream.Play.Reset", "status", reset.c_str());
    const std::string start = "Started playing " + printed;
    sendStatus("status", "NetStream.Play.Start", start.c_str());
    accepted->dispatchStatus("NetStream.Play.Start", "status", start.c_str());
}

} // namespace vello
