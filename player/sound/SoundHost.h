// The player as its sound code knows it, over the display list's floor.
#pragma once

#include "player/display/DisplayHost.h"
#include "player/sound/PlayerSound.h"

#include <cstdint>
#include <memory>

namespace media {
class CSoundDecomp;
class QKMessage;
}

namespace vello {

class CoreMicrophoneManager;
class CSoundChannel;
class DisplayTimeline;
class Script2Host;
class ScriptObject;
class ScriptSoundObject;

// A native function of the older engine (as player/objects/ScriptObject.h declares it).
using ScriptNativeFunction = void (*)(Script2Host& player, ScriptObject* self, uintptr_t data);

class SoundHost : public DisplayHost {
public:
    // The player whose collector holds `object`; any collected object.
    static SoundHost* fromGCObject(const void* object) { return static_cast<SoundHost*>(ObjectHost::fromGCObject(object)); }

    // The player's sound state.
    PlayerSound& sound() { return m_sound; }
    const PlayerSound& sound() const { return m_sound; }

    // ---- What the channels, the mixer and its pass ask of the player (SoundHost.cpp).
    // A new decompressor for a format code (the sound's format word masked with 0xfff0):
    // the platform's own when it offers one, else the portable one; null when the code has
    // none. Every user that decodes sound asks here.
    std::unique_ptr<media::CSoundDecomp> createSoundDecomp(uint32_t formatCode);
    // Parks a channel whose completion is to be notified; the list takes over the
    // mixer's reference.
    void addCompletedSound(CSoundChannel* channel);
    // Takes the newest parked channel (null when none) under the player's sound lock.
    CSoundChannel* takeCompletedChannel();
    // The older-engine Sound object goes: no parked channel points at it any more.
    void forgetCompletedSoundObject(const ScriptSoundObject* object);
    // A tick as soon as possible; any thread. The pass asks for one when a channel ends.
    virtual void signalWakeUp() = 0;
    // The player's shared setting of that name as a string value (undefined without a
    // settings store).
    virtual void readSetting(const char* name, ScriptAtom& out);
    // The shared settings "gain" and "echosuppression" as the microphones read them.
    int32_t readIntegerSetting(const char* name);
    bool readBooleanSetting(const char* name);

    // ---- What the microphone code asks of the player.
    // The player's microphone instances; null before the player makes them.
    virtual CoreMicrophoneManager* microphoneInstances() { return nullptr; }
    // The older engine's microphone native (number 2104), which its floor provides.
    virtual ScriptNativeFunction microphoneNative() const { return nullptr; }
    // The privacy settings' answer for recording into `object`'s movie: 0 allows. This
    // platform asks the user nothing, so every movie may record.
    virtual int32_t privacyDecision(ScriptObject* /*object*/, int32_t /*flag*/) { return 0; }
    // Plays a live audio message through the timeline's core speaker, made on first use
    // (the movie floor answers; the capture thread calls it); what the speaker answers.
    virtual int32_t playLiveAudio(DisplayTimeline* /*timeline*/, std::unique_ptr<media::QKMessage> /*message*/)
    {
        return 0;
    }
    // Destroys the timeline's core speaker.
    virtual void dropLiveAudio(DisplayTimeline* /*timeline*/) {}

protected:
    explicit SoundHost(Gelmo::GC* gc)
        : DisplayHost(gc)
    {
    }

    // The platform's decompressor for a code; this platform offers none.
    virtual std::unique_ptr<media::CSoundDecomp> platformSoundDecomp(uint32_t formatCode);

    PlayerSound m_sound;
};

} // namespace vello
