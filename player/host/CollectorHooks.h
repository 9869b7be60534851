// What the player's collector hooks work with: the observer of the player's collector,
// the collection count, the value arrays and objects the hooks pin or mark, and the
// stand-ins of the shared objects, the bitmap cache and the movies' timelines that the
// hooks and the root lookup call.
#pragma once

#include "player/objects/ScriptAtom.h"

#include "memory/GCCallback.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vello {

class CorePlayer;
class ScriptObject;

// The player's observer of its collector: pins what only the player's value arrays
// hold around each zero-count reap, sweeps the name tables before a sweep, and
// counts collections.
class GCInterface : public Gelmo::GCCallback {
public:
    GCInterface(Gelmo::GC* gc, CorePlayer* player)
        : Gelmo::GCCallback(gc)
        , m_player(player)
    {
    }
    void weakTableHook() override;
    void cycleHook() override;
    void pinningHook(bool pin) override;
    void markingHook() override;
    void objectHook(void* object, Gelmo::GCItemFlags flags) override;

private:
    CorePlayer* m_player;
};

// STAND-INS for the display list's and the player object's bookkeeping: the value
// arrays the collector hooks walk. The saved (root) value arrays of the player,
// and the chain of action contexts, each with two arrays.
struct ValueArray {
    ScriptAtom* atoms = nullptr;
    uint32_t count = 0;
};
struct ContextValues {
    ValueArray first;
    ValueArray second;
    ContextValues* next = nullptr;
};

struct CollectorHooks {
    uint32_t collectionCount() const { return m_gcCycles; }

    std::unique_ptr<GCInterface> m_gcInterface;
    uint32_t m_gcCycles = 0;
    std::vector<ValueArray> m_savedValueArrays;
    ContextValues* m_contextValues = nullptr;
    // The objects `newScriptObject` linked (pinned when the hooks mark only).
    std::vector<ScriptObject*> m_objectList;
    // STAND-INS for the shared objects (files) and the bitmap cache (bitmaps).
    std::function<void(bool (*isLive)(const void*))> m_sweepSharedObjects;
    std::function<void(void*)> m_releaseSharedObjectsOf;
    std::function<void()> m_purgeBitmapCache;
    // STAND-IN for movies binding their timelines: whether the movie of an owner word has
    // its timeline; empty: none has.
    std::function<bool(uintptr_t owner)> m_ownerHasTimeline;
};

} // namespace vello
