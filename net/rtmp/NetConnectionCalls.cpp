// The request and reply traffic of an older-engine connection: `call` with its
// transaction ids and responders, remoting headers, and the command messages the server
// sends the connection itself (the connect reply, `_result` and `_error`, `onStatus`,
// and calls of the object's methods, which are answered).
#include "net/rtmp/NetConnectionNatives.h"

#include "memory/GC.h"

#include "net/amf/ScriptVariableBridges.h"
#include "vm/core/ScriptObject.h"
#include "net/http/ProxyDiscovery.h"
#include "net/http/security/SecurityScopes.h"
#include "net/rtmp/ConnectionStream.h"
#include "net/rtmp/FAPPacket.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionScript_p.h"
#include "net/rtmp/PeerTransport.h"

#include "player/host/CorePlayer.h"
#include "player/host/UrlRequests.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptPaths.h"

#include <cmath>

namespace vello {

using namespace netscript;

namespace {

constexpr uint8_t kCommandType = 20;
constexpr uint8_t kCommandTypeAmf3 = 17;
constexpr uint32_t kConnectReplyId = 1;
// From this encoding on, commands go as type 17 behind one zero byte.
constexpr uint32_t kAmf3Encoding = 3;

bool isObjectValue(const ScriptAtom& value)
{
    const ScriptAtom plain = value.unboxed();
    return plain.tag() == ScriptAtom::kObject && plain.object();
}

ScriptObject* objectOf(const ScriptAtom& value)
{
    return isObjectValue(value) ? value.unboxed().object() : nullptr;
}

ovrik::ScriptObject* writerTarget(const ScriptNetConnection& connection)
{
    return static_cast<ovrik::ScriptObject*>(connection.as3Object());
}

void writeAtom(QKScriptVariableParser& writer, const ScriptAtom& atom)
{
    ScriptVariable value(atom);
    writer.writeValue(value, false);
}

// A command message of the values the writer holds: type 20, or 17 behind a zero byte
// for a newer-engine object of encoding 3 or more.
void sendCommand(ScriptNetConnection& connection, QKScriptVariableParser& writer, bool amf3)
{
    const size_t prefix = amf3 ? 1 : 0;
    std::vector<uint8_t> bytes(prefix + size_t(writer.position()), 0);
    if (writer.position() > 0)
        std::memcpy(bytes.data() + prefix, writer.buffer(), size_t(writer.position()));
    writer.releaseReferences();
    sendRtmpMessage(connection.messageQueue(), amf3 ? kCommandTypeAmf3 : kCommandType, bytes.data(),
                    uint32_t(bytes.size()), netTimeMs());
}

bool writesAmf3(const ScriptNetConnection& connection)
{
    return connection.as3Object() && connection.objectEncoding() >= kAmf3Encoding;
}

// A value as a transaction id: a number's integer part, 0 for anything else (then no
// responder matches and no reply goes out).
uint32_t transactionIdOf(const ScriptAtom& value)
{
    const ScriptAtom plain = value.unboxed();
    double number = 0;
    if (plain.tag() == ScriptAtom::kInteger || plain.tag() == ScriptAtom::kNumber) {
        number = plain.tag() == ScriptAtom::kInteger ? double(plain.intValue()) : plain.numberValue();
    }
    if (!std::isfinite(number) || number < 0 || number > 4294967295.0)
        return 0;
    return uint32_t(number);
}

int32_t integerMember(CorePlayer& player, ScriptObject* object, const char* name)
{
    ScriptAtom value;
    int32_t result = 0;
    if (object && getMember(player, object, name, value)) {
        // The integer part modulo 2^32, as script integers wrap; the server's number
        // may be any double.
        const double number = player.scriptConversions().toNumber(value);
        if (std::isfinite(number)) {
            double wrapped = std::fmod(std::trunc(number), 4294967296.0);
            if (wrapped < 0)
                wrapped += 4294967296.0;
            result = int32_t(uint32_t(wrapped));
        }
    }
    value.release();
    return result;
}

void pushArguments(CorePlayer& player, const ScriptAtom* args, int32_t count)
{
    for (int32_t i = count - 1; i >= 0; --i)
        player.stack().push(args[i]);
}

} // namespace

// ---- Responders

ResponseObject::ResponseObject(ScriptObject* target, uint32_t transactionId)
    : m_target(target)
    , m_transactionId(transactionId)
{
    if (m_target)
        m_root = std::make_unique<Gelmo::GCRoot>(Gelmo::GC::getGC(m_target), &m_target, sizeof(m_target));
    Gelmo::RCObject::incrementRefOf(m_target);
}

ResponseObject::~ResponseObject()
{
    m_root.reset();
    Gelmo::RCObject::decrementRefOf(m_target);
}

void ScriptNetConnection::addResponder(ScriptObject* target, uint32_t transactionId)
{
    m_responders.insert(m_responders.begin(), std::make_unique<ResponseObject>(target, transactionId));
}

ScriptObject* ScriptNetConnection::findResponderTarget(uint32_t transactionId) const
{
    for (const std::unique_ptr<ResponseObject>& responder : m_responders) {
        if (responder->transactionId() == transactionId)
            return responder->target();
    }
    return nullptr;
}

void ScriptNetConnection::removeResponder(uint32_t transactionId)
{
    for (auto it = m_responders.begin(); it != m_responders.end(); ++it) {
        if ((*it)->transactionId() == transactionId) {
            m_responders.erase(it);
            return;
        }
    }
}

void ScriptNetConnection::deleteAllResponders()
{
    m_responders.clear();
}

// ---- Calls

void ScriptNetConnection::call(const ScriptAtom* argv, int32_t argc)
{
    if (argc < 1 || isNullConnection())
        return;
    ScriptObject* const responder = argc >= 2 ? objectOf(argv[1]) : nullptr;
    auto* const packet = static_cast<FAPPacket*>(openRemotingPacket());
    if (packet && !packet->isClosing()) {
        std::string responseUri = "/";
        if (responder) {
            const uint32_t id = nextTransactionId();
            addResponder(responder, id);
            advanceTransactionId();
            responseUri += std::to_string(id);
        }
        ScriptObject* const array = m_player.newArray(0);
        for (int32_t i = 2; i < argc; ++i)
            array->setElement(i - 2, argv[i]);
        ovrik::ScriptVariableParserPtr writer(m_player, writerTarget(*this), isRemoting());
        writeAtom(*writer, objectWord(array));
        writer->releaseReferences();
        packet->appendCall(textOf(m_player, argv[0]).c_str(), responseUri.c_str(), writer->buffer(),
                           uint32_t(writer->position()));
        return;
    }
    ovrik::ScriptVariableParserPtr writer(m_player, writerTarget(*this), isRemoting());
    writeAtom(*writer, argv[0]);
    uint32_t id = 0;
    if (responder) {
        id = nextTransactionId();
        addResponder(responder, id);
        advanceTransactionId();
    }
    ScriptAtom number;
    number.setNumber(m_player, double(id));
    writeAtom(*writer, number);
    number.release();
    ScriptAtom null;
    null.setNull();
    writeAtom(*writer, null);
    for (int32_t i = 2; i < argc; ++i)
        writeAtom(*writer, argv[i]);
    sendCommand(*this, *writer, writesAmf3(*this));
}

void ScriptNetConnection::addRemotingHeader(const ScriptAtom* argv, int32_t argc)
{
    auto* const packet = static_cast<FAPPacket*>(openRemotingPacket());
    if (!packet || packet->isClosing() || argc < 1 || !isText(argv[0]))
        return;
    const std::string name = textOf(m_player, argv[0]);
    const uint8_t mustUnderstand = argc >= 2 && m_player.scriptConversions().toBoolean(argv[1]) ? 1 : 0;
    if (argc >= 3 && argv[2].isUndefined()) {
        packet->addHeader(name.c_str(), mustUnderstand, nullptr, 0);
        return;
    }
    ScriptAtom value;
    if (argc >= 3)
        value.copy(argv[2]);
    else
        value.setNull();
    QKScriptVariableParser writer(m_player, false);
    writeAtom(writer, value);
    value.release();
    writer.releaseReferences();
    packet->addHeader(name.c_str(), mustUnderstand, writer.buffer(), uint32_t(writer.position()));
}

// ---- Into script

bool ScriptNetConnection::dispatchResult(ScriptObject* responder, bool isResult, const ScriptAtom& value)
{
    m_player.stack().push(value);
    const bool handled = callHandler(m_player, responder, isResult ? "onResult" : "onStatus", 1);
    if (handled) {
        ScriptAtom top = m_player.stack().pop();
        top.release();
    }
    return handled;
}

bool ScriptNetConnection::invokeScriptMethod(ScriptObject* object, const char* name, const ScriptAtom* args,
                                             int32_t count)
{
    pushArguments(m_player, args, count);
    const bool handled = callHandler(m_player, object, name, count);
    if (handled) {
        ScriptAtom top = m_player.stack().pop();
        top.release();
    }
    return handled;
}

bool ScriptNetConnection::invokeScriptMethodOn(ScriptObject* object, const char* name, const ScriptAtom* args,
                                               int32_t count)
{
    if (!object || !name)
        return false;
    const StrictModeManager scope(m_player, object->securityContext());
    const char* const lastSlash = std::strrchr(name, '/');
    if (!lastSlash) {
        pushArguments(m_player, args, count);
        return callHandler(m_player, object, name, count);
    }
    const std::string owner(name, size_t(lastSlash - name));
    if (owner.empty())
        return false;
    ScriptPaths& paths = m_player.scriptPaths();
    ScriptObject* const function = paths.resolveTargetPath(object, name, 0, object->securityContext());
    ScriptObject* const self = paths.resolveTargetPath(object, owner.c_str(), 0, object->securityContext());
    if (!function || !self || !function->isFunction())
        return false;
    pushArguments(m_player, args, count);
    ScriptAtom empty;
    if (m_player.scriptCalls().callMethod(self, nullptr, empty, count, false, function, 0, false))
        m_player.abortPendingActions(1);
    return true;
}

// ---- Replies and server calls

void ScriptNetConnection::serveStreamCommands()
{
    // A command's handler may close or detach any stream: each one is looked up again
    // before each message.
    for (ConnectionStream* const stream : attachedStreams()) {
        // A peer or group stream whose peer side ended is reported once, by the
        // connection.
        uintptr_t ended = 0;
        if (hasStream(stream) && stream->takePeerStreamEnd(&ended)) {
            const ScriptAtom value = ScriptAtom::fromWord(ended);
            dispatchStatus("NetStream.Connect.Closed", "status", nullptr, nullptr, false, "stream", &value);
        }
        for (int handled = 0; handled < kCommandsPerPass && hasStream(stream); ++handled) {
            RtmpMessageQueue* const queue = stream->incomingQueue(ConnectionStream::kOtherQueue);
            QKMessage* const message = queue ? queue->takeIncoming(kCommandType) : nullptr;
            if (!message)
                break;
            stream->onCommandMessage(*message);
            media::releaseQKMessage(message);
        }
    }
}

void ScriptNetConnection::processCommands()
{
    deliverEvents();
    serveStreamCommands();
    for (int handled = 0; handled < kCommandsPerPass; ++handled) {
        QKMessage* const message = messageQueue().takeIncoming(kCommandType);
        if (!message)
            return;
        ScriptObject* const object = m_scriptObject;
        if (!object) {
            media::releaseQKMessage(message);
            continue;
        }
        const StrictModeManager scope(m_player, object->securityContext());
        const uint8_t* data = message->payload();
        int32_t length = int32_t(message->dataSize());
        if (message->type() == kCommandTypeAmf3 && objectEncoding() > 2) {
            if (length < 1 || data[0] != 0) {
                media::releaseQKMessage(message);
                return;
            }
            ++data;
            --length;
        }
        std::vector<std::unique_ptr<ScriptVariable>> values;
        {
            ovrik::ScriptVariableParserPtr reader(writerTarget(*this), data, length, m_player, false);
            while (int32_t(values.size()) < kValuesPerCommand && reader->position() < length && !reader->error()) {
                auto value = std::make_unique<ScriptVariable>();
                reader->readValue(*value, false);
                if (reader->error())
                    break;
                values.push_back(std::move(value));
            }
            reader->releaseReferences();
        }
        if (values.size() < 3 || !isText(values[0]->m_value)) {
            media::releaseQKMessage(message);
            return;
        }
        const std::string name = textOf(m_player, values[0]->m_value);
        const uint32_t id = transactionIdOf(values[1]->m_value);
        ScriptAtom undefined;
        const ScriptAtom& commandObject = values[2]->m_value;
        const ScriptAtom& info = values.size() >= 4 ? values[3]->m_value : undefined;
        NetConnectionIO* const transport = this->transport();

        if (id == kConnectReplyId) {
            const bool connected = strcasecmp(name.c_str(), "_error") != 0;
            if (connected) {
                ScriptAtom value;
                value.setBoolean(true);
                setMember(m_player, object, "isConnected", value, ScriptObject::kSetForce | 7);
                if (const ProxyInfo* proxy = transport ? transport->vpadProxy() : nullptr) {
                    ScriptObject* const vpadInfo = m_player.newScriptObject();
                    setTextMember(m_player, vpadInfo, "ip", proxy->m_host.c_str());
                    ScriptAtom port;
                    port.setNumber(m_player, double(proxy->m_port));
                    setMember(m_player, vpadInfo, "port", port);
                    port.release();
                    for (const ProxyUserData& pair : proxy->m_userData)
                        setTextMember(m_player, vpadInfo, pair.m_name.c_str(), pair.m_value.c_str());
                    setMember(m_player, object, "vpadInfo", objectWord(vpadInfo));
                }
                setPendingConnect(nullptr);
                if (PeerTransport* peer = transport ? transport->peerTransport() : nullptr) {
                    if (peer->state() == 1 && peer->isConnected())
                        peer->onConnectAccepted();
                }
            }
            if (!isDispatching()) {
                bool mismatch = false;
                if (isObjectValue(info) && isConnected()) {
                    const uint32_t expected = as3Object() ? objectEncoding() : 0;
                    mismatch = uint32_t(integerMember(m_player, objectOf(info), "objectEncoding")) != expected;
                }
                if (mismatch) {
                    m_dispatching = true;
                    resetUri();
                    dispatchStatus("NetConnection.Connect.Failed", "error", "objectEncoding error");
                    onClosed();
                    if (NetConnectionIO* open = this->transport())
                        open->close(true);
                    m_dispatching = false;
                } else {
                    if (ScriptObject* const command = objectOf(commandObject)) {
                        ScriptAtom capabilities;
                        if (getMember(m_player, command, "capabilities", capabilities))
                            setServerCapabilities(integerMember(m_player, command, "capabilities"));
                        capabilities.release();
                    }
                    m_dispatching = true;
                    dispatchStatus(nullptr, nullptr, nullptr, &info);
                    m_dispatching = false;
                }
            }
        } else if (strcasecmp(name.c_str(), "_result") == 0 || strcasecmp(name.c_str(), "_error") == 0) {
            const bool isResult = strcasecmp(name.c_str(), "_result") == 0;
            if (ScriptObject* const responder = findResponderTarget(id)) {
                // The responder stays held while its handler runs.
                Gelmo::RCObject::incrementRefOf(responder);
                const bool answered = dispatchResult(responder, isResult, info);
                if (!answered && !isResult)
                    dispatchStatus(nullptr, nullptr, nullptr, &info);
                removeResponder(id);
                Gelmo::RCObject::decrementRefOf(responder);
            }
        } else if (strcasecmp(name.c_str(), "onStatus") == 0) {
            if (ScriptObject* const infoObject = objectOf(info)) {
                ScriptAtom code;
                if (getMember(m_player, infoObject, "code", code)
                    && strcasecmp(textOf(m_player, code).c_str(), "NetConnection.AddressChange.Notify") == 0) {
                    if (PeerTransport* peer = transport ? transport->peerTransport() : nullptr)
                        peer->onAddressChange();
                }
                code.release();
            }
            dispatchStatus(nullptr, nullptr, nullptr, &info);
        } else {
            std::vector<ScriptAtom> args;
            for (size_t i = 3; i < values.size(); ++i)
                args.push_back(values[i]->m_value);
            const bool found = invokeScriptMethodOn(object, name.c_str(), args.data(), int32_t(args.size()));
            ScriptAtom returned;
            if (found)
                returned = m_player.stack().pop();
            if (id != 0) {
                ovrik::ScriptVariableParserPtr writer(m_player, writerTarget(*this), isRemoting());
                ScriptAtom text;
                text.setCString(m_player, found ? "_result" : "_error", textVersion(m_player));
                writeAtom(*writer, text);
                text.release();
                ScriptAtom number;
                number.setNumber(m_player, double(id));
                writeAtom(*writer, number);
                number.release();
                ScriptAtom null;
                null.setNull();
                writeAtom(*writer, null);
                if (found) {
                    writeAtom(*writer, returned);
                } else {
                    ScriptObject* const failure = m_player.newScriptObject();
                    setTextMember(m_player, failure, "code", "NetConnection.Call.Failed");
                    setTextMember(m_player, failure, "level", "error");
                    writeAtom(*writer, objectWord(failure));
                }
                sendCommand(*this, *writer, objectEncoding() > 2);
            }
            returned.release();
        }
        media::releaseQKMessage(message);
    }
}


// ---- Answers of remoting packets

namespace {

uint16_t read16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

// The decimal value of leading '-' and digits, up to the first other character.
int64_t leadingNumber(const std::string& text)
{
    size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative)
        ++at;
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t(UINT32_MAX) + 1);
    return negative ? -value : value;
}

} // namespace

