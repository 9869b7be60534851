#include "api/net/NetStreamObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/events/AvmValueBridge.h"
#include "api/events/ScriptValueBridge.h"
#include "api/net/NetBridge.h"
#include "api/net/NetConnectionObject.h"
#include "api/net/NetStreamPlayOptionsObject.h"
#include "api/net/ResponderObject.h"

#include "media/stream/netstream/ScriptStreamFactory.h"
#include "net/rtmp/NetConnection.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/PeerTransport.h"
#include "memory/GCRoot.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"
#include "player/core/CString.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/UrlRequests.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptGlobals.h"
#include "player/script2/ScriptLookup.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/sound/SoundMix.h"
#include "player/sound/PlatformSoundMix.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodEnv.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace ovrik {

namespace {

namespace cid = playerglobal::cid;
namespace disp = playerglobal::disp;

// The peer id a stream of a server names itself with; the compiled constant and the
// constructor's default are this text.
constexpr const char* kServerStreamPeerId = "connectToVEZ";

std::string textOf(const String* text)
{
    const Utf8StringHolder held(text);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string();
}

bool beginsWithNoCase(const std::string& text, const char* prefix)
{
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

PlayerToplevel* toplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->vtable()->toplevel());
}

// The older engine's member `name` of `object` into `out`; false when it is missing.
bool memberOf(vello::CorePlayer& player, vello::ScriptObject* object, const char* name, vello::ScriptAtom& out)
{
    return object && player.scriptLookup().getPropertyByName(object, name, out, 0, nullptr);
}

bool isPresentString(const vello::ScriptAtom& value)
{
    const vello::ScriptAtom plain = value.unboxed();
    return (plain.tag() == vello::ScriptAtom::kString || plain.tag() == vello::ScriptAtom::kName) && plain.pointer();
}

} // namespace

// ---- The class

NetStreamClass::NetStreamClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    vello::installScriptStreamFactory(&NetStreamPlus::create);
}

ScriptObject* NetStreamClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) NetStreamObject(ivtable, prototype);
}

// ---- The instance

NetStreamObject::NetStreamObject(VTable* vtable, ScriptObject* delegate)
    : AvmBridgeObject(vtable, delegate)
{
    recordCreationStack();
    auto* const arrays = static_cast<ArrayClass*>(toplevel()->arrayClass());
    m_peerStreams = arrays ? arrays->newArray() : nullptr;
}

NetStreamObject::~NetStreamObject()
{
    NetStreamPlus* const stream = m_core;
    m_core = nullptr;
    if (stream)
        stream->forgetScriptObject();
    // At the collector's own end the peer may be finalised first, and once the player has
    // let go of the engine its streams go down with their connections instead.
    vello::ScriptObject* const peer = this->peer();
    if (peer && !gc()->isDestroying() && corePlayerOf(this)) {
        const vello::ScriptObjectNativeRecord* const native = peer->nativeRecord();
        if (native && native->m_nativeDestructor) {
            void (*const release)(uintptr_t) = native->m_nativeDestructor;
            const uintptr_t data = native->m_nativeData;
            peer->setNativeKind(native->m_nativeKind, nullptr);
            peer->setNativeData(0);
            release(data);
        }
    }
    m_client = nullptr;
    m_peerStreams = nullptr;
}

void NetStreamObject::requireValid()
{
    if (!peer())
        ErrorClass::throwError(toplevel()->errorClass(), errors::kInvalidNetStream);
}

void NetStreamObject::requireDataGeneration()
{
    requireValid();
    if (!m_core || !m_core->isAppendedBytesMode())
        ErrorClass::throwError(toplevel()->typeErrorClass(), errors::kInvalidParameter);
}

NetConnectionObject* NetStreamObject::getConnectionObject()
{
    requireValid();
    vello::ScriptNetConnection* const connection = m_core ? m_core->m_connection : nullptr;
    void* const object = connection ? connection->as3Object() : nullptr;
    return object ? static_cast<NetConnectionObject*>(static_cast<ScriptObject*>(object)) : nullptr;
}

