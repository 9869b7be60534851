// The stream's command call: play, play2, pause and seek carried out locally on a
// connection made to null, and on a server connection the client's share of each
// command before the command message goes out ("publish" is the publish command's).
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/StreamCommandValues.h"
#include "media/stream/netstream/StreamFileSource.h"

#include "net/amf/ScriptVariableParser.h"
#include "net/http/UrlResolution.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/SecurityScopes.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "net/rtmp/PeerTransport.h"
#include "player/host/CorePlayer.h"
#include "player/host/UrlRequests.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptLookup.h"
#include "player/sound/SoundMix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <strings.h>
#include <vector>

namespace vello {

using namespace streamcommands;

namespace {

constexpr int32_t kAppendedBytesFromVersion = 10;
constexpr uint32_t kStartingLoad = 0x4000;
constexpr uint32_t kDeferredLoad = 0xC000;
constexpr uint32_t kPauseAtOnceFloor = 600'000;
constexpr int32_t kStreamStatusRecord = 12;
constexpr uint8_t kCommandType = 20;
constexpr uint8_t kCommandTypeAmf3 = 17;

bool isName(CorePlayer& player, const ScriptAtom& value, const char* name)
{
    return isText(value) && strcasecmp(textOf(player, value).c_str(), name) == 0;
}

bool beginsWithNoCase(const std::string& text, const char* prefix)
{
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// A member of an options object: absent gives nothing.
std::optional<ScriptAtom> memberOf(CorePlayer& player, ScriptObject* object, const char* name)
{
    ScriptAtom value;
    if (!player.scriptLookup().getPropertyByName(object, name, value, 0, nullptr))
        return std::nullopt;
    return value;
}

bool isUsableName(const std::optional<ScriptAtom>& value)
{
    return value && !value->isUndefined() && !value->isNull() && isText(*value);
}

bool isNumberMember(const std::optional<ScriptAtom>& value)
{
    return value && isNumberAtom(*value);
}

// The values of a rewritten call: the receiver, the command name, undefined, and the
// arguments; the atoms made here are released with it.
class RewrittenCall {
public:
    RewrittenCall(CorePlayer& player, const ScriptAtom& receiver, const char* name)
        : m_player(player)
    {
        m_values.push_back(receiver);
        ScriptAtom text;
        text.setCString(player, name, player.version().currentSwfVersion());
        m_values.push_back(text);
        m_owned.push_back(m_values.size() - 1);
        m_values.emplace_back();
    }
    ~RewrittenCall()
    {
        for (size_t index : m_owned)
            m_values[index].release();
    }
    RewrittenCall(const RewrittenCall&) = delete;
    RewrittenCall& operator=(const RewrittenCall&) = delete;

    void add(const ScriptAtom& value) { m_values.push_back(value); }
    void addNumber(double value)
    {
        ScriptAtom number;
        number.setNumber(m_player, value);
        m_values.push_back(number);
        m_owned.push_back(m_values.size() - 1);
    }
    void addBoolean(bool value)
    {
        ScriptAtom flag;
        flag.setBoolean(value);
        m_values.push_back(flag);
    }
    // The stream's command call entered again with these values; the outcome is the
    // original call's.
    void run(NetStream& stream, NativeCallInfo& call)
    {
        NativeCallInfo again;
        again.m_player = call.m_player;
        again.m_thread = call.m_thread;
        again.m_this = call.m_this;
        again.m_index = call.m_index;
        again.m_argv = m_values.data();
        again.m_argc = int32_t(m_values.size());
        stream.callCommand(&again, again.m_argv, again.m_argc);
        call.m_result = again.m_result;
    }

private:
    CorePlayer& m_player;
    std::vector<ScriptAtom> m_values;
    std::vector<size_t> m_owned;
};

// ---- Local mode.

void pauseSoundChannel(NetStream& stream, bool pause)
{
    CSoundChannel* const channel = stream.m_playback.m_soundChannel;
    CoreSoundMix* const mix = channel ? stream.m_playback.soundMix(false) : nullptr;
    if (!mix)
        return;
    if (pause)
        mix->pauseChannel(channel);
    else
        mix->resumeChannel(channel);
}

void resetForLocalPlay(NetStream& stream)
{
    stream.m_bufferTime = std::max(stream.m_bufferTime, stream.m_underrunBufferTime);
    stream.m_mode = NetStream::kPlaying;
    stream.applyBufferTime(stream.m_bufferTime, true);
    stream.m_publishQueue.reset();
    stream.m_playback.reset(false, false);
    {
        Gelmo::CriticalSectionGuard guard(stream.m_playback.lock());
        stream.m_playback.m_bufferManaged = 1;
    }
    stream.setClientSeekState(0);
    stream.m_unbufferedQueue.clear();
}

void replaceFileStream(NetStream& stream, StreamFileSource* source)
{
    StreamFileSource* old = nullptr;
    {
        Gelmo::CriticalSectionGuard guard(stream.m_audioConsumerLock);
        old = std::exchange(stream.m_fileStream, source);
    }
    delete old;
}

// The local file's request: a local kind plays in the context of its URL; a network URL
// is fetched for the stream object, after the policy file when the stream asks for it.
void requestLocalFile(NetStream& stream, CorePlayer& player, const std::string& url, bool start,
                      SecurityContext* context)
{
    UrlResolution resolution;
    resolution.setUrl(url.c_str(), UrlResolution::kUtf8Mode, false);
    switch (resolution.m_protocol) {
    case UrlResolution::kProtocolFile:
    case UrlResolution::kProtocolNetworkPath:
    case UrlResolution::kProtocolApp:
    case UrlResolution::kProtocolAppStorage:
        stream.m_fileStream->setSecurityContext(player.securityContexts().getContextForUrl(
            resolution, player.version().currentSwfVersion(),
            context ? context->getSandboxType() : kSandboxLocalWithFile));
        return;
    default: break;
    }
    auto request = std::make_unique<URLRequest>(player);
    request->url = url;
    request->setTargetObject(stream.m_clientObject);
    request->flags = start ? kStartingLoad : kDeferredLoad;
    request->setSecurityContext(context);
    if (!stream.m_checkPolicyFile || !context) {
        player.urlRequests().postUrlRequest(std::move(request));
        return;
    }
    auto* const decision = new SecurityCallbackData(player, context, &NetStream::postRequestCallback,
                                                    context->getUrl().m_url.c_str(), url.c_str(), url.c_str(), "",
                                                    1, true, false);
    decision->holdRelated(std::move(request));
    player.checkSecureLoad(*decision);
}

void localPlay(NetStream& stream, CorePlayer& player, NativeCallInfo& call, const ScriptAtom* v, int32_t n)
{
    const bool withUrl = n >= 4 && isText(v[3]);
    if (!withUrl && !(n >= 4 && v[3].isNull() && player.version().currentSwfVersion() >= kAppendedBytesFromVersion))
        return;
    const bool start = !(n >= 5 && isNumberAtom(v[4]) && numberOf(player, v[4]) == 0);
    stream.releaseDisplays();
    SecurityContext* const context = player.security().currentContext();
    std::string resolved;
    if (withUrl) {
        resolved = player.resolveRequestUrl(textOf(player, v[3]).c_str(), context);
        const StreamFileSourceFactory factory = streamFileSourceFactory();
        CoreSoundMix* const mix = stream.m_playback.soundMix(false);
        std::optional<Gelmo::CriticalSectionGuard> soundGuard;
        if (mix)
            soundGuard.emplace(mix->soundLock());
        replaceFileStream(stream, factory ? factory(stream, resolved.c_str()) : nullptr);
    } else if (stream.getScriptObject()) {
        replaceFileStream(stream, nullptr);
        stream.m_byteStream.restartTimeline();
        stream.m_appendMode = 1;
        stream.m_byteStream.resetSeek();
    }
    resetForLocalPlay(stream);
    if (stream.m_fileStream) {
        stream.m_fileStream->clear();
        if (stream.hasVideoDisplayConsumer())
            stream.m_fileStream->setFirstFrameFlags();
    }
    stream.m_timeReset = 1;
    if (!withUrl)
        return;
    if (beginsWithNoCase(resolved, "asfunction:")) {
        call.m_result.setBoolean(false);
    } else if (!player.filterUrlScheme(resolved.c_str(), context)) {
        call.m_result.setBoolean(false);
        stream.m_playRequested = 1;
    } else {
        const bool played = stream.m_fileStream && stream.m_fileStream->play();
        call.m_result.setBoolean(played);
        if (played) {
            requestLocalFile(stream, player, resolved, start, context);
            stream.m_paused = 0;
        }
    }
    stream.setDecoderVisible(true);
}

void localSeek(NetStream& stream, CorePlayer& player, const ScriptAtom* v, int32_t n)
{
    if (n < 4 || !isNumberAtom(v[3]))
        return;
    const double offset = numberOf(player, v[3]);
    const bool fromStart = std::nearbyint(offset) >= 0;
    stream.setDecoderVisible(true);
    const auto resetPlayback = [&stream] {
        stream.m_publishQueue.reset();
        stream.m_playback.reset(false, false);
        stream.m_unbufferedQueue.clear();
    };
    if (!stream.m_fileStream) {
        if (!stream.m_appendMode)
            return;
        if (fromStart) {
            resetPlayback();
            stream.m_timeReset = 1;
            stream.m_byteStream.restartTimeline();
        }
        // The bytes the movie appends next belong to the new position: they wait for its
        // reset action.
        stream.m_byteStream.holdAfterSeek();
        if (stream.m_connection) {
            auto event = std::make_unique<ConnectionEvent>();
            event->m_kind = kStreamStatusRecord;
            event->m_stream = &stream;
            event->m_connection = stream.m_connection;
            event->m_code = "NetStream.Seek.Notify";
            event->m_level = "status";
            event->m_key = "seekPoint";
            ScriptAtom seconds;
            seconds.setNumber(player, offset / 1000);
            event->m_value = seconds.word();
            stream.m_connection->queueEvent(std::move(event));
        }
        return;
    }
    CoreSoundMix* const mix = stream.m_playback.soundMix(false);
    std::optional<Gelmo::CriticalSectionGuard> soundGuard;
    if (mix)
        soundGuard.emplace(mix->soundLock());
    if (!fromStart)
        return;
    resetPlayback();
    stream.m_fileStream->clear();
    stream.m_fileStream->requestSeek(offset);
    stream.m_timeReset = 1;
}

void localPause(NetStream& stream, CorePlayer& player, const ScriptAtom* v, int32_t n)
{
    const bool leave = n >= 4 && isBooleanAtom(v[3]) && player.scriptConversions().toBoolean(v[3]) == (stream.m_paused != 0);
    if (!leave) {
        stream.m_paused = stream.m_paused ? 0 : 1;
        if (stream.m_paused) {
            stream.m_pauseStartTime = stream.netTimeMs();
            pauseSoundChannel(stream, true);
        } else {
            if (!stream.m_playback.m_buffering && !stream.m_playback.m_wallStopped)
                stream.m_playback.m_wallStart += stream.netTimeMs() - stream.m_pauseStartTime;
            pauseSoundChannel(stream, false);
        }
        stream.setDecoderVisible(!stream.m_paused);
    }
    stream.m_timeReset = 1;
    if (stream.m_appendMode) {
        if (stream.m_paused)
            stream.dispatchStatus("NetStream.Pause.Notify", "status", "Pausing");
        else
            stream.dispatchStatus("NetStream.Unpause.Notify", "status", "Unpausing");
    }
}

void localCommand(NetStream& stream, CorePlayer& player, NativeCallInfo& call, const ScriptAtom* v, int32_t n)
{
    if (!isText(v[1]))
        return;
    if (isName(player, v[1], "play2") || isName(player, v[1], "loadMetadata")) {
        ScriptObject* const options = n >= 4 ? objectOf(v[3]) : nullptr;
        if (!options)
            return;
        std::optional<ScriptAtom> name = memberOf(player, options, "streamName");
        std::optional<ScriptAtom> start = memberOf(player, options, "start");
        if (isUsableName(name)) {
            RewrittenCall play(player, v[0], "play");
            play.add(*name);
            if (isNumberMember(start))
                play.addNumber(numberOf(player, *start) * 1000);
            play.run(stream, call);
        }
        if (name)
            name->release();
        if (start)
            start->release();
        return;
    }
    if (isName(player, v[1], "play")) {
        localPlay(stream, player, call, v, n);
        return;
    }
    if (stream.m_mode != NetStream::kPlaying)
        return;
    if (isName(player, v[1], "seek"))
        localSeek(stream, player, v, n);
    else if (isName(player, v[1], "pause"))
        localPause(stream, player, v, n);
}

// ---- Server mode.

// The command message of the call's values: the name, the transaction id (a responder's
// record made for an object in value 2), null, and the arguments from value 3 on.
class CommandMessage {
public:
    CommandMessage(NetStream& stream, CorePlayer& player)
        : m_stream(stream)
        , m_player(player)
        , m_writer(player, false)
        , m_amf3(stream.getScriptObject() && stream.m_connection->objectEncoding() >= 3)
    {
    }
    ~CommandMessage() { m_writer.releaseReferences(); }
    CommandMessage(const CommandMessage&) = delete;
    CommandMessage& operator=(const CommandMessage&) = delete;

    void write(const ScriptAtom& value)
    {
        ScriptVariable variable(value);
        m_writer.writeValue(variable, false);
    }
    void writeNumber(double number)
    {
        ScriptAtom value;
        value.setNumber(m_player, number);
        write(value);
        value.release();
    }
    void writeHead(const ScriptAtom& name, const ScriptAtom& responder)
    {
        write(name);
        uint32_t id = 0;
        if (ScriptObject* const target = objectOf(responder)) {
            id = m_stream.m_connection->nextTransactionId();
            m_stream.m_connection->addResponder(target, id);
            m_stream.m_connection->advanceTransactionId();
        }
        writeNumber(id);
        ScriptAtom null;
        null.setNull();
        write(null);
    }
    void send()
    {
        if (m_stream.m_directPublisher)
            return;
        std::vector<uint8_t> bytes(m_amf3 ? 1 : 0, 0);
        if (m_writer.position() > 0)
            bytes.insert(bytes.end(), m_writer.buffer(), m_writer.buffer() + m_writer.position());
        sendRtmpMessage(*m_stream.m_channels[2], m_amf3 ? kCommandTypeAmf3 : kCommandType, bytes.data(),
                        uint32_t(bytes.size()), m_stream.netTimeMs());
    }

private:
    NetStream& m_stream;
    CorePlayer& m_player;
    QKScriptVariableParser m_writer;
    bool m_amf3;
};

// The command with the call's own values.
void sendCall(NetStream& stream, CorePlayer& player, const ScriptAtom* v, int32_t n)
{
    CommandMessage message(stream, player);
    ScriptAtom none;
    message.writeHead(v[1], n >= 3 ? v[2] : none);
    for (int32_t i = 3; i < n; ++i)
        message.write(v[i]);
    message.send();
}

void setPauseSent(NetStream& stream, uint8_t value)
{
    Gelmo::CriticalSectionGuard guard(stream.m_playback.lock());
    stream.m_playback.m_pauseSent = value;
}

void serverPlay2(NetStream& stream, CorePlayer& player, NativeCallInfo& call, const ScriptAtom* v, int32_t n)
{
    ScriptObject* const options = n >= 4 ? objectOf(v[3]) : nullptr;
    if (!options) {
        sendCall(stream, player, v, n);
        return;
    }
    std::optional<ScriptAtom> name = memberOf(player, options, "streamName");
    std::optional<ScriptAtom> start = memberOf(player, options, "start");
    std::optional<ScriptAtom> len = memberOf(player, options, "len");
    std::optional<ScriptAtom> transition = memberOf(player, options, "transition");
    const auto release = [&] {
        for (std::optional<ScriptAtom>* value : {&name, &start, &len, &transition})
            if (*value)
                (*value)->release();
    };
    const std::string kind = transition && isText(*transition) ? textOf(player, *transition) : std::string("reset");
    const auto rewrite = [&](bool append) {
        RewrittenCall play(player, v[0], "play");
        if (!isUsableName(name)) {
            play.addBoolean(false);
        } else {
            play.add(*name);
            const double startMs = isNumberMember(start) ? numberOf(player, *start) * 1000 : -2;
            if (append) {
                play.addNumber(startMs);
                play.addNumber(isNumberMember(len) ? numberOf(player, *len) * 1000 : -1);
                play.addBoolean(false);
            } else if (isNumberMember(len)) {
                play.addNumber(startMs);
                play.addNumber(numberOf(player, *len) * 1000);
            } else if (isNumberMember(start)) {
                play.addNumber(startMs);
            }
        }
        play.run(stream, call);
    };
    const auto sendChanged = [&] {
        stream.m_playRequested = 1;
        sendCall(stream, player, v, n);
    };
    if (strcasecmp(kind.c_str(), "reset") == 0) {
        rewrite(false);
    } else if (strcasecmp(kind.c_str(), "append") == 0) {
        rewrite(true);
    } else if (strcasecmp(kind.c_str(), "stop") == 0) {
        RewrittenCall play(player, v[0], "play");
        play.addBoolean(false);
        play.run(stream, call);
    } else if (strcasecmp(kind.c_str(), "resume") == 0) {
        if (stream.bufferLengthMs() == 0 && stream.m_time == 0) {
            rewrite(false);
        } else {
            int32_t last = 0;
            {
                Gelmo::CriticalSectionGuard guard(stream.m_playback.lock());
                last = stream.m_playback.m_lastMessageTime;
                stream.m_playback.m_pauseSent = 1;
            }
            options->setNumberMemberByName("offset", double(last) * 0.001);
            sendChanged();
        }
    } else if (strcasecmp(kind.c_str(), "switch") == 0) {
        std::optional<ScriptAtom> offset = memberOf(player, options, "offset");
        const bool numeric = isNumberMember(offset);
        const double value = numeric ? numberOf(player, *offset) : 0;
        if (offset)
            offset->release();
        if (!numeric) {
            stream.m_playback.m_transitionPending = 1;
            sendChanged();
        } else {
            double at = value;
            if (at < 0) {
                at = stream.m_time + std::min(double(stream.bufferLengthMs()) / 1000, 3.0);
                options->setNumberMemberByName("offset", at);
            }
            if (at > stream.m_time) {
                stream.m_playback.m_transitionPending = 1;
                sendChanged();
            } else {
                stream.dispatchStatus("NetStream.Play.Failed", "error",
                                      "Switch offset is earlier than current stream time");
            }
        }
    } else {
        sendChanged();
    }
    release();
}

// A group stream plays from its group: nothing goes to the server. A name starts the
// play, false (or any Boolean) stops it; anything else, a group that refuses, or a
// connection without a peer-to-peer side fails.
void groupPlay(NetStream& stream, CorePlayer& player, const ScriptAtom* v, int32_t n)
{
    PeerTransport* const side = stream.peerSide();
    const bool stop = n >= 4 && isBooleanAtom(v[3]);
    const bool named = n >= 4 && isText(v[3]);
    const std::string name = named ? textOf(player, v[3]) : std::string();
    if (!side || !(stop || named) || side->playGroupStream(stream, stop ? nullptr : name.c_str()) != 0) {
        stream.dispatchStatus("NetStream.Play.Failed", "error");
        return;
    }
    // A stop that the group carried out starts nothing: announcing a start would report
    // the end of the play as its beginning.
    if (stop)
        return;
    stream.dispatchStatus("NetStream.Play.Reset", "status", ("Playing and resetting " + name).c_str());
    stream.dispatchStatus("NetStream.Play.Start", "status", ("Started playing " + name).c_str());
    stream.resetGroupPlayback();
}

void serverPlay(NetStream& stream, CorePlayer& player, const ScriptAtom* v, int32_t n)
{
    if (stream.m_directPublisher) {
        stream.m_playRequested = 1;
        stream.dispatchStatus("NetStream.Play.Failed", "error");
        return;
    }
    // A publishing stream, or one whose close waits, goes back to idle first; the play
    // is asked for after that return, which would otherwise forget it.
    if (stream.m_mode == NetStream::kPublishing)
        stream.closeStream();
    if (stream.m_closeRequested) {
        stream.closeStream();
        stream.m_closeRequested = 0;
    }
    stream.m_playRequested = 1;
    PlaybackBuffer& buffer = stream.m_playback;
    bool fresh = stream.m_mode != NetStream::kPlaying;
    if (n >= 4 && isBooleanAtom(v[3])) {
        stream.m_paused = 0;
        if (!player.scriptConversions().toBoolean(v[3])) {
            stream.m_playRequested = 0;
            fresh = true;
        }
    }
    const bool managedShortCall = !stream.m_fileStream && buffer.m_bufferTime && buffer.m_bufferManaged && n < 7;
    const bool resetAsked = n >= 7 && isBooleanAtom(v[6]) && player.scriptConversions().toBoolean(v[6]);
    if (fresh || managedShortCall || resetAsked) {
        {
            Gelmo::CriticalSectionGuard guard(stream.m_timeLock);
            stream.m_time = 0;
        }
        {
            Gelmo::CriticalSectionGuard guard(stream.m_unbufferedQueue.lock());
            stream.m_unbufferedQueue.clearKeyFrameWait();
        }
        fresh = true;
    }
    stream.m_mode = NetStream::kPlaying;
    stream.setClientSeekState(0);
    stream.applyBufferTime(stream.m_bufferTime, fresh);
    if (stream.playsGroupStream()) {
        groupPlay(stream, player, v, n);
        return;
    }
    if (fresh) {
        if (!stream.m_fileStream && buffer.m_pausePending && buffer.m_bufferTime && stream.m_paused)
            stream.sendPause(false);
        buffer.m_userPaused = 0;
        buffer.m_resumePending = 0;
        const int32_t start = n >= 5 && isNumberAtom(v[4]) ? int32_t(saturatingUint32(numberOf(player, v[4]))) : 0;
        Gelmo::CriticalSectionGuard guard(buffer.lock());
        buffer.m_lastMessageTime = start;
    }
    buffer.m_lastVideoTime = -1;
    stream.setDecoderVisible(true);
    sendCall(stream, player, v, n);
}

void serverSeek(NetStream& stream, CorePlayer& player, NativeCallInfo& call, const ScriptAtom* v, int32_t n)
{
    PlaybackBuffer& buffer = stream.m_playback;
    stream.setDecoderVisible(true);
    const bool numeric = n >= 4 && isNumberAtom(v[3]);
    uint32_t target = 0;
    if (numeric) {
        target = saturatingUint32(numberOf(player, v[3]));
        stream.m_pauseStartTime = target;
        const double t = stream.m_time * 1000;
        const double length = buffer.bufferLength();
        const media::QKMessage* const oldest = buffer.historyStart();
        const bool inside = (t < target && target < t + length) || target == t
            || (target < t && oldest && target >= oldest->timestamp());
        if (inside) {
            stream.m_mode = NetStream::kPlaying;
            if (stream.seekInBuffer(target, &call, target >= t, false))
                return;
        }
    }
    if (!buffer.m_bufferManaged) {
        stream.sendSeek(&call, false);
        return;
    }
    buffer.m_userPaused = 0;
    if (!stream.m_fileStream && buffer.m_pausePending && buffer.m_bufferTime && stream.m_paused)
        stream.sendPause(false);
    buffer.reset(true, false);
    if (numeric) {
        Gelmo::CriticalSectionGuard guard(buffer.lock());
        buffer.m_lastMessageTime = int32_t(target);
    }
    stream.m_timeReset = 1;
    stream.setClientSeekState(0);
    stream.m_mode = NetStream::kPlaying;
    sendCall(stream, player, v, n);
}

void serverPause(NetStream& stream, CorePlayer& player, NativeCallInfo& call, const ScriptAtom* v, int32_t n)
{
    PlaybackBuffer& buffer = stream.m_playback;
    const bool explicitPause = n >= 4 && isBooleanAtom(v[3]);
    const bool wanted = explicitPause && player.scriptConversions().toBoolean(v[3]);
    const bool wasPaused = stream.m_paused != 0;
    const bool clientPaced = !stream.m_unbufferedQueue.active() && (buffer.m_bufferTime == 0 || buffer.m_bufferManaged);
    if (!clientPaced) {
        const bool pausing = explicitPause ? wanted : !wasPaused;
        if (pausing != wasPaused) {
            if (pausing) {
                pauseSoundChannel(stream, true);
                buffer.reset(true, false);
            } else {
                pauseSoundChannel(stream, false);
                if (stream.m_peerIdIsPeer)
                    buffer.reset(false, false);
            }
        }
        stream.m_paused = pausing ? 1 : 0;
        stream.setDecoderVisible(!pausing);
        stream.m_timeReset = 1;
        stream.setClientSeekState(0);
        sendCall(stream, player, v, n);
        return;
    }
    bool resumeNoted = false;
    const auto pauseNow = [&] {
        stream.m_pauseStartTime = uint32_t(stream.playbackClock(buffer));
        buffer.reset(true, true);
        pauseSoundChannel(stream, true);
    };
    if (!explicitPause) {
        stream.m_paused = wasPaused ? 0 : 1;
        if (stream.m_paused)
            pauseNow();
        else
            pauseSoundChannel(stream, false);
    } else {
        if (!wasPaused) {
            if (wanted) {
                pauseNow();
            } else {
                buffer.m_userPaused = 1;
                setPauseSent(stream, 1);
                pauseSoundChannel(stream, false);
                resumeNoted = true;
            }
        }
        stream.m_paused = wanted ? 1 : 0;
    }
    stream.setDecoderVisible(!stream.m_paused);
    if (stream.m_paused && !stream.m_fileStream) {
        if (!wasPaused) {
            buffer.m_userPaused = 1;
            buffer.m_pausePending = 1;
        }
        buffer.m_pauseNotifyPending = 1;
        if (stream.bufferLengthMs() > std::max(kPauseAtOnceFloor, 2 * buffer.m_bufferTime)) {
            buffer.reset(true, false);
            sendCall(stream, player, v, n);
            ++buffer.m_pendingPauseNotifies;
        } else {
            stream.sendPauseRaw(&call, true);
        }
        return;
    }
    if (stream.m_paused && !wasPaused) {
        buffer.m_userPaused = 1;
        buffer.m_pausePending = 1;
    }
    if (buffer.rewindPending())
        buffer.rewindIntoHistory();
    if (!buffer.m_pausePending || !buffer.m_bufferManaged || stream.m_fileStream) {
        buffer.startWallClockForAudio();
        buffer.m_unpauseNotifyPending = 1;
        if (buffer.m_userPaused && !resumeNoted)
            buffer.m_playEventPending = 1;
        int32_t last = 0;
        {
            Gelmo::CriticalSectionGuard guard(buffer.lock());
            last = buffer.m_lastMessageTime;
        }
        CommandMessage message(stream, player);
        ScriptAtom none;
        message.writeHead(v[1], n >= 3 ? v[2] : none);
        ScriptAtom no;
        no.setBoolean(false);
        message.write(no);
        message.writeNumber(last);
        setPauseSent(stream, 1);
        buffer.m_resumePending = 1;
        message.send();
        return;
    }
    const bool userPaused = buffer.m_userPaused != 0;
    buffer.reset(false, userPaused);
    if (userPaused)
        setPauseSent(stream, 0);
    buffer.m_unpauseNotifyPending = 1;
    buffer.m_playEventPending = 1;
    stream.sendPauseRaw(&call, false);
    buffer.startWallClockForAudio();
}

void serverCommand(NetStream& stream, CorePlayer& player, NativeCallInfo& call, const ScriptAtom* v, int32_t n)
{
    const bool named = isText(v[1]);
    const auto is = [&](const char* name) { return named && isName(player, v[1], name); };
    const bool playing = stream.m_mode == NetStream::kPlaying;
    if (is("play2")) {
        serverPlay2(stream, player, call, v, n);
    } else if (is("play")) {
        serverPlay(stream, player, v, n);
    } else if (is("seek") && playing && stream.m_playback.m_bufferTime != 0) {
        serverSeek(stream, player, call, v, n);
    } else if (is("pause") && playing) {
        serverPause(stream, player, call, v, n);
    } else if (is("pause") && stream.m_mode == NetStream::kIdle && n >= 4 && isBooleanAtom(v[3])
               && !player.scriptConversions().toBoolean(v[3])) {
        stream.m_mode = NetStream::kPlaying;
        sendCall(stream, player, v, n);
    } else if (is("publish")) {
        stream.publishCommand(&call);
    } else {
        sendCall(stream, player, v, n);
    }
}

} // namespace

void NetStream::callCommand(NativeCallInfo* call, const ScriptAtom* values, int32_t count)
{
    if (!call || !m_connection || count < 2 || !m_player)
        return;
    CorePlayer& player = *m_player;
    if (m_connection->isNullConnection())
        localCommand(*this, player, *call, values, count);
    else
        serverCommand(*this, player, *call, values, count);
}

} // namespace vello
