// Stand-ins for what the channels and the mixer need of records that later layers
// build: the timeline and its sound-stream state, the sound character, the ActionScript 2
// `Sound` object and the ActionScript 3 sound-channel object. Each carries only the
// fields and notifications the mixer uses; the real records replace them.
#pragma once

#include "media/audio/SoundXform.h"

#include <atomic>
#include <cstdint>

namespace vello {

class CorePlayer;
class CSoundChannel;
class ScriptPlayer;

// Stand-in for a timeline (`ScriptThread`) with its sound-stream state and its place in
// the display list. Main thread only: the mixing pass never reads it.
struct SoundTimelineStandIn {
    // The player of the timeline's movie.
    CorePlayer* player = nullptr;
    // The movie the timeline belongs to.
    ScriptPlayer* movie = nullptr;
    // The main timeline of the player's root movie.
    SoundTimelineStandIn* mainTimeline = nullptr;
    // The timeline of the next display ancestor, below the top object of the display
    // list; null at the top.
    SoundTimelineStandIn* parent = nullptr;
    // The timeline's display object is of a sprite kind (character types 6, 97, 98).
    bool spriteKind = true;
    // The timeline has a display object.
    bool hasDisplayObject = true;
    // The stream state: the clip's sound transform and its stop byte.
    media::SoundXform streamXform;
    bool streamStop = false;
};

// Stand-in for a sound character: its export name and whether a movie defined it.
struct SoundCharacterStandIn {
    const char* exportName = nullptr;
    bool definedByMovie = true;
};

// Stand-in for the ActionScript 2 `Sound` object a handle resolves to.
class SoundObjectStandIn {
public:
    virtual ~SoundObjectStandIn() = default;
    // "onSoundComplete".
    virtual void soundComplete() {}
    // The position in samples at 44,100 Hz, kept current by the player.
    int32_t position = 0;
};

// Stand-in for the ActionScript 3 `SoundChannel` object of a channel.
class ScriptSoundChannelStandIn {
public:
    virtual ~ScriptSoundChannelStandIn() = default;
    // The player the object belongs to.
    virtual CorePlayer* player() const = 0;
    // The movie whose code made the object, or null.
    virtual ScriptPlayer* movie() const { return nullptr; }
    // Asked for more sample data of a script sound.
    virtual void requestSampleData(CSoundChannel&) {}
    // Dispatches "soundComplete".
    virtual void soundComplete() {}
};

} // namespace vello
