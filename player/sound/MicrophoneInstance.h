// One player's handle on one shared microphone device: what the player's scripts see of
// it. It carries the older engine's "Microphone" object (kind 13, its native data this
// instance) and, once the ActionScript 3 natives made one, the newest `Microphone`
// object; it keeps the consumers of the device's audio (net streams that publish it,
// timelines that play it back), hands each encoded message to them on the capture
// thread, tells the device how many there are, and once a frame on the main thread turns
// what the capture thread recorded into the activity and sample-data events.
//
// Locks: the device's before this instance's (`deliver` runs inside the device's
// fan-out; the consumer operations release this lock before `updateCapture`).
#pragma once

#include "player/display/ConsumerLists.h"
#include "player/objects/ScriptAtom.h"
#include "player/sound/MicrophoneDevice.h"

#include "media/audio/SoundXform.h"

#include "memory/CriticalSection.h"
#include "memory/GCRoot.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vello {

class DisplayTimeline;
class ScriptObject;
class SoundHost;

// A net stream's publishing side as the microphone feeds it: the net stream implements
// it, as the sound layer sees nothing of the streams above it.
class AudioPublishStream {
public:
    static constexpr int32_t kPublishing = 1;

    virtual int32_t publishState() const = 0;
    virtual uint32_t streamId() const = 0;
    // Takes one outgoing audio message.
    virtual void sendMessage(std::unique_ptr<media::QKMessage> message) = 0;
    virtual void updatePublishTime() = 0;
    // The time of the latest published audio message; -1 for an empty one.
    virtual void notePublishedAudio(int64_t timestamp) = 0;

protected:
    ~AudioPublishStream() = default;
};

// The ActionScript 3 `Microphone` object as the instance knows it (api/media answers).
// The instance is a root of its player's collector, so the object it names stays alive.
class MicrophoneScriptLink {
public:
    virtual bool hasSampleDataListener() = 0;
    virtual void dispatchActivity(bool activating) = 0;
    // The samples captured since the last event, the first at `position` (counted from
    // when sample data was enabled).
    virtual void dispatchSampleData(double position, const int16_t* samples, uint32_t count) = 0;
    // The "error" event of a codec name the device does not know.
    virtual void dispatchCodecError() = 0;

protected:
    ~MicrophoneScriptLink() = default;
};

class MicrophoneInstance final : public Gelmo::GCRoot,
                                 public AudioConsumerStreamList,
                                 public AudioConsumerThreadList,
                                 public MicrophoneListener {
public:
    // The older engine's object kind of a microphone.
    static constexpr uint8_t kObjectKind = 13;
    // Stream id of a message whose payload ends with the instance's transform.
    static constexpr uint32_t kTransformStreamId = 0xFFFFFF;
    static constexpr uint32_t kTransformBytes = 20;

    // Main thread: makes the older object and joins the device's listeners.
    MicrophoneInstance(SoundHost& player, MicrophoneDevice* device);
    ~MicrophoneInstance() override;

    // ---- The consumer lists.
    // The microphone's lock guards both lists; replaceAll is not honoured.
    void addStreamConsumer(AudioPublishStream* stream, void* slot) override;
    void removeStreamConsumer(AudioPublishStream* stream) override;
    void addAudioConsumer(DisplayTimeline* timeline, void* slot, bool replaceAll) override;
    void removeAudioConsumer(DisplayTimeline* timeline) override;
    void refreshConsumers(bool removing);

    // ---- What the device asks.
    int32_t consumerWeight() override;
    bool wantsSampleData(bool flag) override;
    void deliver(std::unique_ptr<media::QKMessage> message, uint32_t timestamp) override;
    void markActivityPending() override { m_activityPending.store(true, std::memory_order_release); }

    // ---- The main thread's per-frame events.
    void dispatchActivity();
    void dispatchSampleData();

    SoundHost& player() const { return m_player; }
    MicrophoneDevice* device() const { return m_device; }
    ScriptObject* avm1Object() const;
    MicrophoneScriptLink* scriptObject() const { return m_scriptObject; }
    // The newest ActionScript 3 object (null: none).
    void setScriptObject(MicrophoneScriptLink* object);
    bool isDefault() const { return m_isDefault; }
    void setDefault(bool isDefault) { m_isDefault = isDefault; }
    bool activityPending() const { return m_activityPending.load(std::memory_order_acquire); }
    // The transform the instance's messages carry to their timelines' speakers: the five
    // percentages, in the field order the core speaker reads from a payload's end.
    media::SoundXform m_soundTransform;

    MicrophoneInstance* m_next = nullptr;

private:
    void makeScriptObject();
    void installPrototypeGetters(ScriptObject* prototype);
    // The query of the player's privacy settings for the older object: 0 allows.
    int32_t privacy(int32_t flag);

    SoundHost& m_player;
    MicrophoneScriptLink* m_scriptObject = nullptr;
    ScriptAtom m_avm1Object;
    MicrophoneDevice* m_device;
    std::atomic<bool> m_activityPending{false};
    bool m_isDefault = false;
    Gelmo::CriticalSection m_lock;
    StreamConsumerList m_streamConsumers{};
    ThreadConsumerList m_threadConsumers{};
};

} // namespace vello