void NetStreamObject::ctor(NetConnectionObject* connection, String* peerID)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    if (!connection)
        ErrorClass::throwError(toplevel->typeErrorClass(), errors::kNullArgument,
                               core()->newStringLatin1("connection"));
    if (!connection->isConnected())
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kNetConnectionNotConnected);
    // A connected RTMFP connection takes any peer id but none; every other connection
    // takes the server's rules, under which only a server stream's id, or none, names a
    // stream.
    vello::NetConnection* const base = connection->coreConnection();
    vello::NetConnectionIO* const transport = base ? base->transport() : nullptr;
    vello::PeerTransport* const side = transport ? transport->peerTransport() : nullptr;
    if (side && side->state() == 1 && side->isConnected()) {
        if (!peerID)
            ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kConnectionFailed,
                                   core()->newStringLatin1("null"));
    } else if (peerID) {
        const std::string text = textOf(peerID);
        if (beginsWithNoCase(text, "G:") || text != kServerStreamPeerId)
            ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kConnectionFailed, peerID);
    }
    constructHidden(this, "NetStream", kNetStreamClassNumber, streamcommand::kCreate, connection->atom(),
                    peerID ? stringAtom(peerID) : nullObjectAtom);
}

void NetStreamObject::onResult(int32_t streamId)
{
    requireValid();
    vello::CorePlayer* const player = corePlayerOf(this);
    if (!player)
        return;
    const vello::StrictModeManager strict(*player, peer()->securityContext());
    std::vector<vello::ScriptAtom> values(2);
    vello::ScriptAtom plain;
    plain.setObject(peer());
    values[0].copy(plain);
    values[1].setInt(streamId, *player);
    vello::ScriptAtom result = callPeerMethod(*player, peer(), kNetStreamClassNumber, streamcommand::kSetStreamId, values);
    result.release();
    for (vello::ScriptAtom& value : values)
        value.release();
}

int32_t NetStreamObject::schemeDecision(const char* text)
{
    vello::CorePlayer* const player = corePlayerOf(this);
    if (!player)
        return vello::kUrlAllowed;
    return player->urlRequests().filterUrlScheme(text, toplevelOf(this)->getCurrentSecurityContext(),
                                                 vello::kAccessData, false);
}

void NetStreamObject::throwSchemeRefusal(int32_t decision, const char* text)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    vello::SecurityContext* const context = toplevel->getCurrentSecurityContext();
    const std::string callerUrl = context ? context->getUrl().m_url.c_str() : "";
    toplevel->throwSecurityErrorForReason(decision, "NetStream.play", callerUrl.c_str(), text);
}

void NetStreamObject::keepMixerOutputCopy()
{
    vello::CorePlayer* const player = corePlayerOf(this);
    vello::CoreGlobals* const globals = player ? player->globals() : nullptr;
    if (vello::PlatformSoundMix* const mix = globals ? globals->getSoundMix() : nullptr)
        mix->enableCapture();
}

void NetStreamObject::play(const Atom* rest, uint32_t count)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    if (count == 0)
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kTooFewArguments,
                               core()->newStringLatin1("0"), core()->newStringLatin1("1"));
    requireValid();
    String* const name = core()->atomToString(rest[0]);
    const std::string text = textOf(name);
    if (!m_core || !m_core->m_connection)
        return;
    vello::CorePlayer* const player = corePlayerOf(this);
    const int32_t swfVersion = player ? player->version().currentSwfVersion() : 0;
    if (m_core->m_connection->isNullConnection() && (swfVersion <= 9 || isString(rest[0]))) {
        if (beginsWithNoCase(text, "asfunction:"))
            ErrorClass::throwError(toplevel->securityErrorClass(), errors::kAsfunctionRejected, name);
        const int32_t decision = schemeDecision(text.c_str());
        if (decision != vello::kUrlAllowed)
            throwSchemeRefusal(decision, text.c_str());
    }

    std::vector<Atom> values = {atom(), stringAtom(core()->internConstantString("play")), nullObjectAtom, rest[0]};
    if (count > 1)
        values.push_back(core()->doubleToAtom(AvmCore::toNumber(rest[1]) * 1000));
    if (count > 2)
        values.push_back(core()->doubleToAtom(AvmCore::toNumber(rest[2]) * 1000));
    if (count > 3)
        values.push_back(rest[3]);
    keepMixerOutputCopy();
    invoke(streamcommand::kCall, values.data(), uint32_t(values.size()));
}