bool ScriptNetConnection::processRemotingAnswer(FAPPacket& packet)
{
    const std::vector<uint8_t> answer = packet.answer();
    packet.clearAnswer();
    return parseRemotingAnswer(packet, answer.data(), int32_t(answer.size()));
}

bool ScriptNetConnection::parseRemotingAnswer(FAPPacket& packet, const uint8_t* data, int32_t length)
{
    if (!data || length < 7)
        return false;
    packet.dropOutstanding();
    // No answer is routed once the older engine's execution has been aborted.
    if (m_player.life().m_playbackAborted)
        return false;
    if (!routeRemotingAnswer(packet, data, length))
        return false;
    if (packet.isClosing() && packet.outstanding() == 0) {
        removeRemotingPacket(&packet);
        delete &packet;
        return true;
    }
    return false;
}

bool ScriptNetConnection::routeRemotingAnswer(FAPPacket& packet, const uint8_t* data, int32_t length)
{
    ScriptObject* const object = m_scriptObject;
    // A connection whose object has gone routes nothing, and its packet can still go.
    if (!object)
        return true;
    const uint16_t maxVersion = objectEncoding() > 2 ? 3 : 0;
    // The packet's own status: all four texts, the empty ones included.
    if (read16(data) > maxVersion) {
        reportPacketStatus(packet, "error", "NetConnection.Call.BadVersion", "", "");
        return false;
    }
    const StrictModeManager scope(m_player, object->securityContext());
    // Reads one record's value at `at`: the bytes it took, or -1 when the data ran out.
    const auto readValue = [&](int32_t at, ScriptVariable& value) -> int32_t {
        ovrik::ScriptVariableParserPtr reader(writerTarget(*this), data + at, length - at, m_player, false);
        reader->readValue(value, false);
        const bool failed = reader->error();
        const int32_t taken = int32_t(reader->position());
        reader->releaseReferences();
        return failed ? -1 : taken;
    };
    int32_t at = 4;
    for (uint16_t headers = read16(data + 2); headers > 0 && at < length; --headers) {
        std::string name;
        int32_t taken = remoting::readShortString(data + at, length - at, name);
        if (taken < 0 || at + taken + 5 > length)
            return false;
        const bool mustUnderstand = data[at + taken] != 0;
        taken += 5;
        ScriptVariable value;
        const int32_t valueBytes = readValue(at + taken, value);
        if (valueBytes < 0)
            return false;
        at += taken + valueBytes;
        if (!dispatchRemotingResponse(packet, name, value.m_value, false, mustUnderstand) && mustUnderstand) {
            reportPacketStatus(packet, "error", "Client.Header.MustUnderstand", name.c_str(), "");
            return false;
        }
    }
    if (length - at < 2)
        return false;
    uint16_t messages = read16(data + at);
    at += 2;
    packet.m_answeredResponders.clear();
    packet.m_answeredResponders.reserve(messages);
    for (; messages > 0 && at < length; --messages) {
        std::string target;
        std::string response;
        int32_t taken = remoting::readShortString(data + at, length - at, target);
        const int32_t second = taken < 0 ? -1 : remoting::readShortString(data + at + taken, length - at - taken, response);
        ScriptVariable value;
        int32_t valueBytes = -1;
        if (second >= 0 && at + taken + second + 4 <= length) {
            taken += second + 4;
            valueBytes = readValue(at + taken, value);
        }
        if (valueBytes < 0) {
            reportPacketStatus(packet, "error", "Client.Data.UnderFlow", "", "");
            break;
        }
        at += taken + valueBytes;
        dispatchRemotingResponse(packet, target, value.m_value, true);
    }
    for (const uint32_t number : packet.m_answeredResponders)
        removeResponder(number);
    packet.m_answeredResponders.clear();
    return true;
}

