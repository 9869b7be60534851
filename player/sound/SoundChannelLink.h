// The ActionScript 3 `SoundChannel` object of a channel, as the mixer and the player's
// services know it: the object (api/media) answers these; a channel holds it while it
// plays, and, being a root of its player's collector, keeps it alive.
#pragma once

namespace vello {

class CSoundChannel;
class ScriptPlayer;
class SoundHost;

class SoundChannelLink {
public:
    // The player the object belongs to.
    virtual SoundHost* player() const = 0;
    // The movie whose code made the object's sound, or null.
    virtual ScriptPlayer* movie() const { return nullptr; }
    // Keeps a script sound of the channel supplied with sample data (main thread).
    virtual void requestSampleData(CSoundChannel&) {}
    // Dispatches "soundComplete".
    virtual void soundComplete() {}

protected:
    ~SoundChannelLink() = default;
};

} // namespace vello
