#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/StreamFileSource.h"

#include "net/http/security/SecurityScopes.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "net/rtmp/RtmpChunkStream.h"
#include "player/core/CString.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/display/VideoDecompressor.h"
#include "player/display/VideoFrames.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/UrlRequests.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"
#include "player/sound/CoreSpeaker.h"
#include "player/sound/SoundChannel.h"
#include "player/sound/SoundMix.h"

#include "platform/Assert.h"

#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

namespace vello {

using media::QKMessage;

namespace {

StreamFileSourceFactory g_fileSourceFactory = nullptr;

VideoMessageQueue* videoMessageQueueOf(NetStream* stream)
{
    return stream;
}

// The VP6 decoder of a stream reads its queued video wherever streams are linked in.
[[maybe_unused]] const bool g_videoMessageQueueInstalled = (setVideoMessageQueueHook(&videoMessageQueueOf), true);

constexpr int kCommandChannel = 2;

ScriptAtom objectAtom(ScriptObject* object)
{
    return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
}

void setObjectMember(CorePlayer& player, ScriptObject* object, const char* name, const ScriptAtom& value)
{
    ScriptAtom key;
    player.scriptNames().makeName(key, name);
    object->setMember(key, value, 0);
    key.release();
}

void setTextMember(CorePlayer& player, ScriptObject* object, const char* name, const char* text)
{
    ScriptAtom value;
    value.setCString(player, text, player.version().currentSwfVersion());
    setObjectMember(player, object, name, value);
    value.release();
}

void putAmf0String(std::vector<uint8_t>& out, const char* text)
{
    const size_t length = std::strlen(text);
    out.push_back(0x02);
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(length));
    out.insert(out.end(), text, text + length);
}

void putAmf0Number(std::vector<uint8_t>& out, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out.push_back(0x00);
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(uint8_t(bits >> shift));
}

void putAmf0Boolean(std::vector<uint8_t>& out, bool value)
{
    out.push_back(0x01);
    out.push_back(value ? 1 : 0);
}

// A member name of an AMF0 object: the length and the bytes, without a marker.
void putAmf0Key(std::vector<uint8_t>& out, const char* name)
{
    const size_t length = std::strlen(name);
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(length));
    out.insert(out.end(), name, name + length);
}

// The AMF3 form (type 17 with its leading zero byte) when the stream has a script object
// and the encoding in force is 3.
void sendCommand(RtmpMessageQueue& queue, std::vector<uint8_t> bytes, bool amf3)
{
    uint8_t type = 20;
    if (amf3) {
        bytes.insert(bytes.begin(), 0x00);
        type = 17;
    }
    sendRtmpMessage(queue, type, bytes.data(), uint32_t(bytes.size()), netTimeMs());
}

bool isGroupSpecifier(const std::string& text)
{
    return text.size() >= 2 && (text[0] == 'G' || text[0] == 'g') && text[1] == ':';
}

VideoFrames* videoFramesOf(DisplayTimeline* timeline)
{
    SObject* const root = timeline ? timeline->rootObject : nullptr;
    if (!root || root->characterType != NetStream::kVideoCharacter)
        return nullptr;
    return dynamic_cast<VideoFrames*>(root->attr().videoDisplay.get());
}

} // namespace

void installStreamFileSourceFactory(StreamFileSourceFactory factory)
{
    g_fileSourceFactory = factory;
}

StreamFileSourceFactory streamFileSourceFactory()
{
    return g_fileSourceFactory;
}

NetStream::NetStream(CorePlayer* player, ScriptNetConnection* connection, int32_t creatorArgument)
    : m_connection(connection)
    , m_playback(player)
    , m_publishQueue(connection)
    , m_creatorArgument(creatorArgument)
    , m_player(player)
    , m_publishClock(connection)
{
    registerOutputs();
    m_soundPlayer = new CoreSpeaker(player, this);
    m_playback.setOwner(this);
    for (RateRecord& record : m_rates)
        record.init(m_connection);
}

NetStream::~NetStream()
{
    // The subclass is gone by now, and its script object with it.
    m_destroying = true;
    detachConnection();
    // The buffer outlives the members it would read of its stream.
    m_playback.setOwner(nullptr);
    ThreadConsumerList::clear(&m_videoConsumers);
    ThreadConsumerList::clear(&m_audioConsumers);
    // A stream that was never closed still holds its decoder and its file source.
    releaseVideoDecoder();
    {
        Gelmo::CriticalSectionGuard guard(m_audioConsumerLock);
        delete m_fileStream;
        m_fileStream = nullptr;
    }
    delete m_soundPlayer;
    m_soundPlayer = nullptr;
    media::clearAvcSequenceHeader(m_avcHeader);
}

void NetStream::addAudioConsumer(DisplayTimeline* timeline, void* slot, bool exclusive)
{
    Gelmo::CriticalSectionGuard guard(m_audioConsumerLock);
    if (exclusive)
        ThreadConsumerList::clear(&m_audioConsumers);
    ThreadConsumerList::add(&m_audioConsumers, timeline, slot);
}

