// The sound loaders of a player: each URL load of an older-engine Sound takes an id from
// the player's counter and is kept here with the Sound object that asked for it; the
// movie the load's stream makes for that object joins the entry. The list keeps its
// movies alive (a root of the collector) and holds the Sound objects weakly: the Sound's
// record forgets its entry when it is freed.
#pragma once

#include "player/core/Counted.h"

#include "memory/GCRoot.h"

#include <cstdint>
#include <vector>

namespace Gelmo {
class GC;
}

namespace vello {

class CorePlayer;
class ScriptObject;
class ScriptPlayer;
class ScriptSoundObject;

class SoundLoaders {
public:
    // What a Sound's record holds of its player: the player until its loaders go (the
    // player's teardown), then null, so a record freed later reaches nothing.
    struct Owner final : Counted {
        CorePlayer* player = nullptr;
    };

    SoundLoaders(Gelmo::GC* gc, CorePlayer* player);
    ~SoundLoaders();
    SoundLoaders(const SoundLoaders&) = delete;
    SoundLoaders& operator=(const SoundLoaders&) = delete;

    Owner* owner() const { return m_owner; }

    // A new load of `sound`: the next id, kept with the object and its record as its
    // channels know it (no movie yet).
    int32_t add(ScriptObject* sound, ScriptSoundObject* record = nullptr);
    // The live movie of the loader with `id`, or null (no such loader, or no movie yet).
    ScriptPlayer* find(int32_t id) const;
    // The newest loader of `sound` that has no movie yet takes `movie`; false when none.
    bool bind(ScriptObject* sound, ScriptPlayer* movie);
    // The Sound object a loader's movie loads for, or null.
    ScriptObject* soundOf(const ScriptPlayer* movie) const;
    // That object's record as the channels of the movie's stream know it, or null.
    ScriptSoundObject* recordOf(const ScriptPlayer* movie) const;
    // The loader with `id` leaves the list; its movie (or null) is the answer, no longer
    // kept alive by the list.
    ScriptPlayer* remove(int32_t id);
    int32_t count() const { return int32_t(m_ids.size()); }

private:
    void reroot();

    int32_t m_nextId = 0;
    std::vector<int32_t> m_ids;
    // Not scanned: the Sound objects go when their scripts let go of them.
    std::vector<ScriptObject*> m_sounds;
    // Freed with their Sound objects, whose records end their loaders first.
    std::vector<ScriptSoundObject*> m_records;
    // Scanned by the root.
    std::vector<ScriptPlayer*> m_movies;
    Gelmo::GCRoot m_root;
    CountedPtr<Owner> m_owner;
};

} // namespace vello
