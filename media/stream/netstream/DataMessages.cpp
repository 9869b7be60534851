// The data messages of a played stream: the handler name and arguments read from AMF0,
// the metadata test, the server's sample-access grant, and the call on the client.
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/PlaybackBuffer.h"

#include "net/amf/ScriptVariableBridges.h"
#include "net/amf/ScriptVariableParser.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/script2/ScriptConversions.h"
#include "player/sound/CoreSpeaker.h"
#include "vm/core/ScriptObject.h"

#include <memory>
#include <strings.h>
#include <vector>

namespace vello {

using media::QKMessage;

namespace {

constexpr int32_t kMaxDataValues = 64;

bool isText(const ScriptAtom& value)
{
    const ScriptAtom plain = value.unboxed();
    return (plain.tag() == ScriptAtom::kString || plain.tag() == ScriptAtom::kName) && plain.pointer();
}

bool isTrue(const ScriptAtom& value)
{
    return value.unboxed().word() == ScriptAtom::kTrue;
}

// The values of one data message, at most 64; the first is the handler name when it is
// a string.
struct DataValues {
    std::vector<std::unique_ptr<ScriptVariable>> values;
    std::string name;
    bool named = false;
};

void readDataValues(CorePlayer& player, void* scriptObject, const uint8_t* data, int32_t length, DataValues& out)
{
    if (!data || length <= 0)
        return;
    {
        ovrik::ScriptVariableParserPtr reader(static_cast<ovrik::ScriptObject*>(scriptObject), data, length, player,
                                              false);
        while (int32_t(out.values.size()) < kMaxDataValues && reader->position() < length && !reader->error()) {
            auto value = std::make_unique<ScriptVariable>();
            reader->readValue(*value, false);
            // A malformed value ends the reading; the values before it are used.
            if (reader->error())
                break;
            out.values.push_back(std::move(value));
        }
        reader->releaseReferences();
    }
    if (out.values.empty() || !isText(out.values[0]->m_value))
        return;
    const OwnedCString text(player.scriptConversions().toString(out.values[0]->m_value));
    out.name = text ? text.get() : "";
    out.named = true;
}

SecurityContext* contextOf(ScriptObject* object)
{
    return object ? object->securityContext() : nullptr;
}

} // namespace

bool PlaybackBuffer::isOnMetaData(const QKMessage& message)
{
    if (!m_player || message.dataBytes() == 0)
        return false;
    NetStream* const stream = m_owner;
    const StrictModeManager scope(*m_player, contextOf(stream ? stream->m_clientObject : nullptr));
    DataValues read;
    readDataValues(*m_player, stream ? stream->getScriptObject() : nullptr, message.payload(),
                   int32_t(message.dataBytes()), read);
    return read.named && strcasecmp(read.name.c_str(), "onMetaData") == 0;
}

void NetStream::dispatchDataMessage(const uint8_t* data, int32_t length, const char* const* filter)
{
    if (!m_player)
        return;
    CorePlayer& player = *m_player;
    const StrictModeManager scope(player, contextOf(m_clientObject));
    DataValues read;
    readDataValues(player, scriptObjectOrNull(), data, length, read);
    if (!read.named)
        return;
    const auto value = [&](size_t index) {
        return index < read.values.size() ? read.values[index]->m_value : ScriptAtom();
    };
    if (strcasecmp(read.name.c_str(), "|RtmpSampleAccess") == 0) {
        m_audioSampleAccessGranted = isTrue(value(1)) ? 1 : 0;
        m_videoSampleAccessGranted = isTrue(value(2)) ? 1 : 0;
        if (m_playback.m_bufferTime != 0 && m_playback.m_soundChannel && m_playback.m_channelContext)
            m_playback.m_channelContext->setSampleAccessState(m_audioSampleAccessGranted ? 1 : 4);
        return;
    }
    for (const char* const* listed = filter; listed && *listed; ++listed) {
        if (strcasecmp(*listed, read.name.c_str()) == 0)
            return;
    }
    if (!m_connection || !m_clientObject)
        return;
    std::vector<ScriptAtom> arguments;
    for (size_t i = 1; i < read.values.size(); ++i)
        arguments.push_back(read.values[i]->m_value);
    m_connection->invokeScriptMethod(m_clientObject, read.name.c_str(), arguments.data(), int32_t(arguments.size()));
}

uint32_t NetStream::soundPlayerTime()
{
    CoreSpeaker* const speaker = currentSoundPlayer();
    return speaker && speaker->isPlaying() ? speaker->playbackTime() : UnbufferedQueue::kUnknownTime;
}

bool NetStream::deliverDataMessage()
{
    QKMessage* message = nullptr;
    bool unbuffered;
    {
        Gelmo::CriticalSectionGuard queue(m_unbufferedQueue.lock());
        unbuffered = m_unbufferedQueue.active();
    }
    if (!unbuffered) {
        if (m_playback.m_bufferTime != 0 && (!isPaused() || m_playback.m_freshStart)) {
            message = m_playback.takeDue(2);
            if (message)
                keepAudioHistory(message, false);
        }
    } else {
        message = m_unbufferedQueue.take(2, soundPlayerTime());
    }
    if (!message)
        return false;
    const std::unique_ptr<QKMessage> owned(message);
    if (m_playback.m_bufferTime != 0) {
        Gelmo::CriticalSectionGuard guard(m_playback.lock());
        const QKMessage* const last = m_playback.tail(2);
        if (last && messageTime(*last) != messageTime(*message))
            m_playback.m_freshStart = 0;
    }
    updateTimeFromMessage(*message);
    const uint8_t* body = message->payload();
    int32_t length = int32_t(message->dataBytes());
    if (message->type() == 15 && length > 0) {
        if (body[0] != 0)
            return false;
        ++body;
        --length;
    }
    runInClientCodeContext([&] { dispatchDataMessage(body, length, nullptr); });
    return true;
}

} // namespace vello