void NetStream::removeAudioConsumer(DisplayTimeline* timeline)
{
    Gelmo::CriticalSectionGuard guard(m_audioConsumerLock);
    ThreadConsumerList::remove(&m_audioConsumers, timeline);
}

void NetStream::addVideoConsumer(DisplayTimeline* timeline, void* slot, bool exclusive)
{
    Gelmo::CriticalSectionGuard guard(m_videoConsumerLock);
    if (exclusive)
        ThreadConsumerList::clear(&m_videoConsumers);
    ThreadConsumerList::add(&m_videoConsumers, timeline, slot);
    m_videoConsumersChanged = 1;
    noteVideoDisplayConsumers();
    if (m_fileStream && timeline && timeline->rootObject && timeline->rootObject->characterType == kVideoCharacter
        && m_playback.m_buffering)
        m_fileStream->setFirstFrameFlags();
}

void NetStream::removeVideoConsumer(DisplayTimeline* timeline)
{
    Gelmo::CriticalSectionGuard guard(m_videoConsumerLock);
    ThreadConsumerList::remove(&m_videoConsumers, timeline);
    noteVideoDisplayConsumers();
}

bool NetStream::hasVideoDisplayConsumer()
{
    return m_videoDisplayConsumer.load(std::memory_order_acquire);
}

void NetStream::noteVideoDisplayConsumers()
{
    bool found = false;
    for (const ThreadConsumerNode* node = m_videoConsumers.head; node && !found; node = node->next) {
        const DisplayTimeline* const timeline = ThreadConsumerNode::target(node);
        found = timeline && timeline->rootObject && timeline->rootObject->characterType == kVideoCharacter;
    }
    m_videoDisplayConsumer.store(found, std::memory_order_release);
}

void NetStream::resetForPlay()
{
    if (!m_connection || !m_connection->isConnected())
        return;
    if (m_player) {
        if (CoreSoundMix* mix = m_player->globalSoundMix(true))
            mix->serviceChannels(m_player);
    }
    m_streamId = 0;
    unregisterOutputs();
    m_publishQueue.recreateSources();
    m_publishQueue.setConnection(m_connection);
    registerOutputs();
    if (m_paused && (m_playback.m_bufferTime == 0 || !m_playback.m_pausePending))
        sendPause(true);
}

void NetStream::sendStatus(const char* level, const char* code, const char* description)
{
    std::vector<uint8_t> bytes;
    putAmf0String(bytes, "onStatus");
    putAmf0Number(bytes, 0);
    bytes.push_back(0x05);
    bytes.push_back(0x03);
    putAmf0Key(bytes, "level");
    putAmf0String(bytes, level ? level : "");
    putAmf0Key(bytes, "code");
    putAmf0String(bytes, code ? code : "");
    if (description) {
        putAmf0Key(bytes, "description");
        putAmf0String(bytes, description);
    }
    bytes.insert(bytes.end(), {0x00, 0x00, 0x09});
    sendMessage(makeRtmpMessage(*m_channels[kCommandChannel], 20, bytes.data(), uint32_t(bytes.size()), netTimeMs()),
                kCommandChannel, false);
}

void NetStream::sendSampleAccess()
{
    std::vector<uint8_t> bytes;
    putAmf0String(bytes, "|RtmpSampleAccess");
    putAmf0Boolean(bytes, m_audioSampleAccess != 0);
    putAmf0Boolean(bytes, m_videoSampleAccess != 0);
    sendMessage(makeRtmpMessage(*m_channels[kCommandChannel], 18, bytes.data(), uint32_t(bytes.size()), netTimeMs()),
                kCommandChannel, false);
}

void NetStream::sendPlayBegin()
{
    sendSampleAccess();
    const uint8_t bytes[6] = {0,
                              0,
                              uint8_t(m_streamId >> 24),
                              uint8_t(m_streamId >> 16),
                              uint8_t(m_streamId >> 8),
                              uint8_t(m_streamId)};
    QKMessage* const message = makeRtmpMessage(*m_channels[kCommandChannel], 4, bytes, sizeof bytes, 0);
    if (message)
        message->setStreamId(0);
    sendMessage(message, kCommandChannel, false);
}