void NetStreamObject::play2(NetStreamPlayOptionsObject* param)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    if (!param)
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kTooFewArguments,
                               core()->newStringLatin1("0"), core()->newStringLatin1("1"));
    vello::CorePlayer* const player = corePlayerOf(this);
    if (!player)
        return;
    const vello::StrictModeManager strict(*player, toplevel->getCurrentSecurityContext());
    vello::ScriptAtom options;
    convertObjectToScriptObject(&options, toplevel, param->atom());
    const vello::ScriptAtom plain = options.unboxed();
    if (plain.tag() != vello::ScriptAtom::kObject || !plain.object()) {
        options.release();
        return;
    }
    vello::ScriptAtom streamName;
    vello::ScriptAtom transition;
    const bool hasName = memberOf(*player, plain.object(), "streamName", streamName);
    const bool hasTransition = memberOf(*player, plain.object(), "transition", transition);
    const auto release = [&] {
        streamName.release();
        transition.release();
        options.release();
    };
    bool stop = false;
    if (hasTransition && isPresentString(transition)) {
        const vello::OwnedCString text(player->scriptConversions().toString(transition));
        stop = text && strcasecmp(text.get(), "stop") == 0;
    }
    if (!stop && !(hasName && isPresentString(streamName))) {
        release();
        return;
    }
    const vello::OwnedCString nameText(player->scriptConversions().toString(streamName));
    const std::string text = nameText ? nameText.get() : "null";
    if (!peer()) {
        release();
        ErrorClass::throwError(toplevel->errorClass(), errors::kInvalidNetStream);
    }
    if (!m_core || !m_core->m_connection) {
        release();
        return;
    }
    // A stop is never refused.
    if (m_core->m_connection->isNullConnection() && !stop) {
        const int32_t decision = schemeDecision(text.c_str());
        if (decision != vello::kUrlAllowed) {
            release();
            throwSchemeRefusal(decision, text.c_str());
            return;
        }
    }
    keepMixerOutputCopy();
    const Atom values[] = {atom(), stringAtom(core()->internConstantString("play2")), nullObjectAtom};
    invokeWithLastScriptAtom(this, streamcommand::kCall, values, 3, options);
    release();
}

void NetStreamObject::preloadEmbeddedData(NetStreamPlayOptionsObject* param)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    if (!param)
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kTooFewArguments,
                               core()->newStringLatin1("0"), core()->newStringLatin1("1"));
    vello::CorePlayer* const player = corePlayerOf(this);
    if (!player)
        return;
    const vello::StrictModeManager strict(*player, toplevel->getCurrentSecurityContext());
    vello::ScriptAtom options;
    convertObjectToScriptObject(&options, toplevel, param->atom());
    const vello::ScriptAtom plain = options.unboxed();
    const bool made = plain.tag() == vello::ScriptAtom::kObject && plain.object();
    if (!made || !peer() || !m_core || !m_core->m_connection || !m_core->m_connection->isNullConnection()) {
        options.release();
        if (!made)
            return;
        requireValid();
        if (!m_core || !m_core->m_connection)
            return;
        ErrorClass::throwError(toplevel->errorClass(), errors::kCallOutOfSequence);
    }
    // stand-in: the core stream keeps no metadata-preload flag yet; the "loadMetadata"
    // command is all it is told.
    const Atom values[] = {atom(), stringAtom(core()->internConstantString("loadMetadata")), nullObjectAtom};
    invokeWithLastScriptAtom(this, streamcommand::kCall, values, 3, options);
    options.release();
}