bool ScriptNetConnection::dispatchRemotingResponse(FAPPacket& packet, const std::string& target,
                                                   const ScriptAtom& value, bool isMessage, bool)
{
    ScriptObject* const object = packet.peer() ? packet.peer() : m_scriptObject;
    if (target.empty() || !object)
        return false;
    const size_t slash = target.rfind('/');
    const bool hasPrefix = slash != std::string::npos;
    const std::string prefix = !hasPrefix ? std::string() : slash == 0 ? std::string("/") : target.substr(0, slash);
    const std::string method = hasPrefix ? target.substr(slash + 1) : target;
    enum class Kind { Result, Status, Error, Call } kind = Kind::Call;
    if (method == "onResult") {
        kind = Kind::Result;
    } else if (method == "onStatus") {
        kind = Kind::Status;
        if (ScriptObject* const info = objectOf(value)) {
            ScriptAtom level;
            if (getMember(m_player, info, "level", level) && isText(level) && textOf(m_player, level) == "error")
                kind = Kind::Error;
            level.release();
        }
    } else if (method == "onError") {
        kind = Kind::Error;
    }
    ScriptObject* receiver = object;
    bool responder = false;
    if (hasPrefix) {
        receiver = m_player.scriptPaths().resolveTargetPath(object, prefix.c_str(), 0, object->securityContext());
        if (!receiver) {
            const size_t last = prefix.rfind('/');
            if (last == std::string::npos)
                return false;
            const int64_t number = leadingNumber(prefix.substr(last + 1));
            if (number <= 0 || number > int64_t(UINT32_MAX))
                return false;
            if (packet.m_answeredResponders.capacity() != 0)
                packet.m_answeredResponders.push_back(uint32_t(number));
            receiver = findResponderTarget(uint32_t(number));
            if (!receiver)
                return false;
            responder = true;
        }
    }
    std::vector<ScriptAtom> args;
    ScriptObject* const array = objectOf(value);
    if (kind == Kind::Call && isMessage) {
        if (array) {
            const uint32_t count = std::min<uint32_t>(array->getLength(), 0xFFFF);
            for (uint32_t i = 0; i < count; ++i) {
                ScriptAtom element;
                array->getElementAt(int32_t(i), element);
                args.push_back(element);
            }
        }
    } else {
        args.push_back(value);
    }
    Gelmo::RCObject::incrementRefOf(receiver);
    bool handled = false;
    if (responder && (kind == Kind::Result || (kind != Kind::Call && method == "onStatus")))
        handled = dispatchResult(receiver, kind == Kind::Result, value);
    else
        handled = invokeScriptMethod(receiver, method.c_str(), args.data(), int32_t(args.size()));
    Gelmo::RCObject::decrementRefOf(receiver);
    if (kind == Kind::Call && isMessage && array)
        array->setLength(0, false);
    for (ScriptAtom& arg : args) {
        if (kind == Kind::Call && isMessage)
            arg.release();
    }
    if (!handled && kind == Kind::Error) {
        // "onStatus" of the connection's object, then of "System" for an error level:
        // the status road the connection's own events take; it counts as handled.
        dispatchStatus(nullptr, nullptr, nullptr, &value);
        handled = true;
    }
    return handled;
}