void NetStream::registerOutputs()
{
    // Audio gets the largest share of the link and video the smallest, so that sound
    // keeps flowing when pictures fall behind; commands sit between.
    static constexpr uint32_t kWeights[4] = {100, 1, 10, 10};
    NetConnectionIO* const transport = m_connection ? m_connection->transport() : nullptr;
    m_outputWriter = transport ? &transport->writer() : nullptr;
    for (size_t index = 0; index < m_channels.size(); ++index) {
        m_channels[index] = std::make_unique<RtmpMessageQueue>(m_connection, this);
        // The channel holds back while its peer flow, once one is open, takes no data.
        m_channels[index]->setPeerSendFlow(&m_peerFlows[index]);
        if (index == 0)
            m_channels[index]->setBound(1'000, 500);
        else
            m_channels[index]->setBound(-1, 1);
        if (!m_outputWriter)
            continue;
        void* const number = reinterpret_cast<void*>(uintptr_t(index));
        m_outputWriter->addChannel(m_channels[index]->takeChannel(), kWeights[index], number);
        if (index < 2) {
            if (std::unique_ptr<RtmpChunkStream> source = m_publishQueue.takeWriterSource(int(index)))
                m_outputWriter->addChannel(std::move(source), kWeights[index], number);
        }
    }
}

void NetStream::unregisterOutputs()
{
    NetConnectionIO* const transport = m_connection ? m_connection->transport() : nullptr;
    RtmpChunkWriter* const writer = std::exchange(m_outputWriter, nullptr);
    if (!transport || &transport->writer() != writer)
        return;
    const auto close = [writer](RtmpChunkStream* record) {
        if (record)
            writer->closeChannel(record);
    };
    close(m_channels[0] ? m_channels[0]->channel() : nullptr);
    close(m_publishQueue.writerSource(0));
    close(m_channels[1] ? m_channels[1]->channel() : nullptr);
    close(m_publishQueue.writerSource(1));
    close(m_channels[2] ? m_channels[2]->channel() : nullptr);
    close(m_channels[3] ? m_channels[3]->channel() : nullptr);
}

int32_t NetStream::movieSwfVersion() const
{
    return m_player ? m_player->version().currentSwfVersion() : 0;
}

void NetStream::onBufferReset()
{
    m_clientSeekState = 0;
    m_timeReset = 1;
    if (m_videoDecoder) {
        if (m_fileStream)
            m_videoDecoder->notifyPlatformDecoder(1, 0);
        else
            m_videoDecoder->notifyPlatformDecoderAlt(1, 1);
    }
}

// ---- Measures and entries.

uint32_t NetStream::bufferLengthMs()
{
    if (m_mode == kPlaying) {
        if (m_playback.m_bufferTime != 0)
            return m_playback.bufferLength();
        if (m_unbufferedQueue.active())
            return m_unbufferedQueue.span();
        return 0;
    }
    if (m_mode == kPublishing)
        return m_publishQueue.lockedSpan();
    return 0;
}

double NetStream::queueLengthSeconds(int index)
{
    double ms = 0;
    if (m_mode == kPlaying) {
        if (m_unbufferedQueue.active())
            ms = m_unbufferedQueue.listSpan(index);
        else if (m_playback.m_bufferTime != 0)
            ms = m_playback.queueSpan(index);
    } else if (m_mode == kPublishing && m_publishQueue.hasBufferTime()) {
        ms = m_publishQueue.listSpan(index);
    }
    return ms / 1000.0;
}

double NetStream::queueByteLength(int index)
{
    if (m_mode == kPlaying) {
        if (m_playback.m_bufferTime != 0)
            return m_playback.queueBytes(index);
        if (m_unbufferedQueue.active())
            return m_unbufferedQueue.listBytes(index);
    } else if (m_mode == kPublishing && m_publishQueue.hasBufferTime()) {
        return m_publishQueue.listBytes(index);
    }
    return 0;
}

QKMessage* NetStream::bufferedVideoMessageAt(int32_t index)
{
    return m_playback.m_bufferTime != 0 ? m_playback.videoMessageAt(index) : nullptr;
}

bool NetStream::isSeekDataReady()
{
    if (m_clientSeekState != 1)
        return true;
    Gelmo::CriticalSectionGuard guard(m_playback.lock());
    const QKMessage* const head = m_playback.head(1);
    if (!head)
        return false;
    if (!isAvcVideo(*head))
        return true;
    return m_playback.hasSeekEnd();
}

void NetStream::applyBufferTime(uint32_t time, bool full)
{
    {
        Gelmo::CriticalSectionGuard guard(m_playback.lock());
        m_playback.m_bufferTime = time;
    }
    m_publishQueue.setBufferTime(time);
    if (full || time == 0) {
        m_playback.reset(true, false);
        m_publishQueue.reset();
    }
    if (time != 0) {
        if (m_mode == kPlaying) {
            Gelmo::CriticalSectionGuard guard(m_unbufferedQueue.lock());
            m_unbufferedQueue.setActive(false);
        } else if (m_mode == kPublishing) {
            m_channels[0]->discardOutgoing();
            m_channels[1]->discardOutgoing();
        }
    }
}

void NetStream::truncateBufferAt(uint32_t time, bool addEndMarker)
{
    if (m_fileStream || m_playback.m_bufferTime == 0)
        return;
    m_playback.truncateAt(time, addEndMarker);
}

void NetStream::sendTransmitState(bool start)
{
    int32_t lastTime = 0;
    {
        Gelmo::CriticalSectionGuard guard(m_playback.lock());
        m_transmitStopped = start ? 0 : 1;
        m_playback.m_pauseSent = 1;
        lastTime = m_playback.m_lastMessageTime;
    }
    std::vector<uint8_t> bytes;
    putAmf0String(bytes, start ? "startTransmit" : "stopTransmit");
    putAmf0Number(bytes, 0);
    bytes.push_back(0x05);
    putAmf0Boolean(bytes, isPaused());
    putAmf0Number(bytes, lastTime);
    sendCommand(*m_channels[kCommandChannel], std::move(bytes), scriptObjectOrNull() && streamObjectEncoding() > 2);
}

void NetStream::sendPause(bool force)
{
    if (m_fileStream)
        return;
    if (!force && (m_playback.m_bufferTime == 0 || !m_playback.m_pausePending || !m_playback.m_bufferManaged))
        return;
    int32_t lastTime = 0;
    {
        Gelmo::CriticalSectionGuard guard(m_playback.lock());
        lastTime = m_playback.m_lastMessageTime;
    }
    std::vector<uint8_t> bytes;
    putAmf0String(bytes, "pause");
    putAmf0Number(bytes, 0);
    bytes.push_back(0x05);
    putAmf0Boolean(bytes, true);
    putAmf0Number(bytes, lastTime);
    {
        Gelmo::CriticalSectionGuard guard(m_playback.lock());
        m_playback.m_pauseSent = 1;
    }
    ++m_playback.m_pendingPauseNotifies;
    if (m_channels[kCommandChannel])
        sendCommand(*m_channels[kCommandChannel], std::move(bytes), scriptObjectOrNull() && streamObjectEncoding() > 2);
    m_playback.m_pausePending = 0;
}

void NetStream::sendUserControl(const uint8_t* payload, uint32_t length)
{
    NetConnectionIO* const transport = m_connection ? m_connection->transport() : nullptr;
    if (!transport)
        return;
    transport->writer().sendUserControl(payload, length);
    transport->wake();
}

void NetStream::moveBufferToUnbuffered()
{
    for (int index : {2, 1}) {
        while (QKMessage* const message = m_playback.takeHead(index))
            m_unbufferedQueue.append(message);
    }
    while (QKMessage* const message = m_playback.takeHead(0)) {
        const uint32_t d = message->dataBytes();
        if (d > 1 && (message->payload()[0] >> 4) == 10 && message->payload()[1] == 0) {
            // The AAC configuration plays now; the audio behind it stays buffered.
            playAudioMessage(message);
            break;
        }
        media::releaseQKMessage(message);
    }
}

void NetStream::setBufferTime(uint32_t time)
{
    const uint32_t old = m_bufferTime;
    if (time == 0 && old > 0 && !m_fileStream) {
        if (m_playback.m_bufferTime != 0 && isPaused() && m_playback.m_pausePending) {
            sendPause(false);
            if (m_playback.m_userPaused && m_playback.m_bufferManaged)
                time = 100;
        }
        moveBufferToUnbuffered();
    }
    if (time != m_bufferTime) {
        m_bufferTime = time;
        applyBufferTime(time, false);
        if (m_connection) {
            if (m_peerIdIsPeer) {
                // A peer stream starts its buffer over instead of telling a server.
                if (m_playback.m_bufferTime != 0 && m_playback.m_userPaused && m_playback.m_resumePending &&
                    !m_fileStream) {
                    m_playback.reset(false, true);
                    {
                        Gelmo::CriticalSectionGuard guard(m_playback.lock());
                        m_playback.m_pauseSent = 0;
                    }
                    m_playback.m_resumePending = 0;
                } else {
                    m_playback.reset(false, false);
                }
                m_audioSampleAccessGranted = 0;
                m_videoSampleAccessGranted = 0;
            } else if (!m_directPublisher && !isGroupSpecifier(m_peerId)) {
                const uint32_t id = uint32_t(m_streamId);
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
                sendUserControl(message, sizeof message);
            }
        }
        if (m_fileStream)
            m_playback.checkFull(nullptr);
    }
    if (time == 0) {
        if (CoreSpeaker* const speaker = currentSoundPlayer())
            speaker->resetFormat();
        if (old > 0) {
            moveBufferToUnbuffered();
            setClientSeekState(0);
        }
    } else if (old == 0) {
        {
            Gelmo::CriticalSectionGuard guard(m_playback.lock());
            Gelmo::CriticalSectionGuard queue(m_unbufferedQueue.lock());
            m_playback.m_waitKeyFrame = m_unbufferedQueue.keyFrameWait() ? 1 : 0;
        }
        for (int index : {2, 1}) {
            while (QKMessage* const message = m_unbufferedQueue.takeHead(index))
                m_playback.enqueue(message, false);
        }
        setClientSeekState(0);
    }
}

void NetStream::queueUnbuffered(QKMessage* message)
{
    Gelmo::CriticalSectionGuard guard(m_unbufferedQueue.lock());
    m_unbufferedQueue.setActive(true);
    m_unbufferedQueue.append(message);
}

namespace {

// The locks each thread entered through `lockMessageQueue`, innermost last. The queue in
// use can change between the enter and the leave (the transport marks the unbuffered
// queue active, a script gives a buffer time), so the leave gives back what was entered
// rather than deciding again.
struct EnteredQueueLock {
    const NetStream* stream;
    Gelmo::CriticalSection* lock;
};
thread_local std::vector<EnteredQueueLock> t_enteredQueueLocks;

} // namespace

void NetStream::lockMessageQueue()
{
    // Each flag is read under the lock it belongs to; the unbuffered queue's is left
    // before the buffer's is entered, so no two are held at once.
    Gelmo::CriticalSection* entered = &m_unbufferedQueue.lock();
    entered->enter();
    if (!m_unbufferedQueue.active()) {
        entered->leave();
        entered = &m_playback.lock();
        entered->enter();
        if (m_playback.m_bufferTime == 0) {
            entered->leave();
            entered = nullptr;
        }
    }
    t_enteredQueueLocks.push_back({this, entered});
}

void NetStream::leaveActiveQueueLock()
{
    for (auto at = t_enteredQueueLocks.end(); at != t_enteredQueueLocks.begin();) {
        --at;
        if (at->stream != this)
            continue;
        Gelmo::CriticalSection* const entered = at->lock;
        t_enteredQueueLocks.erase(at);
        if (entered)
            entered->leave();
        return;
    }
    TARMO_ASSERT(!"a queue lock left that this thread did not enter");
}

// ---- Status and results.

bool NetStream::dispatchStatus(const char* code, const char* level, const char* description, const char* details,
                               const ScriptAtom* info, const StatusName* names, const uintptr_t* values,
                               bool wantResult)
{
    CorePlayer& player = *m_player;
    const StrictModeManager scope(player, m_clientObject ? m_clientObject->securityContext() : nullptr);
    m_dispatchingStatus = 1;
    bool isError = false;
    ScriptAtom infoValue;
    if (info) {
        infoValue = *info;
        const ScriptAtom plain = info->unboxed();
        if (plain.tag() == ScriptAtom::kObject && plain.object()) {
            ScriptAtom levelValue;
            if (player.scriptLookup().getPropertyByName(plain.object(), "level", levelValue, 0, nullptr)) {
                const OwnedCString text(player.scriptConversions().toString(levelValue));
                isError = text && strcasecmp(text.get(), "error") == 0;
            }
            levelValue.release();
        }
    } else {
        ScriptObject* const created = player.newScriptObject();
        setTextMember(player, created, "code", code);
        setTextMember(player, created, "level", level);
        isError = level && strcasecmp(level, "error") == 0;
        if (description)
            setTextMember(player, created, "description", description);
        if (details)
            setTextMember(player, created, "details", details);
        // Converting the values needs the newer engine's object of the stream.
        if (scriptObjectOrNull()) {
            int index = 0;
            for (const StatusName* name = names; name && values; name = name->next, ++index) {
                ScriptAtom converted;
                if (convertValue(values[index], converted))
                    setObjectMember(player, created, name->name, converted);
                converted.release();
            }
        }
        infoValue = objectAtom(created);
    }
    player.stack().push(infoValue);
    bool aborted = false;
    if (m_clientObject) {
        ScriptAtom method;
        player.scriptNames().makeName(method, "onStatus");
        aborted = player.callMethod(m_clientObject, nullptr, method, 1);
        method.release();
        if (aborted)
            player.abortPendingActions(1);
    }
    ScriptAtom answer = player.stack().pop();
    bool result = wantResult && answer.word() == ScriptAtom::kTrue;
    answer.release();
    if (!aborted && isError && !result && m_connection)
        result = m_connection->dispatchStatus(code, level, description, &infoValue, wantResult);
    m_dispatchingStatus = 0;
    return result;
}

bool NetStream::dispatchResult(bool isResult, ScriptObject* target, const ScriptAtom* argument)
{
    CorePlayer& player = *m_player;
    player.stack().push(argument ? *argument : ScriptAtom());
    bool aborted = false;
    if (target) {
        ScriptAtom method;
        player.scriptNames().makeName(method, isResult ? "onResult" : "onStatus");
        aborted = player.callMethod(target, nullptr, method, 1);
        method.release();
        if (aborted)
            player.abortPendingActions(1);
    }
    ScriptAtom dropped = player.stack().pop();
    dropped.release();
    return aborted;
}

// ---- Decoder questions, sound and lists.

int32_t NetStream::decoderUnitsNeeded() const
{
    return m_videoDecoder ? m_videoDecoder->unitsNeeded() : 0;
}

bool NetStream::decoderAcceptsMessage(int32_t value) const
{
    return m_videoDecoder ? m_videoDecoder->acceptsMessage(value) : false;
}

bool NetStream::isDecoderActive() const
{
    return m_videoDecoder && m_videoDecoder->playbackState().active();
}

void NetStream::setSoundTransform(const int32_t transform[5])
{
    if (!m_soundTransform) {
        m_soundTransform = std::make_unique<int32_t[]>(5);
        const int32_t defaults[5] = {100, 100, 0, 0, 100};
        std::copy(defaults, defaults + 5, m_soundTransform.get());
    }
    std::copy(transform, transform + 5, m_soundTransform.get());
    if (CSoundChannel* channel = m_playback.m_soundChannel) {
        media::SoundXform xform;
        xform.volume = transform[0];
        xform.ll = transform[1];
        xform.lr = transform[2];
        xform.rl = transform[3];
        xform.rr = transform[4];
        channel->setTransform(xform);
    }
}

CoreSpeaker* NetStream::currentSoundPlayer()
{
    Gelmo::CriticalSectionGuard guard(m_audioConsumerLock);
    if (const ThreadConsumerNode* const first = m_audioConsumers.head) {
        auto* const timeline = dynamic_cast<ScriptThread*>(ThreadConsumerNode::target(first));
        if (timeline && timeline->coreSpeaker)
            return timeline->coreSpeaker.get();
    }
    return m_soundPlayer;
}

bool NetStream::unlinkFromList(NetStream** head, NetStream* stream)
{
    for (NetStream** link = head; *link; link = &(*link)->m_nextStream) {
        if (*link == stream) {
            *link = stream->m_nextStream;
            stream->m_nextStream = nullptr;
            return true;
        }
    }
    return false;
}

void NetStream::postRequestCallback(SecurityCallbackData& data, int32_t)
{
    std::unique_ptr<URLRequest> request = data.takeRelated<URLRequest>();
    if (request && data.m_player)
        static_cast<CorePlayer*>(data.m_player)->urlRequests().postUrlRequest(std::move(request));
}

// ---- Closing.

void NetStream::releaseVideoDecoder()
{
    VideoDecompressor* const decoder = m_videoDecoder;
    if (!decoder)
        return;
    m_videoDecoder = nullptr;
    decoder->playbackState().setVisible(false, false);
    decoder->clearStream();
    decoder->release();
}

void NetStream::releaseDisplays()
{
    // The video objects that show this stream are its video consumers; each leaves it.
    std::vector<VideoFrames*> displays;
    {
        Gelmo::CriticalSectionGuard guard(m_videoConsumerLock);
        for (const ThreadConsumerNode* node = m_videoConsumers.head; node; node = node->next) {
            VideoFrames* const frames = videoFramesOf(ThreadConsumerNode::target(node));
            if (frames && frames->source == static_cast<VideoConsumerThreadList*>(this))
                displays.push_back(frames);
        }
    }
    for (VideoFrames* frames : displays)
        frames->detach();
    Gelmo::CriticalSectionGuard guard(m_audioConsumerLock);
    delete m_fileStream;
    m_fileStream = nullptr;
}

void NetStream::closeStream()
{
    if (CoreGlobals::logMask() & (1 << kStatisticsLogCategory))
        logQualityOfService();
    releaseDisplays();
    applyBufferTime(m_playback.m_bufferTime, true);
    if (m_videoDecoder) {
        if (!m_fileStream)
            m_videoDecoder->notifyPlatformDecoder(0, 0);
        Gelmo::CriticalSectionGuard guard(m_videoConsumerLock);
        for (const ThreadConsumerNode* node = m_videoConsumers.head; node; node = node->next) {
            DisplayTimeline* const timeline = ThreadConsumerNode::target(node);
            if (timeline && timeline->rootObject && timeline->rootObject->characterType == kVideoCharacter) {
                m_videoDecoder->detachDecoder(timeline->rootObject);
                break;
            }
        }
    }
    if (m_connection && !m_directPublisher && !m_connection->isNullConnection()) {
        std::vector<uint8_t> bytes;
        putAmf0String(bytes, "closeStream");
        putAmf0Number(bytes, 0);
        bytes.push_back(0x05);
        sendCommand(*m_channels[kCommandChannel], std::move(bytes),
                    scriptObjectOrNull() && m_connection->objectEncoding() == 3);
    }
    // Reset.
    m_paused = 0;
    m_playRequested = 0;
    {
        Gelmo::CriticalSectionGuard guard(m_timeLock);
        m_time = 0;
    }
    m_mode = kIdle;
    {
        Gelmo::CriticalSectionGuard guard(m_fpsLock);
        m_currentFps = 0;
        m_fpsCount = 0;
        m_fpsTimes.fill(0);
    }
    releaseVideoDecoder();
    m_videoCompressor = nullptr;
    {
        Gelmo::CriticalSectionGuard guard(m_unbufferedQueue.lock());
        m_unbufferedQueue.setActive(false);
    }
    m_playback.m_buffering = 0;
    m_playback.m_bufferFull = 0;
    m_playback.m_pendingPauseNotifies = 0;
    m_playback.m_serverStopped = 0;
    m_playback.m_lastVideoTime = -1;
    {
        Gelmo::CriticalSectionGuard guard(m_playback.lock());
        m_playback.m_lastMessageTime = -1;
    }
    m_bufferLimitCap = kBufferLimitCap;
    {
        Gelmo::CriticalSectionGuard guard(m_audioConsumerLock);
        delete m_fileStream;
        m_fileStream = nullptr;
    }
    m_playback.m_audioBaseTime = -1;
    m_playback.m_audioOffset = 0;
    m_playback.m_audioRestart = 0;
    m_playback.m_wallStopped = 1;
    {
        Gelmo::CriticalSectionGuard guard(m_statsLock);
        for (RateRecord& record : m_rates)
            record.reset();
    }
    m_droppedFrames = 0;
    VideoPublishStream::m_droppedFrames = 0;
    m_audioLoss = 0;
    m_videoLoss = 0;
    m_transmitStopped = 0;
}

void NetStream::detachConnection()
{
    ScriptNetConnection* const connection = m_connection;
    if (!connection)
        return;
    unregisterOutputs();
    closeStream();
    if (!connection->isNullConnection() && !m_directPublisher && !isGroupSpecifier(m_peerId)) {
        std::vector<uint8_t> bytes;
        putAmf0String(bytes, "deleteStream");
        putAmf0Number(bytes, 0);
        bytes.push_back(0x05);
        putAmf0Number(bytes, m_streamId);
        const bool amf3 = scriptObjectOrNull() && connection->objectEncoding() == 3;
        sendCommand(m_peerIdIsPeer ? *m_channels[kCommandChannel] : connection->messageQueue(), std::move(bytes),
                    amf3);
    }
    connection->detachStream(this);
    // The peer-to-peer side lets go of the stream and closes its flows.
    if (NetConnectionIO* const transport = connection->transport())
        if (PeerTransport* const peer = transport->peerTransport())
            peer->closeStream(*this);
    m_connection = nullptr;
    m_publishQueue.setConnection(nullptr);
    if (m_clientObject) {
        // The object forgets the stream, and has nothing left to clean up for it.
        m_clientObject->setNativeData(0);
        m_clientObject->setNativeDestructor(nullptr);
    }
    attachCamera(nullptr);
    attachMicrophone(nullptr);
    m_videoSource = nullptr;
    m_audioSource = nullptr;
    delete m_soundPlayer;
    m_soundPlayer = nullptr;
    {
        Gelmo::CriticalSectionGuard guard(m_audioConsumerLock);
        delete m_fileStream;
        m_fileStream = nullptr;
    }
    media::clearAvcSequenceHeader(m_avcHeader);
}

// ---- ConnectionStream.

void NetStream::deliverAudio(QKMessage* message)
{
    // A buffered stream's own channel pulls its audio from the buffer; an unbuffered
    // stream plays it at once.
    if (m_playback.m_bufferTime != 0)
        m_playback.enqueue(message, false);
    else
        playAudioMessage(message);
}

void NetStream::playAudioMessage(QKMessage* message)
{
    if (!message)
        return;
    if (message->dataBytes() > 0 && !isPlayableSoundFormat(message->payload()[0] >> 4)) {
        media::releaseQKMessage(message);
        return;
    }
    updateTimeFromMessage(*message);
    if (message->dataBytes() > 0)
        m_audioCodec = message->payload()[0] >> 4;
    Gelmo::CriticalSectionGuard guard(m_audioConsumerLock);
    if (m_audioConsumers.head) {
        for (const ThreadConsumerNode* node = m_audioConsumers.head; node; node = node->next) {
            // Every consumer but the last plays its own copy.
            std::unique_ptr<QKMessage> own;
            if (node->next)
                own = message->clone();
            else
                own.reset(message);
            auto* const timeline = dynamic_cast<ScriptThread*>(ThreadConsumerNode::target(node));
            if (timeline && own)
                m_lastSoundResult = timeline->startSoundPlayer(std::move(own), this, nullptr);
        }
        return;
    }
    std::unique_ptr<QKMessage> own(message);
    if (!m_soundPlayer)
        return;
    media::SoundXform xform;
    const media::SoundXform* transform = nullptr;
    if (const int32_t* values = m_soundTransform.get()) {
        xform.volume = values[0];
        xform.ll = values[1];
        xform.lr = values[2];
        xform.rl = values[3];
        xform.rr = values[4];
        transform = &xform;
    }
    auto* const root = dynamic_cast<ScriptThread*>(m_player ? m_player->rootPlayer() : nullptr);
    m_lastSoundResult = m_soundPlayer->acceptMessage(std::move(own), root ? root->soundFace() : nullptr, transform);
}

int32_t NetStream::processDataMessage()
{
    QKMessage* const message = m_playback.takeDue(2);
    if (!message)
        return 0;
    const std::unique_ptr<QKMessage> owned(message);
    if (message->type() == 18 && message->dataBytes() == 0) {
        // The end of play: the client hears "onPlayStatus".
        if (m_clientObject && m_player) {
            CorePlayer& player = *m_player;
            ScriptObject* const info = player.newScriptObject();
            setTextMember(player, info, "code", "NetStream.Play.Complete");
            setTextMember(player, info, "level", "status");
            player.stack().push(objectAtom(info));
            ScriptAtom method;
            player.scriptNames().makeName(method, "onPlayStatus");
            if (player.callMethod(m_clientObject, nullptr, method, 1))
                player.abortPendingActions(1);
            method.release();
            ScriptAtom answer = player.stack().pop();
            answer.release();
        }
        m_playStatusPending = 0;
        return 1;
    }
    const uint8_t* body = message->payload();
    int32_t length = int32_t(message->dataBytes());
    if (message->type() == 15 && length > 0) {
        if (body[0] != 0)
            return 0;
        ++body;
        --length;
    }
    runInClientCodeContext([&] { dispatchDataMessage(body, length, nullptr); });
    return 1;
}

void NetStream::deliverVideo(QKMessage* message)
{
    if (m_playback.m_bufferTime == 0) {
        queueUnbuffered(message);
        return;
    }
    m_playback.enqueue(message, false);
}

void NetStream::deliverData(QKMessage* message)
{
    deliverVideo(message);
}

void NetStream::deliverPeerToPeer(QKMessage* message)
{
    // No stream of this player enters peer-to-peer mode (nothing sets the mode: peer
    // streams take their media through the usual inputs), so nothing arrives here; were
    // a stream to, its media would still reach the inputs of their kinds.
    switch (message->type()) {
    case 8:
    case 40: deliverAudio(message); return;
    case 9:
    case 41: deliverVideo(message); return;
    default: deliverData(message); return;
    }
}

void NetStream::onStreamBegin()
{
    // The server begins sending: whatever pause or reset waited for its answer is
    // answered, and its messages are taken again.
    // stand-in: the resume at the kept position comes with the pause protocol.
    Gelmo::CriticalSectionGuard guard(m_playback.lock());
    m_playback.m_pauseSent = 0;
    m_playback.m_resumePending = 0;
}

void NetStream::onStreamEnd(int event)
{
    if (event == 1 || event == 2)
        m_playback.markDataEnded();
}

void NetStream::onValueNotification(uint32_t value, bool stored)
{
    // The server's truncation events: 43 and 45 without the end marker, 44 with it.
    truncateBufferAt(value, stored);
}

void NetStream::clearPending()
{
    // stand-in: the pause protocol's pending flags come with the playback clock; the
    // pause notifications still to be swallowed go.
    m_playback.m_pendingPauseNotifies = 0;
}

void NetStream::onMulticastReset()
{
    // The group started its stream over: the script hears of it, then the play begins
    // again as at a server's stream begin, from an empty buffer.
    dispatchStatus("NetStream.MulticastStream.Reset", "status");
    onStreamBegin();
    resetGroupPlayback();
}

void NetStream::resetGroupPlayback()
{
    const bool userPaused = m_playback.m_userPaused != 0;
    m_playback.reset(false, userPaused);
    if (userPaused) {
        Gelmo::CriticalSectionGuard guard(m_playback.lock());
        m_playback.m_pauseSent = 0;
    }
}

void NetStream::onConnectionLost()
{
    closeStream();
}

void NetStream::deleteAll()
{
    delete this;
}

void NetStream::appendBytes(const uint8_t* bytes, uint32_t length)
{
    m_byteStream.append(bytes, length);
}

void NetStream::onSeekPoint(double seconds, double position)
{
    // Only a newer-engine stream hears of seek points.
    if (scriptObjectOrNull())
        callSeekPoint(seconds, position);
}

void NetStream::ByteStreamLink::enqueueNetworkMessage(QKMessage* message)
{
    m_stream.m_playback.enqueue(message, false);
}

void NetStream::ByteStreamLink::markDataEnded()
{
    m_stream.m_playback.markDataEnded();
}

void deleteConnectionStreams(ScriptNetConnection& connection)
{
    for (;;) {
        ConnectionStream* stream = nullptr;
        {
            Gelmo::CriticalSectionGuard guard(connection.streamLock());
            if (connection.streams().empty())
                return;
            stream = connection.streams().front();
            connection.detachStream(stream);
        }
        delete stream;
    }
}

void netStreamScriptDestructor(ScriptObject* object, NetStream* stream)
{
    if (stream) {
        if (ScriptNetConnection* connection = stream->m_connection) {
            Gelmo::CriticalSectionGuard guard(connection->streamLock());
            connection->detachStream(stream);
        }
        delete stream;
    }
    if (object) {
        object->setNativeDestructor(nullptr);
        object->setNativeData(0);
    }
}

} // namespace vello