void NetStreamObject::appendBytes(ByteArrayObject* bytes)
{
    requireDataGeneration();
    if (!bytes)
        ErrorClass::throwError(toplevel()->typeErrorClass(), errors::kInvalidParameter);
    const ByteArray& array = bytes->byteArray();
    m_core->appendBytes(array.buffer(), array.length());
}

void NetStreamObject::appendBytesAction(String* action)
{
    requireDataGeneration();
    if (!action)
        ErrorClass::throwError(toplevel()->typeErrorClass(), errors::kInvalidParameter);
    if (action->equalsLatin1("resetBegin"))
        m_core->m_byteStream.reset(true);
    else if (action->equalsLatin1("resetSeek"))
        m_core->m_byteStream.resetSeek();
    else if (action->equalsLatin1("endSequence"))
        m_core->m_byteStream.endSequence();
    else
        ErrorClass::throwError(toplevel()->typeErrorClass(), errors::kInvalidParameter);
}

ScriptObject* NetStreamObject::get_info()
{
    requireValid();
    NetStreamPlus* const stream = m_core;
    if (!stream)
        return nullptr;
    const double values[] = {
        stream->bytesPerSecond(0),          stream->byteCount(0),          stream->maxBytesPerSecond(),
        stream->bytesPerSecond(8),          stream->byteCount(8),          stream->bytesPerSecond(9),
        stream->byteCount(9),               stream->bytesPerSecond(18),    stream->byteCount(18),
        stream->playbackBytesPerSecond(),   stream->droppedFrames(),       stream->queueByteLength(0),
        stream->queueByteLength(1),         stream->queueByteLength(2),    stream->queueLengthSeconds(0),
        stream->queueLengthSeconds(1),      stream->queueLengthSeconds(2), stream->srtt(),
        stream->lossRate(8),                stream->lossRate(9),
    };
    constexpr size_t kCount = std::size(values);
    Atom argv[kCount + 1] = {};
    for (size_t i = 0; i < kCount; ++i)
        argv[i + 1] = core()->doubleToAtom(values[i]);
    ClassClosure* const records = toplevelOf(this)->getPlayerClass(cid::NetStreamInfo);
    const Atom made = records->construct(int32_t(kCount), argv);
    return isObject(made) ? reinterpret_cast<ScriptObject*>(atomPtrBits(made)) : nullptr;
}

void NetStreamObject::set_client(Atom client)
{
    if (!isObject(client) || isNull(client))
        ErrorClass::throwError(toplevel()->typeErrorClass(), errors::kInvalidParameter);
    ScriptObject* const object = reinterpret_cast<ScriptObject*>(atomPtrBits(client));
    m_client = object == this ? nullptr : object;
}

void NetStreamObject::requireConnected()
{
    NetConnectionObject* const connection = getConnectionObject();
    if (!connection || !connection->isConnected())
        ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kNetConnectionNotConnected);
    requireValid();
}

double NetStreamObject::getMulticastSetting(int index)
{
    requireConnected();
    // The getter waits for the peer-to-peer side's thread to answer; the side converts
    // and clamps, the Numbers pass here unchanged.
    vello::PeerTransport* const side = m_core ? m_core->peerSide() : nullptr;
    return side ? side->multicastProperty(*m_core, index) : 0;
}

void NetStreamObject::setMulticastSetting(int index, double value)
{
    requireConnected();
    // Posted: a getter right after it sees the new value once that work has run.
    if (vello::PeerTransport* const side = m_core ? m_core->peerSide() : nullptr)
        side->setMulticastProperty(*m_core, index, value);
}

bool NetStreamObject::get_audioReliable()
{
    requireValid();
    return m_core && m_core->m_audioReliable != 0;
}

void NetStreamObject::set_audioReliable(bool reliable)
{
    requireValid();
    if (m_core)
        m_core->m_audioReliable = reliable ? 1 : 0;
}

bool NetStreamObject::get_videoReliable()
{
    requireValid();
    return m_core && m_core->m_videoReliable != 0;
}

