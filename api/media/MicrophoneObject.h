// The native half of vello.media.Microphone: a face over the older engine's object of a
// microphone instance (player/sound/MicrophoneInstance.h). Every member finds that
// instance again through the player's microphone manager and reads or sets its shared
// device; an object tied to no live instance (one made with `new`) answers defaults and
// ignores every setter. The newest object of an instance gets its "activity" and
// "sampleData" events, and its sample-data listeners start and stop the capture.
#pragma once

#include "api/events/EventDispatcherObject.h"
#include "player/sound/MicrophoneDevice.h"
#include "player/sound/MicrophoneInstance.h"

#include "memory/WriteBarrier.h"

#include <cstdint>
#include <functional>

namespace vello {
class ScriptObject;
} // namespace vello

namespace ovrik {

class ArrayObject;
class ByteArrayObject;
class MicrophoneObject;
class SoundTransformObject;

class MicrophoneClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // A new object for the instance of that device index (-1: the default device) on
    // every call, the instance's newest; null for an index the machine does not have.
    MicrophoneObject* getMicrophone(int32_t index);
    // The machine's microphone names in index order, or null.
    ArrayObject* get_names();
};

class MicrophoneObject : public EventDispatcherObject, public vello::MicrophoneScriptLink {
public:
    using EventDispatcherObject::EventDispatcherObject;
    ~MicrophoneObject() override;

    // --- Natives ---

    // -1 when muted, 0 without a device, else the device's level 0 to 100 (-1 before the
    // first measurement).
    double get_activityLevel();
    // Null without a device.
    String* get_codec();
    // ArgumentError NullArgument naming "codecString" for null, even without a device; an
    // unknown name dispatches the "error" event and changes nothing.
    void set_codec(String* codecString);
    bool get_enableVAD();
    void set_enableVAD(bool enable);
    int32_t get_encodeQuality();
    void set_encodeQuality(int32_t quality);
    int32_t get_framesPerPacket();
    void set_framesPerPacket(int32_t frames);
    double get_gain();
    void set_gain(double gain);
    int32_t get_index();
    // Whether the player's privacy settings keep the movie from recording.
    bool get_muted();
    String* get_name();
    int32_t get_noiseSuppressionLevel();
    void set_noiseSuppressionLevel(int32_t level);
    int32_t get_rate();
    void set_rate(int32_t rate);
    double get_silenceLevel();
    int32_t get_silenceTimeout();
    // A new SoundTransform of the instance's transform (the identity without one).
    SoundTransformObject* get_soundTransform();
    // ArgumentError NullArgument naming "sndTransform" for null.
    void set_soundTransform(SoundTransformObject* sndTransform);
    bool get_useEchoSuppression();
    // The running code's movie plays the microphone back (true) or stops (false).
    void setLoopBack(bool state);
    void setSilenceLevel(double silenceLevel, int32_t timeout);
    void setUseEchoSuppression(bool useEchoSuppression);

    // --- For the lookup ---

    void setAvm1Microphone(vello::ScriptObject* object);
    vello::ScriptObject* bridgedCoreObject() const override { return m_avm1Microphone; }
    // The instance this object speaks for, or null; its device.
    vello::MicrophoneInstance* instance() const;
    // The shared device of this object's instance, checked again on every call: null for
    // an unbound object (asking nothing), for a handle whose instance is gone and for a
    // handle the running code may not reach. SecurityError 2000 passes through when no
    // code runs and the object is bound.
    vello::MicrophoneDevice* getMicrophoneDevice() const;
    // The data array of the sample-data events, made on first use.
    ByteArrayObject* sampleData();

    // --- The instance's questions (MicrophoneScriptLink) ---

    bool hasSampleDataListener() override;
    void dispatchActivity(bool activating) override;
    void dispatchSampleData(double position, const int16_t* samples, uint32_t count) override;
    void dispatchCodecError() override;

    // Capture follows the sample-data listeners.
    void listenersChanged(String* type) override;

private:
    // The device's reading, or `fallback` for an object tied to no device.
    template <class Reading, class Result>
    Result readDevice(Reading reading, Result fallback) const
    {
        vello::MicrophoneDevice* const own = getMicrophoneDevice();
        return own ? Result(std::invoke(reading, *own)) : fallback;
    }

    Gelmo::WriteBarrierRC<vello::ScriptObject> m_avm1Microphone;
    Gelmo::WriteBarrierRC<ByteArrayObject> m_sampleBytes;
};

} // namespace ovrik
