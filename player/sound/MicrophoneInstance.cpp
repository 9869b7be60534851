#include "player/sound/MicrophoneInstance.h"

#include "player/display/DisplayMovie.h"
#include "player/display/DisplayTimeline.h"
#include "player/objects/ScriptObject.h"
#include "player/sound/MicrophoneManager.h"
#include "player/sound/SoundHost.h"

#include "memory/GC.h"
#include "net/http/security/SecurityScopes.h"

#include <cstring>

namespace vello {

namespace {

// The older engine's getters of the prototype, numbered 100 on in this order; the last
// three only for SWF 10 and later.
constexpr const char* kGetters[] = {"index", "activityLevel", "name",  "silenceLevel", "silenceTimeout", "rate",
                                    "gain",  "useEchoSuppression", "muted", "codec", "framesPerPacket",
                                    "encodeQuality"};
constexpr uintptr_t kFirstGetter = 100;
constexpr size_t kSwf9Getters = 9;
// Every property's setter: the native does nothing for it, so none can be assigned.
constexpr uintptr_t kNoSetter = 1000;

ScriptAtom objectAtom(ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); }

DisplayMovie* rootMovie(SoundHost& player)
{
    DisplayTimeline* const root = player.rootPlayer();
    return root ? root->displayMovie() : nullptr;
}

// The flags of a built-in "__proto__": hidden from for..in, not deletable.
constexpr uint16_t kProtoFlags = 3;

} // namespace

MicrophoneInstance::MicrophoneInstance(SoundHost& player, MicrophoneDevice* device)
    : Gelmo::GCRoot(player.gc(), this, sizeof(MicrophoneInstance))
    , m_player(player)
    , m_device(device)
{
    StreamConsumerList::init(&m_streamConsumers);
    ThreadConsumerList::init(&m_threadConsumers);
    makeScriptObject();
    m_device->addListener(this);
}

MicrophoneInstance::~MicrophoneInstance()
{
    m_device->removeListener(this);
    m_device->updateCapture(false);
    m_scriptObject = nullptr;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        ThreadConsumerList::clear(&m_threadConsumers);
        StreamConsumerList::clear(&m_streamConsumers);
    }
    m_avm1Object.release();
}

void MicrophoneInstance::makeScriptObject()
{
    ScriptObject* const object = m_player.newScriptObject();
    m_avm1Object.copy(objectAtom(object));
    object->ownNativeRecord()->m_nativeData = reinterpret_cast<uintptr_t>(this);
    object->setType(kObjectKind);
    CoreMicrophoneManager* const microphones = m_player.microphoneInstances();
    if (ScriptObject* const prototype = microphones ? microphones->prototype() : nullptr) {
        object->setMember(m_player.scriptNames().names().m_nameProto, objectAtom(prototype), kProtoFlags);
        installPrototypeGetters(prototype);
    }
}

void MicrophoneInstance::installPrototypeGetters(ScriptObject* prototype)
{
    const ScriptNativeFunction native = m_player.microphoneNative();
    if (!native || (prototype->objectFlags() & ScriptObject::kAccessorsInstalled))
        return;
    const DisplayMovie* const root = rootMovie(m_player);
    const size_t count = !root || root->getSwfVersion() >= 10 ? std::size(kGetters) : kSwf9Getters;
    for (size_t i = 0; i < count; ++i)
        prototype->addPropertyByName(kGetters[i], native, kFirstGetter + i, kNoSetter, 0);
    prototype->setObjectFlags(prototype->objectFlags() | ScriptObject::kAccessorsInstalled);
}

ScriptObject* MicrophoneInstance::avm1Object() const { return m_avm1Object.object(); }

void MicrophoneInstance::setScriptObject(MicrophoneScriptLink* object) { m_scriptObject = object; }

int32_t MicrophoneInstance::privacy(int32_t flag) { return m_player.privacyDecision(avm1Object(), flag); }

// ---- The consumer lists.

void MicrophoneInstance::addStreamConsumer(AudioPublishStream* stream, void* slot)
{
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        StreamConsumerList::add(&m_streamConsumers, stream, slot);
    }
    refreshConsumers(false);
}

void MicrophoneInstance::removeStreamConsumer(AudioPublishStream* stream)
{
    // The stream still counts while the device decides: it is about to go.
    refreshConsumers(true);
    Gelmo::CriticalSectionGuard guard(m_lock);
    StreamConsumerList::remove(&m_streamConsumers, stream);
}

void MicrophoneInstance::addAudioConsumer(DisplayTimeline* timeline, void* slot, bool)
{
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        ThreadConsumerList::add(&m_threadConsumers, timeline, slot);
    }
    refreshConsumers(false);
}

