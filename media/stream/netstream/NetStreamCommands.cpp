// The one native entry of a net stream: construction and binding to a connection, the
// createStream reply, close, attachments, send, the buffer settings, the getters and
// setters, the info object and the move to another connection. The command call (202)
// is `NetStream::callCommand` (StreamCommandCall.cpp).
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/ScriptStreamFactory.h"

#include "media/stream/netstream/StreamCommandValues.h"
#include "media/stream/netstream/StreamFileSource.h"

#include "media/camera/CameraInstance.h"

#include "net/amf/ScriptVariableParser.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "net/rtmp/PeerTransport.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptCalls.h"
#include "player/sound/CoreSpeaker.h"
#include "player/sound/MicrophoneManager.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace vello {

using namespace streamcommands;

namespace {

constexpr uint32_t kNetStreamFamily = 2101;
// The getters a stream's prototype carries get no setter.
constexpr uintptr_t kNoSetter = 1000;
constexpr uint8_t kDataMessage = 18;
constexpr uint8_t kDataMessageAmf3 = 15;

enum Method : uint32_t {
    kClose = 0,
    kAttachAudio = 1,
    kAttachVideo = 2,
    kSend = 3,
    kSetBufferTime = 4,
    kGetCheckPolicyFile = 5,
    kSetCheckPolicyFile = 6,
    kConstructor = 200,
    kCreateStreamReply = 201,
    kCall = 202,
    kConstructorNewer = 203,
    kGetTime = 300,
    kGetCurrentFps = 301,
    kGetBufferTime = 302,
    kGetBufferLength = 303,
    kGetLiveDelay = 304,
    kGetBytesLoaded = 305,
    kGetBytesTotal = 306,
    kGetTotalFrames = 307,
    kGetVideoCodecId = 311,
    kGetAudioCodecId = 313,
    kGetFarId = 340,
    kGetNearNonce = 341,
    kGetFarNonce = 342,
    kGetInfo = 343,
    kAttach = 345,
    kGetMaxPauseBufferTime = 400,
    kSetMaxPauseBufferTime = 401,
    kGetBufferTimeMax = 410,
    kSetBufferTimeMax = 411,
    kGetBackBufferTime = 450,
    kSetBackBufferTime = 451,
    kGetBackBufferLength = 452,
    kStep = 453,
    kGetInBufferSeek = 454,
    kSetInBufferSeek = 455,
};

// The getters every older-engine stream object finds on its prototype.
struct PrototypeGetter {
    const char* name;
    uint32_t number;
};
constexpr PrototypeGetter kPrototypeGetters[] = {
    {"time", kGetTime},
    {"currentFps", kGetCurrentFps},
    {"bufferTime", kGetBufferTime},
    {"bufferLength", kGetBufferLength},
    {"liveDelay", kGetLiveDelay},
    {"bytesLoaded", kGetBytesLoaded},
    {"bytesTotal", kGetBytesTotal},
    {"decodedFrames", kGetTotalFrames},
    {"videocodec", kGetVideoCodecId},
    {"audiocodec", kGetAudioCodecId},
};

// The info object's members in their order.
const char* const kInfoNames[] = {
    "currentBytesPerSecond",  "byteCount",          "maxBytesPerSecond",     "audioBytesPerSecond",
    "audioByteCount",         "videoBytesPerSecond", "videoByteCount",        "dataBytesPerSecond",
    "dataByteCount",          "droppedFrames",       "playbackBytesPerSecond", "audioBufferByteLength",
    "videoBufferByteLength",  "dataBufferByteLength", "audioBufferLength",    "videoBufferLength",
    "dataBufferLength",       "SRTT",                "audioLossRate",         "videoLossRate",
};
static_assert(std::size(kInfoNames) == 20);

// An older-engine stream: no newer-engine object behind it. Each kind leaves its
// connection before the base class is taken down, so the transport's thread stops
// reaching the stream while the object is still whole.
class OlderEngineStream final : public NetStream {
public:
    using NetStream::NetStream;
    ~OlderEngineStream() override { detachConnection(); }
    void* getScriptObject() override { return nullptr; }
};

// A stream made for a newer-engine object, which it keeps.
class NewerEngineStream final : public NetStream {
public:
    NewerEngineStream(CorePlayer* player, ScriptNetConnection* connection, void* object)
        : NetStream(player, connection, 0)
        , m_object(object)
    {
    }
    ~NewerEngineStream() override { detachConnection(); }
    void* getScriptObject() override { return m_object; }

private:
    void* m_object;
};

void destroyWithObject(ScriptObject* object, uintptr_t data)
{
    netStreamScriptDestructor(object, reinterpret_cast<NetStream*>(data));
}

NetStream* streamOf(const ScriptObject* object)
{
    const ScriptObjectNativeRecord* const native = object ? object->nativeRecord() : nullptr;
    return native ? reinterpret_cast<NetStream*>(native->m_nativeData) : nullptr;
}

// A prototype getter's call: the dispatcher with the getter's number.
void prototypeGetterEntry(Script2Host& host, ScriptObject*, uintptr_t number)
{
    NativeCallInfo* const call = host.scriptCalls().nativeCall();
    if (!call || number > UINT32_MAX)
        return;
    const uint32_t saved = call->m_index;
    call->m_index = uint32_t(number);
    NetStream::dispatchCommand(call);
    call->m_index = saved;
}

void construct(CorePlayer& player, ScriptObject* object, void* newerObject, const ScriptAtom* args, int32_t argc)
{
    ScriptNetConnection* const connection = argc >= 1 ? scriptConnectionOf(objectOf(args[0])) : nullptr;
    if (!connection)
        return;
    // A newer-engine object's stream is its class's own kind when the class installed
    // one, so that it reports to the object.
    const ScriptStreamFactory factory = newerObject ? scriptStreamFactory() : nullptr;
    NetStream* stream = factory ? factory(&player, connection, newerObject, 0) : nullptr;
    if (!stream) {
        stream = newerObject ? static_cast<NetStream*>(new NewerEngineStream(&player, connection, newerObject))
                             : new OlderEngineStream(&player, connection, 0);
    }
    object->setNativeData(reinterpret_cast<uintptr_t>(stream));
    object->setNativeDestructor(&destroyWithObject);
    stream->m_clientObject = object;
    bool peerTarget = false;
    std::optional<Gelmo::CriticalSectionGuard> guard;
    guard.emplace(connection->streamLock());
    connection->attachStream(stream);
    object->setType(kStreamObjectType);
    // The player-wide peer switch is clear: nothing in this player sets it.
    if (argc >= 2 && isText(args[1])) {
        const std::string peer = textOf(player, args[1]);
        if (peer == "directConnections") {
            stream->m_streamId = 1;
            stream->m_directPublisher = 1;
        } else if (peer != "connectToVEZ" && peer != "LocalPublisher") {
            // A peer or group stream: registered with the peer-to-peer side once the
            // connection's lock is let go.
            stream->m_peerId = peer;
            stream->m_peerIdIsPeer = !stream->playsGroupStream();
            peerTarget = true;
        }
    }
    ScriptObject* const prototype = object->getPrototype();
    if (prototype && !(prototype->objectFlags() & ScriptObject::kAccessorsInstalled)) {
        for (const PrototypeGetter& getter : kPrototypeGetters)
            prototype->addPropertyByName(getter.name, &prototypeGetterEntry, getter.number, kNoSetter, 0);
        prototype->setObjectFlags(prototype->objectFlags() | ScriptObject::kAccessorsInstalled);
    }
    // The peer-to-peer side answers on its own thread, which may need the lock.
    guard.reset();
    if (peerTarget)
        stream->registerPeerTarget();
}

void createStreamReply(NetStream& stream, CorePlayer& player, const ScriptAtom* args, int32_t argc)
{
    if (argc < 1 || !isNumberAtom(args[0]))
        return;
    stream.m_streamId = int32_t(CorePlayer::toUint32(numberOf(player, args[0])));
    for (auto& channel : stream.m_channels)
        channel->bindStream();
    stream.m_publishQueue.setStreamId(stream.m_streamId);
    if (stream.m_bufferTime == 0 || !stream.m_connection)
        return;
    NetConnectionIO* const transport = stream.m_connection->transport();
    if (!transport)
        return;
    const uint32_t id = uint32_t(stream.m_streamId);
    const uint32_t time = stream.m_bufferTime;
    const uint8_t message[10] = {0,
                                 3,
                                 uint8_t(id >> 24),
                                 uint8_t(id >> 16),
                                 uint8_t(id >> 8),
                                 uint8_t(id),
                                 uint8_t(time >> 24),
                                 uint8_t(time >> 16),
                                 uint8_t(time >> 8),
                                 uint8_t(time)};
    transport->writer().sendUserControl(message, sizeof message);
    transport->wake();
    if (PeerTransport* const peer = transport->peerTransport())
        peer->wake();
}

void close(NetStream& stream)
{
    if ((stream.m_directPublisher || stream.playsGroupStream()) && !stream.m_publishName.empty()) {
        const std::string name =
            stream.m_publishName[0] == '/' ? stream.m_publishName.substr(1) : stream.m_publishName;
        const std::string description = name + " is now unpublished.";
        stream.sendStatus("status", "NetStream.Play.UnpublishNotify", description.c_str());
        stream.dispatchStatus("NetStream.Unpublish.Success", "status", description.c_str());
        stream.m_publishName.clear();
        stream.releasePeerSubscribers();
    }
    if (stream.m_peerIdIsPeer)
        stream.dispatchStatus("NetStream.Play.Stop", "status");
    if (stream.m_dispatchingStatus) {
        stream.m_closeRequested = 1;
        return;
    }
    stream.closeStream();
}

void send(NetStream& stream, CorePlayer& player, const ScriptAtom* args, int32_t argc)
{
    if ((stream.m_mode != NetStream::kPublishing && !stream.m_peerIdIsPeer) || argc < 1)
        return;
    if (stream.m_connection && !stream.m_connection->isNullConnection()) {
        const bool amf3 = stream.getScriptObject() && stream.m_connection->objectEncoding() >= 3;
        QKScriptVariableParser writer(player, false);
        for (int32_t i = 0; i < argc; ++i) {
            ScriptVariable value(args[i]);
            writer.writeValue(value, false);
        }
        std::vector<uint8_t> bytes(amf3 ? 1 : 0, 0);
        if (writer.position() > 0)
            bytes.insert(bytes.end(), writer.buffer(), writer.buffer() + writer.position());
        writer.releaseReferences();
        const uint32_t time = uint32_t(stream.m_publishClock.timeAt(stream.netTimeMs()));
        QKMessage* const message = makeRtmpMessage(*stream.m_channels[2], amf3 ? kDataMessageAmf3 : kDataMessage,
                                                   bytes.data(), uint32_t(bytes.size()), time);
        stream.sendMessage(message, 2, false);
    }
    stream.updatePublishTime(false);
}

// A microphone given or taken away leaves a marker behind the audio already published:
// an empty audio message at the stream's network time, so that a player of the stream
// knows the sound stopped or changed its source.
void sendAudioMarker(NetStream& stream)
{
    if (stream.m_connection && !stream.m_connection->isNullConnection() && stream.m_channels[0]) {
        if (QKMessage* const message = makeRtmpMessage(*stream.m_channels[0], 8, nullptr, 0, stream.netTimeMs())) {
            message->setStreamId(uint32_t(stream.m_streamId));
            stream.sendMessage(message, 0, true);
        }
    }
    stream.updatePublishTime(false);
}

void attachAudio(NetStream& stream, CorePlayer& player, const ScriptAtom* args, int32_t argc)
{
    ScriptObject* const given = argc >= 1 ? objectOf(args[0]) : nullptr;
    if (stream.m_connection && given) {
        CoreMicrophoneManager* const microphones = player.microphoneInstances();
        MicrophoneInstance* const found = microphones ? microphones->findInstance(args[0].unboxed()) : nullptr;
        if (found && static_cast<AudioConsumerStreamList*>(found) != stream.m_microphone) {
            const bool replacing = stream.m_microphone != nullptr;
            stream.attachMicrophone(found);
            if (replacing)
                sendAudioMarker(stream);
        }
    } else if (stream.m_microphone) {
        stream.attachMicrophone(nullptr);
        sendAudioMarker(stream);
    }
    // The publish clock runs free again until the new microphone's first audio.
    stream.m_publishClock.set(-1);
}

void attachVideo(NetStream& stream, CorePlayer& player, const ScriptAtom* args, int32_t argc)
{
    ScriptObject* const given = argc >= 1 ? objectOf(args[0]) : nullptr;
    if (stream.m_connection && given) {
        CameraInstanceManager* const cameras = player.services().m_cameras.get();
        CameraInstance* const found = cameras ? cameras->findByObject(args[0].unboxed()) : nullptr;
        if (!found || static_cast<VideoConsumerStreamList*>(found) == stream.m_camera)
            return;
        stream.attachCamera(nullptr);
        VideoPublishStream& feed = stream;
        feed.m_videoInfoState = 0;
        feed.m_videoInfoDelay = 0;
        if (argc >= 2) {
            // A snapshot: one frame and the one-byte message that many ms after it.
            feed.m_videoInfoState = 1;
            feed.m_videoInfoDelay = args[1].tag() == ScriptAtom::kInteger
                ? args[1].intValue()
                : int32_t(CorePlayer::toUint32(numberOf(player, args[1])));
            if (stream.getScriptObject() && feed.m_videoInfoDelay == -1)
                feed.m_videoInfoState = 0;
        }
        stream.attachCamera(found);
        return;
    }
    stream.attachCamera(nullptr);
    VideoPublishStream& feed = stream;
    feed.m_videoInfoState = 0;
    feed.m_videoInfoDelay = 0;
}

void applyBufferSetting(NetStream& stream, CorePlayer& player, const ScriptAtom* args, int32_t argc)
{
    if (argc < 1)
        return;
    uint32_t ms = millisecondsOf(player, args[0]);
    if (stream.m_connection && stream.m_connection->isNullConnection())
        ms = std::max(ms, stream.m_underrunBufferTime);
    stream.setBufferTime(ms);
}

double liveDelaySeconds(NetStream& stream)
{
    int64_t delay = stream.m_unbufferedQueue.span();
    if (CoreSpeaker* const speaker = stream.currentSoundPlayer())
        delay = std::max<int64_t>(delay, speaker->bufferedMs());
    return double(delay) / 1000;
}

void fillInfo(NetStream* stream, CorePlayer& player, ScriptAtom& result)
{
    result.setNewObject(player);
    ScriptObject* const info = result.object();
    if (!info)
        return;
    if (!stream) {
        for (const char* name : kInfoNames)
            info->setNumberMemberByName(name, 0);
        return;
    }
    const double values[] = {
        stream->bytesPerSecond(0),       stream->byteCount(0),           stream->maxBytesPerSecond(),
        stream->bytesPerSecond(8),       stream->byteCount(8),           stream->bytesPerSecond(9),
        stream->byteCount(9),            stream->bytesPerSecond(18),     stream->byteCount(18),
        stream->droppedFrames(),         stream->playbackBytesPerSecond(), stream->queueByteLength(0),
        stream->queueByteLength(1),      stream->queueByteLength(2),     stream->queueLengthSeconds(0),
        stream->queueLengthSeconds(1),   stream->queueLengthSeconds(2),  stream->srtt(),
        stream->lossRate(8),             stream->lossRate(9),
    };
    static_assert(std::size(values) == std::size(kInfoNames));
    for (size_t i = 0; i < std::size(kInfoNames); ++i)
        info->setNumberMemberByName(kInfoNames[i], values[i]);
}

void attachToConnection(NetStream& stream, const ScriptAtom* args, int32_t argc)
{
    ScriptNetConnection* const next = argc >= 1 ? scriptConnectionOf(objectOf(args[0])) : nullptr;
    ScriptNetConnection* const current = stream.m_connection;
    const auto peerToPeer = [](const ScriptNetConnection* connection) {
        return connection && !connection->isNullConnection() && (connection->flags() & NetConnection::kFlagPeerToPeer);
    };
    if (!peerToPeer(next) || !peerToPeer(current))
        return;
    stream.unregisterOutputs();
    {
        Gelmo::CriticalSectionGuard guard(current->streamLock());
        current->detachStream(&stream);
        stream.m_connection = next;
        Gelmo::CriticalSectionGuard nextGuard(next->streamLock());
        next->attachStream(&stream);
    }
    stream.m_publishQueue.setConnection(next);
    stream.resetForPlay();
}

// The getters and setters of the table; false for a number that is none of them.
bool getOrSet(NetStream* stream, CorePlayer& player, NativeCallInfo& call)
{
    ScriptAtom& result = call.m_result;
    const ScriptAtom* const args = call.m_argv;
    const int32_t argc = call.m_argc;
    switch (call.m_index) {
    case kGetCheckPolicyFile: result.setBoolean(stream && stream->m_checkPolicyFile); return true;
    case kSetCheckPolicyFile:
        if (stream && argc >= 1)
            stream->m_checkPolicyFile = player.scriptConversions().toBoolean(args[0]) ? 1 : 0;
        return true;
    case kGetTime: result.setNumber(player, stream ? stream->m_time : 0); return true;
    case kGetCurrentFps: {
        double fps = 0;
        if (stream) {
            Gelmo::CriticalSectionGuard guard(stream->m_fpsLock);
            fps = stream->m_currentFps;
        }
        result.setNumber(player, fps);
        return true;
    }
    case kGetBufferTime:
        if (stream)
            result.setNumber(player, double(stream->m_bufferTime) / 1000);
        return true;
    case kGetBufferLength:
        if (stream)
            result.setNumber(player, double(stream->bufferLengthMs()) / 1000);
        return true;
    case kGetLiveDelay:
        if (stream)
            result.setNumber(player, liveDelaySeconds(*stream));
        return true;
    case kGetBytesLoaded:
        result.setNumber(player, stream && stream->m_fileStream ? stream->m_fileStream->bytesLoaded() : 0);
        return true;
    case kGetBytesTotal:
        result.setNumber(player, stream && stream->m_fileStream ? stream->m_fileStream->bytesTotal() : 0);
        return true;
    case kGetTotalFrames:
        result.setNumber(player, stream ? double(stream->m_decodedFrames) : 0);
        return true;
    case kGetVideoCodecId: result.setNumber(player, stream ? stream->m_videoCodec : 0); return true;
    case kGetAudioCodecId: result.setNumber(player, stream ? stream->m_audioCodec : 0); return true;
    case kGetFarId:
    case kGetNearNonce:
    case kGetFarNonce:
        if (stream) {
            // The nonces are the peer session's, which the peer-to-peer side sets.
            const std::string text = call.m_index == kGetFarId       ? stream->m_peerId
                                     : call.m_index == kGetNearNonce ? stream->peerNonce(true)
                                                                     : stream->peerNonce(false);
            result.setCString(player, text.c_str(), player.version().currentSwfVersion());
        }
        return true;
    case kGetInfo: fillInfo(stream, player, result); return true;
    case kGetMaxPauseBufferTime:
        result.setNumber(player, stream ? double(stream->m_bufferLimitCap) / 1000 : 0);
        return true;
    case kSetMaxPauseBufferTime:
        if (stream && argc >= 1)
            stream->m_bufferLimitCap = millisecondsOf(player, args[0]);
        return true;
    case kGetBufferTimeMax:
        result.setNumber(player, stream ? double(stream->m_liveDelayLimit) / 1000 : 0);
        return true;
    case kSetBufferTimeMax:
        if (stream && argc >= 1)
            stream->setBufferTimeMax(millisecondsOf(player, args[0]));
        return true;
    case kGetBackBufferTime:
        result.setNumber(player, stream ? double(stream->m_backBufferTime) / 1000 : 0);
        return true;
    case kSetBackBufferTime:
        if (stream && argc >= 1)
            stream->m_backBufferTime = millisecondsOf(player, args[0]);
        return true;
    case kGetBackBufferLength:
        result.setNumber(player, stream ? stream->historySpan() / 1000 : 0);
        return true;
    case kStep:
        if (stream && argc >= 4) {
            stream->setDecoderVisible(true);
            const uint32_t frames = args[3].tag() == ScriptAtom::kInteger
                ? uint32_t(args[3].intValue())
                : CorePlayer::toUint32(numberOf(player, args[3]));
            stream->step(int32_t(frames), &call);
        }
        return true;
    case kGetInBufferSeek: result.setBoolean(stream && stream->inBufferSeekEnabled()); return true;
    case kSetInBufferSeek:
        if (stream && argc >= 1)
            stream->setInBufferSeek(player.scriptConversions().toBoolean(args[0]));
        return true;
    default: return false;
    }
}

} // namespace

