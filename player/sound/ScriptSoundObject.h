// The older engine's Sound object as the channels it starts know it: the object (avm1's
// Sound record) answers these. A channel points at it while it plays and never keeps it
// alive: the object's record tells the mixer and the parked channels to forget it before
// it is freed.
#pragma once

#include <cstdint>

namespace vello {

class ScriptSoundObject {
public:
    // Calls "onSoundComplete" on the object (main thread).
    virtual void soundComplete() = 0;
    // The play position in samples at 44,100 Hz, kept current by the mixer's main-thread
    // step from the channel that plays the object's sound.
    int32_t position = 0;

protected:
    ~ScriptSoundObject() = default;
};

} // namespace vello