void NetStreamObject::set_videoReliable(bool reliable)
{
    requireValid();
    if (m_core)
        m_core->m_videoReliable = reliable ? 1 : 0;
}

bool NetStreamObject::get_dataReliable()
{
    requireValid();
    return m_core && m_core->m_dataReliable != 0;
}

void NetStreamObject::set_dataReliable(bool reliable)
{
    requireValid();
    if (m_core)
        m_core->m_dataReliable = reliable ? 1 : 0;
}

void NetStreamObject::requireSampleAccess()
{
    requireConnected();
    // The transport's connected flag stands for its readiness.
    vello::PeerTransport* const side = m_core ? m_core->peerSide() : nullptr;
    const bool ready = side && side->state() == 1 && side->isConnected();
    if (!ready || m_core->m_mode != vello::NetStream::kPublishing)
        ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kInvalidNetStream);
}

bool NetStreamObject::get_audioSampleAccess()
{
    requireSampleAccess();
    return m_core->m_audioSampleAccess != 0;
}

void NetStreamObject::set_audioSampleAccess(bool value)
{
    requireSampleAccess();
    m_core->m_audioSampleAccess = value ? 1 : 0;
}

bool NetStreamObject::get_videoSampleAccess()
{
    requireSampleAccess();
    return m_core->m_videoSampleAccess != 0;
}

void NetStreamObject::set_videoSampleAccess(bool value)
{
    requireSampleAccess();
    m_core->m_videoSampleAccess = value ? 1 : 0;
}

String* NetStreamObject::identityText(uint32_t command)
{
    requireConnected();
    return callNativeForText(&vello::NetStream::dispatchCommand, int32_t(command));
}

ArrayObject* NetStreamObject::get_peerStreams()
{
    auto* const arrays = static_cast<ArrayClass*>(toplevel()->arrayClass());
    ArrayObject* const copy = arrays->newArray();
    if (ArrayObject* const list = m_peerStreams) {
        const uint32_t length = list->getLength();
        for (uint32_t index = 0; index < length; ++index) {
            const Atom entry = list->getUintProperty(index);
            if (!isNullOrUndefined(entry))
                copy->push(&entry, 1);
        }
    }
    return copy;
}

ScriptObject* NetStreamObject::get_multicastInfo()
{
    requireValid();
    // Four rates, eight counts to and from peers, the server's two rates and two counts,
    // IP multicast's rate and two counts: the record's constructor takes them in order.
    vello::PeerMulticastFigures values{};
    if (!m_core || !m_core->getMulticastInfo(values))
        return nullptr;
    constexpr size_t kCount = std::size(values);
    Atom argv[kCount + 1] = {};
    for (size_t i = 0; i < kCount; ++i)
        argv[i + 1] = core()->doubleToAtom(values[i]);
    ClassClosure* const records = toplevelOf(this)->getPlayerClass(cid::NetStreamMulticastInfo);
    const Atom made = records->construct(int32_t(kCount), argv);
    return isObject(made) ? reinterpret_cast<ScriptObject*>(atomPtrBits(made)) : nullptr;
}

namespace {

// The levels of a SoundTransform in the order of the core stream's five values (volume,
// ll, lr, rl, rr): the left-to-right share feeds the left input into the right output.
constexpr const char* kTransformLevels[5] = {"volume", "leftToLeft", "rightToLeft", "leftToRight", "rightToRight"};

// A SoundTransform crosses as its script object: its class is the media folder's, above
// this one, and derives from ScriptObject alone.
ScriptObject* transformObject(SoundTransformObject* transform)
{
    return reinterpret_cast<ScriptObject*>(transform);
}

} // namespace

SoundTransformObject* NetStreamObject::get_soundTransform()
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    ScriptObject* const made = toplevel->constructObject(toplevel->getPlayerClass(cid::SoundTransform), "");
    requireValid();
    if (const int32_t* const values = m_core && made ? m_core->soundTransform() : nullptr) {
        for (size_t i = 0; i < std::size(kTransformLevels); ++i)
            toplevel->setPublicProperty(made, core()->internConstantString(kTransformLevels[i]),
                                        core()->doubleToAtom(values[i] / 100.0));
    }
    return reinterpret_cast<SoundTransformObject*>(made);
}