// ---- The remoting road

namespace {

// Kind flags of a remoting request: bit 0x200 has the HTTP layer send the body as AMF.
constexpr uint32_t kRemotingRequestFlags = 0x282;
constexpr uint8_t kRemotingHolderType = 24;

} // namespace

void ScriptNetConnection::flushRemotingPacket(FAPPacket& packet)
{
    if (packet.callCount() == 0)
        return;
    ScriptObject* const object = m_scriptObject;
    auto request = std::make_unique<URLRequest>(m_player);
    request->url = packet.url();
    request->flags = kRemotingRequestFlags;
    {
        const StrictModeManager scope(m_player, object ? object->securityContext() : nullptr);
        ScriptObject* const holder = m_player.newScriptObject();
        if (holder) {
            holder->setType(kRemotingHolderType);
            holder->setNativeData(uintptr_t(&packet));
            holder->setNativeDestructor(&FAPPacket::holderCleanup);
            if (ScriptObject* const previous = packet.holder())
                previous->setNativeData(0);
            packet.setHolder(holder);
            request->setTargetObject(holder);
        }
    }
    const std::vector<uint8_t> body = packet.takeRequest();
    request->postData.assign(reinterpret_cast<const char*>(body.data()), body.size());
    request->hasPostData = true;
    if (object)
        request->setSecurityContext(object->securityContext());
    packet.addOutstanding();
    // The holder is pinned through the post: a refused request is destroyed at once, and
    // its holder, let go of, must not take the packet being flushed with it.
    ScriptObject* const holder = packet.holder();
    if (holder)
        Gelmo::RCObject::incrementRefOf(holder);
    const bool accepted = m_player.urlRequests().postUrlRequest(std::move(request));
    if (!accepted && holder && packet.holder() == holder) {
        holder->setNativeData(0);
        packet.setHolder(nullptr);
    }
    if (holder)
        Gelmo::RCObject::decrementRefOf(holder);
    if (!accepted)
        return;
    auto* const next = static_cast<FAPPacket*>(createRemotingPacket(packet.url(), object));
    packet.copyHeadersTo(*next);
    pushRemotingPacket(next);
}

