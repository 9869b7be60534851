// What a timeline holds beside its tags: the face it shows the sound mixer, the objects
// told of its end, its own action lists and its sound-player record.
#pragma once

#include "player/sound/SoundTimeline.h"

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>

namespace vello {

class ActionList;
class MovieHost;
class ScriptThread;
struct SCharacter;

// The timeline's implementation of what the mixer's channels read of it: made on first
// use, refreshed from the timeline each time it is asked for, freed at the timeline's end.
struct TimelineSoundFace final : SoundTimeline {
    int32_t feedSoundStream(int32_t request) override;
    void refresh() override;

    ScriptThread* timeline = nullptr;
    // Set while its timeline's chain is refreshed: a refresh reached again from within
    // (the main timeline's, asked for by a timeline above it) takes the face as it stands.
    bool refreshing = false;
};

// Told that a timeline ends, while the timeline is still whole.
class ScriptThreadObserver {
public:
    virtual ~ScriptThreadObserver() = default;
    virtual void timelineEnds(ScriptThread* timeline) = 0;
};

// The four action lists of one timeline, made on first use: work held while the movie
// waits for an import, which the import's binding hands to the player's list of the
// same kind.
struct TimelineActionLists : public Gelmo::GCObject {
    // The timeline's order; the player keeps init, construct, actions, deferred.
    enum Kind : int32_t { kActions, kInitActions, kConstructActions, kDeferredActions };
    static constexpr int32_t kCount = 4;
    Gelmo::WriteBarrier<ActionList> lists[kCount];
};

// STAND-IN for the older engine's Sound objects: the sound-player record of a
// timeline, made for a player and a sound character, started with the sound settings,
// the timeline and the character, released before it is freed.
class TimelineSoundPlayer {
public:
    TimelineSoundPlayer(MovieHost* player, SCharacter* character)
        : m_player(player)
        , m_character(character)
    {
    }
    void start(const void* settings, ScriptThread* timeline)
    {
        m_settings = settings;
        m_timeline = timeline;
        ++m_starts;
    }
    void release() { m_timeline = nullptr; }

    MovieHost* player() const { return m_player; }
    SCharacter* character() const { return m_character; }
    ScriptThread* timeline() const { return m_timeline; }
    const void* settings() const { return m_settings; }
    int32_t starts() const { return m_starts; }

private:
    MovieHost* m_player;
    SCharacter* m_character;
    ScriptThread* m_timeline = nullptr;
    const void* m_settings = nullptr;
    int32_t m_starts = 0;
};

} // namespace vello
