// The seek and pause commands a stream sends its server: "seek" or "seekRaw" with the
// caller's arguments, and "pauseRaw" at the stream's whole seconds.
#include "media/stream/netstream/NetStream.h"

#include "net/amf/ScriptVariableParser.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptAtom.h"
#include "player/script2/NativeTable.h"

#include <cmath>
#include <vector>

namespace vello {

namespace {

constexpr int kCommandChannel = 2;
constexpr uint8_t kCommandType = 20;
constexpr uint8_t kAmf3CommandType = 17;
// The responder of a call sits at this argument; the command's own arguments follow it.
constexpr int32_t kResponderArgument = 2;

void writeAtom(QKScriptVariableParser& writer, const ScriptAtom& atom)
{
    ScriptVariable value(atom);
    writer.writeValue(value, false);
}

ScriptObject* responderOf(const NativeCallInfo* call)
{
    if (!call || call->m_argc <= kResponderArgument || !call->m_argv)
        return nullptr;
    const ScriptAtom plain = call->m_argv[kResponderArgument].unboxed();
    return plain.tag() == ScriptAtom::kObject ? plain.object() : nullptr;
}

// The common start of both commands: the name, the transaction id (a responder object
// gets the connection's next id and a pending reply slot) and the null command object.
void startCommand(CorePlayer& player, ScriptNetConnection* connection, QKScriptVariableParser& writer,
                         const char* name, const NativeCallInfo* call)
{
    ScriptAtom text;
    text.setCString(player, name, player.version().currentSwfVersion());
    writeAtom(writer, text);
    text.release();
    uint32_t id = 0;
    if (ScriptObject* const responder = responderOf(call); responder && connection) {
        id = connection->nextTransactionId();
        connection->advanceTransactionId();
        connection->addResponder(responder, id);
    }
    ScriptAtom number;
    number.setNumber(player, double(id));
    writeAtom(writer, number);
    number.release();
    ScriptAtom null;
    null.setNull();
    writeAtom(writer, null);
}

// A newer-engine stream whose object encoding is above 2 sends the AMF3 form: a 0 byte
// first, type 17.
void sendWritten(RtmpMessageQueue* channel, QKScriptVariableParser& writer, uint32_t time, bool amf3)
{
    std::vector<uint8_t> bytes(amf3 ? 1 : 0, 0);
    bytes.insert(bytes.end(), writer.buffer(), writer.buffer() + std::max(writer.position(), 0));
    writer.releaseReferences();
    if (channel)
        sendRtmpMessage(*channel, amf3 ? kAmf3CommandType : kCommandType, bytes.data(), uint32_t(bytes.size()), time);
}

} // namespace

void NetStream::sendSeek(NativeCallInfo* call, bool raw)
{
    if (!m_player)
        return;
    QKScriptVariableParser writer(*m_player, false);
    startCommand(*m_player, m_connection, writer, raw ? "seekRaw" : "seek", call);
    for (int32_t index = kResponderArgument + 1; call && call->m_argv && index < call->m_argc; ++index)
        writeAtom(writer, call->m_argv[index]);
    if (m_directPublisher) {
        // A direct publisher has no server stream to seek.
        writer.releaseReferences();
        return;
    }
    sendWritten(m_channels[kCommandChannel].get(), writer, netTimeMs(),
                scriptObjectOrNull() && streamObjectEncoding() > 2);
}

void NetStream::sendPauseRaw(NativeCallInfo* call, bool pause)
{
    if (!m_player)
        return;
    double seconds;
    {
        Gelmo::CriticalSectionGuard guard(m_timeLock);
        seconds = m_time;
    }
    QKScriptVariableParser writer(*m_player, false);
    startCommand(*m_player, m_connection, writer, "pauseRaw", call);
    ScriptAtom flag;
    flag.setBoolean(pause);
    writeAtom(writer, flag);
    ScriptAtom position;
    position.setNumber(*m_player, std::isfinite(seconds) ? std::trunc(seconds) * 1'000 : 0);
    writeAtom(writer, position);
    position.release();
    sendWritten(m_channels[kCommandChannel].get(), writer, netTimeMs(),
                scriptObjectOrNull() && streamObjectEncoding() > 2);
}

} // namespace vello