void ScriptNetConnection::reportRemotingFailure(FAPPacket& packet, int32_t httpStatus)
{
    const std::string description =
        httpStatus == 0 ? std::string("HTTP: Failed") : "HTTP: Status " + std::to_string(httpStatus);
    std::string uri;
    if (ScriptObject* const object = packet.peer() ? packet.peer() : m_scriptObject) {
        ScriptAtom value;
        if (getMember(m_player, object, "uri", value) && isText(value))
            uri = textOf(m_player, value);
        value.release();
    }
    reportPacketStatus(packet, "error", "NetConnection.Call.Failed", description.c_str(), uri.c_str());
}

void ScriptNetConnection::reportPacketStatus(FAPPacket& packet, const char* level, const char* code,
                                             const char* description, const char* details)
{
    ScriptObject* const object = packet.peer() ? packet.peer() : m_scriptObject;
    if (!object)
        return;
    const StrictModeManager scope(m_player, object->securityContext());
    ScriptObject* const info = m_player.newScriptObject();
    if (!info)
        return;
    Gelmo::RCObject::incrementRefOf(info);
    const std::pair<const char*, const char*> members[] = {
        {"level", level}, {"code", code}, {"description", description}, {"details", details}};
    for (const auto& [name, text] : members) {
        ScriptAtom value;
        value.setCString(m_player, text ? text : "", textVersion(m_player));
        setMember(m_player, info, name, value, 0);
        value.release();
    }
    const ScriptAtom value = ScriptAtom::fromWord(uintptr_t(info) | ScriptAtom::kObject);
    dispatchRemotingResponse(packet, "onStatus", value, true);
    Gelmo::RCObject::decrementRefOf(info);
}