void MicrophoneInstance::removeAudioConsumer(DisplayTimeline* timeline)
{
    refreshConsumers(true);
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        ThreadConsumerList::remove(&m_threadConsumers, timeline);
    }
    m_player.dropLiveAudio(timeline);
}

void MicrophoneInstance::refreshConsumers(bool removing) { m_device->updateCapture(removing); }

// ---- What the device asks.

int32_t MicrophoneInstance::consumerWeight()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    const auto weight = [&](const auto* head) {
        if (!head || privacy(1) != 0)
            return 0;
        return head->next ? 2 : 1;
    };
    return weight(m_streamConsumers.head) + weight(m_threadConsumers.head);
}

bool MicrophoneInstance::wantsSampleData(bool flag)
{
    return m_scriptObject && m_scriptObject->hasSampleDataListener() && privacy(flag ? 1 : 0) == 0;
}

void MicrophoneInstance::deliver(std::unique_ptr<media::QKMessage> message, uint32_t timestamp)
{
    if (!message)
        return;
    Gelmo::CriticalSectionGuard guard(m_lock);
    message->setTimestamp(timestamp);
    message->setType(8);
    if (m_scriptObject) {
        // The core speaker takes the transform from the payload's end by this stream id;
        // the header's data size stays that of the coded audio.
        const uint32_t length = message->payloadLength();
        if (message->resize(length + kTransformBytes)) {
            message->setStreamId(kTransformStreamId);
            static_assert(sizeof m_soundTransform == kTransformBytes);
            std::memcpy(message->payload() + length, &m_soundTransform, kTransformBytes);
        }
    }
    // The lists keep the newest first; the consumers are served in the order they came.
    std::vector<AudioPublishStream*> streams;
    for (const StreamConsumerNode* node = m_streamConsumers.head; node; node = node->next) {
        auto* const stream = static_cast<AudioPublishStream*>(const_cast<void*>(node->stream));
        if (stream->publishState() == AudioPublishStream::kPublishing)
            streams.push_back(stream);
    }
    std::vector<DisplayTimeline*> timelines;
    for (const ThreadConsumerNode* node = m_threadConsumers.head; node; node = node->next) {
        // A timeline that has gone stays listed, unserved, until it is removed.
        if (DisplayTimeline* const timeline = ThreadConsumerNode::target(node))
            timelines.push_back(timeline);
    }
    for (size_t i = streams.size(); i-- > 0 && message;) {
        AudioPublishStream* const stream = streams[i];
        std::unique_ptr<media::QKMessage> own = i == 0 && timelines.empty() ? std::move(message) : message->clone();
        if (!own)
            continue;
        own->setStreamId(stream->streamId());
        const uint32_t dataSize = own->dataSize();
        stream->sendMessage(std::move(own));
        stream->updatePublishTime();
        stream->notePublishedAudio(dataSize == 0 ? -1 : int64_t(timestamp));
    }
    for (size_t i = timelines.size(); i-- > 0 && message;) {
        std::unique_ptr<media::QKMessage> own = i == 0 ? std::move(message) : message->clone();
        if (own)
            m_player.playLiveAudio(timelines[i], std::move(own));
    }
}

// ---- The per-frame events.

void MicrophoneInstance::dispatchActivity()
{
    if (!activityPending() || privacy(0) != 0)
        return;
    const StrictModeManager strict = StrictModeManager::StrictModeManagerForObject(m_player, avm1Object());
    const bool activating = !m_device->silent();
    if (m_scriptObject) {
        m_scriptObject->dispatchActivity(activating);
    } else if (const DisplayMovie* root = rootMovie(m_player); !root || !root->actionScript3) {
        ScriptAtom argument;
        argument.setBoolean(activating);
        m_player.stack().push(argument);
        ScriptAtom name;
        m_player.scriptNames().makeName(name, "onActivity");
        if (m_player.callMethod(avm1Object(), nullptr, name, 1))
            m_player.abortPendingActions(1);
        ScriptAtom result = m_player.stack().pop();
        result.release();
    }
    m_activityPending.store(false, std::memory_order_release);
}

void MicrophoneInstance::dispatchSampleData()
{
    if (!m_device->sampleDataEnabled() || m_device->sampleBufferLength() == 0 || !wantsSampleData(false))
        return;
    std::vector<int16_t> samples;
    int32_t position = 0;
    {
        Gelmo::CriticalSectionGuard guard(m_device->sampleLock());
        samples.resize(m_device->sampleBufferLength() / 2);
        std::memcpy(samples.data(), m_device->sampleBuffer(), samples.size() * 2);
        m_device->takeSamples();
        position = m_device->samplePosition();
    }
    const auto count = uint32_t(samples.size());
    m_scriptObject->dispatchSampleData(double(position) - double(count), samples.data(), count);
}

} // namespace vello
