// What the player's collector hooks work with: the observer of the player's collector,
// the collection count, the objects the hooks pin, and the stand-ins of the shared
// objects that the hooks call. The values they pin and mark are the older engine's root
// atoms (its global environment) and the registers and arguments of every action context.
#pragma once

#include "memory/GCCallback.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vello {

class CorePlayer;
class ScriptObject;

// The player's observer of its collector: pins what only the player's root atoms and
// action contexts hold around each zero-count reap, sweeps the name tables before a sweep, and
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

struct CollectorHooks {
    uint32_t collectionCount() const { return m_gcCycles; }

    std::unique_ptr<GCInterface> m_gcInterface;
    uint32_t m_gcCycles = 0;
    // The objects `newScriptObject` linked (pinned when the hooks mark only).
    std::vector<ScriptObject*> m_objectList;
    // STAND-INS for the shared objects (files).
    std::function<void(bool (*isLive)(const void*))> m_sweepSharedObjects;
    std::function<void(void*)> m_releaseSharedObjectsOf;
};

} // namespace vello