void NetStreamObject::set_soundTransform(SoundTransformObject* transform)
{
    if (!transform)
        return;
    requireValid();
    if (!m_core)
        return;
    PlayerToplevel* const toplevel = toplevelOf(this);
    ScriptObject* const object = transformObject(transform);
    int32_t values[5] = {};
    for (size_t i = 0; i < std::size(kTransformLevels); ++i) {
        const Atom level =
            toplevel->getPublicProperty(object->atom(), core()->internConstantString(kTransformLevels[i]));
        values[i] = AvmCore::doubleToInt32(AvmCore::toNumber(level) * 100);
    }
    m_core->setSoundTransform(values);
}

bool NetStreamObject::get_checkPolicyFile()
{
    requireValid();
    return m_core && m_core->m_checkPolicyFile != 0;
}

void NetStreamObject::set_checkPolicyFile(bool state)
{
    requireValid();
    if (m_core)
        m_core->m_checkPolicyFile = state ? 1 : 0;
}

uint32_t NetStreamObject::get_objectEncoding()
{
    if (NetConnectionObject* const connection = getConnectionObject())
        return connection->get_objectEncoding();
    auto* const connections = static_cast<NetConnectionClass*>(toplevelOf(this)->getPlayerClass(cid::NetConnection));
    return connections ? connections->get_defaultObjectEncoding() : 3;
}

Atom NetStreamObject::invoke(uint32_t index, const Atom* args, uint32_t count)
{
    return invokeBridged(this, index, args, count);
}

Atom NetStreamObject::invokeWithArgsArray(uint32_t index, ArrayObject* args)
{
    return invokeBridgedArray(this, index, args);
}

bool NetStreamObject::callScriptMethod(const char* name, const vello::ScriptAtom* args, int32_t count,
                                       ScriptObject* target, vello::ScriptAtom* result)
{
    ScriptObject* const receiver = !target || target == this ? getClientOrSelf() : target;
    return AvmBridgeObject::callScriptMethod(name, args, count, receiver, result);
}

ScriptObject* NetStreamObject::createOnPlayStatusCompleteObject(NetStreamObject* stream)
{
    if (!stream)
        return nullptr;
    PlayerToplevel* const toplevel = toplevelOf(stream);
    AvmCore* const core = stream->core();
    ScriptObject* answer = nullptr;
    TryFrame frame(core);
    try {
        ClassClosure* const streams = toplevel->getPlayerClass(cid::NetStream);
        Atom argv[] = {streams->atom()};
        const Atom made =
            streams->vtable()->methodEnv(disp::NetStream_static_createOnPlayStatusCompleteObject - 1)->invokeAtoms(0, argv);
        if (isObject(made) && !isNull(made))
            answer = reinterpret_cast<ScriptObject*>(atomPtrBits(made));
        frame.leave();
    } catch (const ScriptException&) {
        frame.restoreForCatch();
        answer = nullptr;
    }
    return answer;
}

// ---- The core stream of an instance

vello::NetStream* NetStreamPlus::create(vello::CorePlayer* player, vello::ScriptNetConnection* owner,
                                        void* scriptObject, int32_t argument)
{
    if (!scriptObject)
        return nullptr;
    auto* const object = dynamic_cast<NetStreamObject*>(static_cast<ScriptObject*>(scriptObject));
    return object ? new NetStreamPlus(player, owner, argument, object) : nullptr;
}

namespace {
std::unique_ptr<vello::PeerStreamArray> makePeerStreamList(const NetStreamPlus* owner);
std::unique_ptr<vello::PeerStreamArray> makeWaitingStreamList(const NetStreamPlus* owner);
} // namespace

// The list is made here, not on first use: the capture thread may be the first to ask.
NetStreamPlus::NetStreamPlus(vello::CorePlayer* player, vello::ScriptNetConnection* owner, int32_t argument,
                             NetStreamObject* object)
    : vello::NetStream(player, owner, argument)
    , m_object(object)
    , m_peerStreamList(makePeerStreamList(this))
    , m_waitingStreamList(makeWaitingStreamList(this))
{
    if (m_object)
        m_object->setCoreStream(this);
}