FAPPacket* PlayerNetConnections::listedPacket(ScriptObject* holder, ScriptNetConnection** owner) const
{
    if (!holder || holder->type() != kRemotingHolderType || !holder->nativeRecord())
        return nullptr;
    auto* const packet = reinterpret_cast<FAPPacket*>(holder->nativeRecord()->m_nativeData);
    if (!packet)
        return nullptr;
    for (ScriptNetConnection* connection : m_connections) {
        if (connection->hasRemotingPacket(packet)) {
            if (owner)
                *owner = connection;
            return packet;
        }
    }
    return nullptr;
}

void PlayerNetConnections::remotingData(ScriptObject* holder, const uint8_t* bytes, int32_t count)
{
    if (FAPPacket* const packet = listedPacket(holder))
        packet->appendAnswer(bytes, count);
}

void PlayerNetConnections::remotingFinished(ScriptObject* holder)
{
    ScriptNetConnection* connection = nullptr;
    if (FAPPacket* const packet = listedPacket(holder, &connection))
        connection->processRemotingAnswer(*packet);
}

void PlayerNetConnections::remotingFailed(ScriptObject* holder, int32_t httpStatus)
{
    ScriptNetConnection* connection = nullptr;
    if (FAPPacket* const packet = listedPacket(holder, &connection))
        connection->reportRemotingFailure(*packet, httpStatus);
}

