// A timeline as the sound channels and the mixer know it, and all they read of it: its
// player and movie, where its sounds go when it ends, its place among its display
// ancestors and its stream state. The timeline implements it through its sound face
// (`TimelineSoundFace`), a record outside the collector, so that a playing channel does not
// keep its timeline alive. Main thread only: the mixing pass never reads it; the
// channels' service refreshes a face from its timeline before it walks the ancestors.
#pragma once

#include "media/audio/SoundXform.h"

#include <cstdint>

namespace vello {

class ScriptPlayer;
class SoundHost;

class SoundTimeline {
public:
    SoundTimeline() = default;
    SoundTimeline(const SoundTimeline&) = default;
    SoundTimeline& operator=(const SoundTimeline&) = default;
    virtual ~SoundTimeline() = default;

    // The main thread's data request of the timeline's stream channel: the timeline
    // feeds the channel's ring; 1 when a frame was handed over or the stream ended, 0
    // when the caller must wait. A timeline without tags has nothing to feed.
    virtual int32_t feedSoundStream(int32_t request) { return 0; }
    // Fills the fields below again from the timeline, the ancestors' faces with them:
    // display objects move and ancestors end between services, so the `parent` chain
    // is only followed right after this.
    virtual void refresh() {}

    // The player of the timeline's movie.
    SoundHost* player = nullptr;
    // The movie the timeline belongs to.
    ScriptPlayer* movie = nullptr;
    // The main timeline of the player's root movie.
    SoundTimeline* mainTimeline = nullptr;
    // The timeline of the next display ancestor that has one, below the top object of
    // the display list; null at the top.
    SoundTimeline* parent = nullptr;
    // The timeline's display object is of a sprite kind (character types 6, 97, 98).
    bool spriteKind = true;
    // The timeline has a display object.
    bool hasDisplayObject = true;
    // The stream state: the clip's sound transform and its stop byte.
    media::SoundXform streamXform;
    bool streamStop = false;
};

} // namespace vello