NetStreamPlus::~NetStreamPlus()
{
    closeStream();
    // The connection's writer stops pulling the stream's queues while the stream is
    // still whole: the loop thread calls into them.
    unregisterOutputs();
    if (NetStreamObject* const object = m_object) {
        m_object = nullptr;
        if (object->coreStream() == this)
            object->setCoreStream(nullptr);
        object->setPeer(nullptr);
    }
}

bool NetStreamPlus::dispatchStatus(const char* code, const char* level, const char* description, const char* details,
                                   const vello::ScriptAtom* info, const vello::StatusName* names,
                                   const uintptr_t* values, bool wantResult)
{
    NetStreamObject* const object = m_object;
    if (!object)
        return false;
    std::vector<const char*> extraNames;
    std::vector<Atom> extraValues;
    for (const vello::StatusName* name = names; name && values; name = name->next) {
        extraValues.push_back(Atom(values[extraNames.size()]));
        extraNames.push_back(name->name);
    }
    extraNames.push_back(nullptr);
    m_dispatchingStatus = 1;
    const bool answer = dispatchNetStatus(object, code, level, description, details, info, extraNames.data(),
                                          extraValues.data(), false);
    m_dispatchingStatus = 0;
    return wantResult && answer;
}

void NetStreamPlus::dispatchRenderEvent()
{
    NetStreamObject* const object = m_object;
    if (!object)
        return;
    AvmCore* const core = object->core();
    TryFrame frame(core);
    try {
        object->dispatchSimpleEvent(core->internConstantString("render"), false, false);
        frame.leave();
    } catch (const ScriptException&) {
        frame.restoreForCatch();
    }
}

bool NetStreamPlus::dispatchResult(bool isResult, vello::ScriptObject* target, const vello::ScriptAtom* argument)
{
    void* const recorded = target ? vello::as3PeerOf(target) : nullptr;
    auto* const handler = recorded ? dynamic_cast<ResponderObject*>(static_cast<ScriptObject*>(recorded)) : nullptr;
    if (!handler || !m_object)
        return false;
    const Atom converted =
        argument ? convertScriptAtomToAtom(toplevelOf(m_object), *argument) : undefinedAtom;
    return callHandler(handler, isResult ? handler->resultFunction() : handler->statusFunction(), converted);
}

bool NetStreamPlus::convertValue(uintptr_t value, vello::ScriptAtom& out)
{
    if (!m_object)
        return false;
    convertAtomToScriptAtom(&out, toplevelOf(m_object), Atom(value), nullptr);
    return true;
}

void NetStreamPlus::callSeekPoint(double seconds, double position)
{
    NetStreamObject* const object = m_object;
    vello::CorePlayer* const player = object ? corePlayerOf(object) : nullptr;
    if (!player)
        return;
    vello::ScriptAtom args[2];
    args[0].setNumber(*player, seconds);
    args[1].setNumber(*player, position);
    object->callScriptMethod("onSeekPoint", args, 2, object, nullptr);
    args[0].release();
    args[1].release();
}

void NetStreamPlus::runInClientCodeContext(const std::function<void()>& body)
{
    vello::SecurityContext* const context = m_clientObject ? m_clientObject->securityContext() : nullptr;
    vello::ScriptPlayer* const movie = context ? context->getScriptPlayer() : nullptr;
    PlayerAvmCore* const core = m_object ? m_object->playerCore() : nullptr;
    PlayerCodeContext* const code = movie && core ? movie->newCodeContext() : nullptr;
    if (!code) {
        body();
        return;
    }
    // Linked for the body's life and unlinked on every way out, as a player call's frame.
    struct Entered {
        Entered(PlayerAvmCore* core, CodeContext* code)
            : m_core(core)
        {
            m_frame.enter(core, code, core->defaultXmlNamespace());
        }
        ~Entered() { m_frame.exit(m_core); }
        PlayerAvmCore* m_core;
        MethodFrame m_frame;
    } entered(core, code);
    body();
}