void PlayerNetConnections::remotingRefused(ScriptObject* holder, const char* requesterUrl, const char* targetUrl)
{
    ScriptNetConnection* connection = nullptr;
    if (!listedPacket(holder, &connection))
        return;
    // A connection with a newer-engine instance hears a refusal that names its two URLs
    // as that instance's security error; any other hears it as its status.
    const NewerEngineConnections* const hooks = newerEngineConnections();
    if (connection->as3Object() && hooks && hooks->dispatchSecurityError && requesterUrl && targetUrl)
        hooks->dispatchSecurityError(m_player, connection->as3Object(), requesterUrl, targetUrl);
    else
        connection->dispatchStatus("NetConnection.Call.Prohibited", "error");
}

bool PlayerNetConnections::remotingIdleTimeout(ScriptObject* holder, double& seconds)
{
    ScriptNetConnection* connection = nullptr;
    if (!listedPacket(holder, &connection) || !connection->as3Object())
        return false;
    const NewerEngineConnections* const hooks = newerEngineConnections();
    if (!hooks || !hooks->httpIdleTimeout)
        return false;
    seconds = hooks->httpIdleTimeout(connection->as3Object());
    return true;
}

void PlayerNetConnections::flushRemotingPackets()
{
    const std::vector<ScriptNetConnection*> connections = m_connections;
    for (ScriptNetConnection* connection : connections) {
        if (!contains(connection) || !connection->isRemoting())
            continue;
        if (auto* const packet = static_cast<FAPPacket*>(connection->openRemotingPacket()))
            connection->flushRemotingPacket(*packet);
    }
}

} // namespace vello