void NetStream::dispatchCommand(NativeCallInfo* call)
{
    if (!call || !call->m_player)
        return;
    auto& player = static_cast<CorePlayer&>(*call->m_player);
    const uint32_t index = call->m_index;
    const ScriptAtom* args = call->m_argv;
    int32_t argc = call->m_argc;
    ScriptObject* object = nullptr;
    void* newerObject = nullptr;
    if (index == kConstructorNewer) {
        if (argc < 2)
            return;
        ScriptObject* const peer = objectOf(args[0]);
        if (!peer)
            return;
        if (peer->type() != ScriptObject::kTypeAS3Peer) {
            player.render().markFontsChanged();
            return;
        }
        newerObject = as3PeerOf(peer);
        object = objectOf(args[1]);
        args += 2;
        argc -= 2;
    } else if (index == kConstructor || index == kCreateStreamReply || index == kCall || index == kAttach) {
        if (argc < 1)
            return;
        object = objectOf(args[0]);
        args += 1;
        argc -= 1;
    } else {
        object = objectOf(call->m_this);
    }
    if (!object)
        return;
    if (index == kConstructor || index == kConstructorNewer) {
        construct(player, object, newerObject, args, argc);
        return;
    }
    if (object->type() != kStreamObjectType)
        return;
    NetStream* const stream = streamOf(object);
    switch (index) {
    case kCreateStreamReply:
        if (stream)
            createStreamReply(*stream, player, args, argc);
        return;
    case kClose:
        if (stream)
            close(*stream);
        return;
    case kCall:
        if (stream)
            stream->callCommand(call, call->m_argv, call->m_argc);
        return;
    case kAttach:
        if (stream)
            attachToConnection(*stream, args, argc);
        return;
    default: break;
    }
    if (getOrSet(stream, player, *call) || !stream)
        return;
    switch (index) {
    case kAttachAudio: attachAudio(*stream, player, args, argc); return;
    case kAttachVideo: attachVideo(*stream, player, args, argc); return;
    case kSend: send(*stream, player, args, argc); return;
    case kSetBufferTime: applyBufferSetting(*stream, player, args, argc); return;
    default: return;
    }
}

void installNetStreamCommands()
{
    NativeDispatchTable::install(kNetStreamFamily, &NetStream::dispatchCommand);
}

} // namespace vello
