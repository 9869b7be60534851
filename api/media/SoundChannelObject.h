// The native half of vello.media.SoundChannel: one playing sound in the process's mixer,
// its position and peaks, its transform, its stop, and for a sound that script code
// generates the "sampleData" requests that keep it supplied.
//
// The object and its `CSoundChannel` point at each other while it plays: the object holds
// one counted reference to the channel, and the channel, a root of the player's
// collector, keeps the object alive until the mixer lets it go (a stop, or the completion
// notice "soundComplete"). The object keeps its position and transform after the channel
// is gone.
#pragma once

#include "api/events/EventDispatcherObject.h"
#include "api/media/SoundObject.h"
#include "player/sound/SoundChannelLink.h"

#include "media/audio/SoundXform.h"

#include "memory/WriteBarrier.h"

#include <cstdint>

namespace media {
class CScriptDecomp;
}

namespace vello {
class CoreSoundMix;
class CorePlayer;
class CSoundChannel;
} // namespace vello

namespace ovrik {

class SoundChannelClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances are this class's native objects, made without a channel.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class SoundChannelObject : public EventDispatcherObject, public vello::SoundChannelLink {
public:
    using EventDispatcherObject::EventDispatcherObject;
    // As `stop`, without the sound lock: a channel still listed holds this object alive,
    // so none is listed here.
    ~SoundChannelObject() override;

    // --- Natives ---

    // The spread of the side's samples in the latest pass, scaled to 0 … just below 1;
    // the first read starts the measuring, so it reads 0. 0 without a channel.
    double get_leftPeak();
    double get_rightPeak();
    // Milliseconds: the in point and the samples played, at 44.1 frames a millisecond;
    // the last value stays once the channel is gone.
    double get_position();
    // A new SoundTransform of the transform last set here (the channel's own first).
    SoundTransformObject* get_soundTransform();
    // Stored here and given to the channel; later changes of `transform` do not reach
    // it. TypeError NullArgument naming "soundChannel" for null.
    void set_soundTransform(SoundTransformObject* transform);
    // Under the sound lock: a script sound's supply ends, the channel stops and both
    // let go of each other. A second stop does nothing.
    void stop();

    // --- For Sound.play ---

    // Starts `sound` as a new channel of this object's player, in the sound's creating
    // context, at `startTime` ms; deferred channels join the mixer and start once their
    // sound's format is known. False, and no channel, when the mixer refuses it.
    bool play(SoundObject* sound, bool deferredStart, int32_t loops, double startTime);

    // --- The mixer's questions (SoundChannelLink) ---

    vello::SoundHost* player() const override;
    vello::ScriptPlayer* movie() const override;
    // A script sound asks its listeners for frames while its ring has room for another
    // delivery of the largest size so far; malformed data ends the supply with RangeError
    // 2004, reported as uncaught, as is any error of reading the frames.
    void requestSampleData(vello::CSoundChannel& channel) override;
    void soundComplete() override;

    vello::CSoundChannel* channel() const { return m_channel; }
    const media::SoundXform& transform() const { return m_transform; }

private:
    vello::CorePlayer* corePlayer() const;
    // The ring of the channel's sound when it is one a script generates, else null.
    media::CScriptDecomp* scriptDecomp() const;
    // One round of "sampleData" events and the frames they wrote.
    void supplyScriptSound(SoundObject& sound, media::CScriptDecomp& decomp, vello::CoreSoundMix& mix);
    // Ends a script sound's supply, stops the channel and lets go of it.
    void releaseChannel();

    media::SoundXform m_transform;
    double m_position = 0;
    Gelmo::WriteBarrierRC<SoundObject> m_sound;
    vello::CSoundChannel* m_channel = nullptr;
};

} // namespace ovrik
