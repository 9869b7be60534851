// The native half of vello.media.SoundMixer: statics over the calling code's player and
// the process's one mixer. They stop the sounds the caller may touch, set the player's
// outermost transform and sound buffer time (both only for code that may reach the root
// movie), tell whether sounds of domains the caller may not reach are playing, and give
// the snapshot of the sound being played as samples or as a spectrum.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace vello {
class CorePlayer;
class SecurityContext;
} // namespace vello

namespace ovrik {

class ByteArrayObject;
class SoundTransformObject;

class SoundMixerClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The player's channels the caller may access; the others play on.
    void stopAll();
    // 256 values of the left side then 256 of the right, written as floats in the array's
    // byte order, its length 2,048 and its position 0 afterwards (see
    // media/audio/SoundSpectrum.h). TypeError NullArgument naming "sound", RangeError
    // ParameterNegative naming "stretchFactor"; SecurityError for a sound in the latest
    // pass whose content the caller may not access, before anything is written.
    void computeSpectrum(ByteArrayObject* outputArray, bool FFTMode, int32_t stretchFactor);
    int32_t get_bufferTime();
    // RangeError ParameterNegative naming "bufferTime"; SecurityError SandboxStageDenied
    // for code that may not access the root movie. No upper limit.
    void set_bufferTime(int32_t bufferTime);
    // A new SoundTransform of the player's outermost transform.
    SoundTransformObject* get_soundTransform();
    // TypeError NullArgument naming "sndTransform", then the root access check; every
    // channel of the player takes it from the next pass.
    void set_soundTransform(SoundTransformObject* transform);
    // Whether a listed channel belongs to content the caller may not access.
    bool areSoundsInaccessible();

private:
    vello::CorePlayer* player();
    vello::SecurityContext* callerContext();
    void requireRootAccess();
};

// The plain instance type; scripts never need one.
class SoundMixerObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;
};

} // namespace ovrik