namespace {

// A stream object's "peerStreams" Array as the core stream reads and changes it.
class PeerStreamList final : public vello::PeerStreamArray {
public:
    // The list the owner's "peerStreams" is, or with `waiting` its connection's
    // "unconnectedPeerStreams".
    explicit PeerStreamList(const NetStreamPlus* owner, bool waiting = false)
        : m_owner(owner)
        , m_waiting(waiting)
    {
    }

    uint32_t length() const override
    {
        ArrayObject* const list = array();
        return list ? list->getLength() : 0;
    }
    void* objectAt(uint32_t index) const override
    {
        ArrayObject* const list = array();
        const Atom entry = list ? list->getUintProperty(index) : undefinedAtom;
        if (!isObject(entry) || isNull(entry))
            return nullptr;
        return static_cast<void*>(reinterpret_cast<ScriptObject*>(atomPtrBits(entry)));
    }
    bool isDefinedAt(uint32_t index) const override
    {
        ArrayObject* const list = array();
        return list && !isUndefined(list->getUintProperty(index));
    }
    void deleteAt(uint32_t index) override
    {
        if (ArrayObject* const list = array())
            list->delUintProperty(index);
    }
    void push(void* object) override
    {
        ArrayObject* const list = array();
        if (!list || !object)
            return;
        const Atom entry = static_cast<ScriptObject*>(object)->atom();
        list->push(&entry, 1);
    }

private:
    ArrayObject* array() const
    {
        NetStreamObject* const object = m_owner->scriptObject();
        if (!m_waiting)
            return object ? object->peerStreams() : nullptr;
        vello::ScriptNetConnection* const connection = object ? m_owner->m_connection : nullptr;
        void* const owner = connection ? connection->as3Object() : nullptr;
        return owner ? static_cast<NetConnectionObject*>(static_cast<ScriptObject*>(owner))->unconnectedPeerStreams()
                     : nullptr;
    }
    const NetStreamPlus* m_owner;
    bool m_waiting;
};

std::unique_ptr<vello::PeerStreamArray> makePeerStreamList(const NetStreamPlus* owner)
{
    return std::make_unique<PeerStreamList>(owner);
}

std::unique_ptr<vello::PeerStreamArray> makeWaitingStreamList(const NetStreamPlus* owner)
{
    return std::make_unique<PeerStreamList>(owner, true);
}

} // namespace

vello::PeerStreamArray* NetStreamPlus::peerStreams()
{
    return m_object ? m_peerStreamList.get() : nullptr;
}

vello::PeerStreamArray* NetStreamPlus::unconnectedPeerStreams()
{
    return m_object ? m_waitingStreamList.get() : nullptr;
}

bool NetStreamPlus::callScriptPeerConnect(vello::NetStream* subscriber)
{
    NetStreamObject* const object = m_object;
    // Without the instance, as without a handler, the peer is let in.
    if (!object)
        return true;
    AvmCore* const core = object->core();
    auto* const toplevel = toplevelOf(object);
    auto* const subscriberObject = subscriber ? static_cast<ScriptObject*>(subscriber->getScriptObject()) : nullptr;
    ScriptObject* const client = object->getClientOrSelf();
    bool accepted = false;
    TryFrame frame(core);
    try {
        const Atom method = toplevel->getPublicProperty(client->atom(), core->internConstantString("onPeerConnect"));
        if (!isObject(method) || isNull(method)) {
            accepted = true;
        } else {
            Atom argv[] = {client->atom(), subscriberObject ? subscriberObject->atom() : nullObjectAtom};
            const Atom answer = reinterpret_cast<ScriptObject*>(atomPtrBits(method))->call(1, argv);
            accepted = answer != falseAtom;
        }
        frame.leave();
    } catch (const ScriptException&) {
        frame.restoreForCatch();
        accepted = false;
    }
    return accepted;
}

} // namespace ovrik
