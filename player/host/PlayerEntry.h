// The entry protocol: every call from the platform into a player (frame ticks, input,
// timers, network and sensor callbacks) runs its work through `runPlayerEntry`.
//
// After an out-of-memory abort the first outermost entry tears the player down instead
// of running anything. Otherwise the entry tests that the heap admits it, makes the
// player's collector, its virtual machine core (once it has one) and its entry scope
// current, runs the work and leaves them in reverse order. An abort inside, the
// collector's last leave included, unwinds to the entry, which answers its neutral
// result; so does an entry the heap bars.
#pragma once

#include "player/host/CorePlayer.h"

#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "vm/core/AvmCoreAutoEnter.h"

#include <optional>
#include <type_traits>
#include <utility>

namespace vello {

// Marks the work of an entry; its player's hooks run at both ends.
class PlayerEntryScope {
public:
    explicit PlayerEntryScope(CorePlayer* player)
        : m_player(player)
    {
        if (m_player)
            m_player->enterHook(this);
    }
    ~PlayerEntryScope()
    {
        if (m_player)
            m_player->leaveHook(this);
    }
    PlayerEntryScope(const PlayerEntryScope&) = delete;
    PlayerEntryScope& operator=(const PlayerEntryScope&) = delete;

private:
    CorePlayer* m_player;
};

// Runs `work` for `player` (which may be null) under the entry protocol: the work's
// result, or `neutral` when the work did not run or an abort unwound it.
template <class Result, class Work>
Result runPlayerEntry(CorePlayer* player, Result neutral, Work&& work)
{
    if (player && player->shouldDestroyAfterAbort()) {
        player->destroyAfterAbort();
        return neutral;
    }
    Gelmo::GC* const gc = player ? player->gc() : nullptr;
    ovrik::AvmCore* const core = player ? player->avmCore() : nullptr;
    Result result = neutral;
    const Gelmo::EntryOutcome outcome = Gelmo::enterHeap(
        [&] {
            Gelmo::GCAutoEnter collector(gc);
            {
                std::optional<ovrik::AvmCoreAutoEnter> vm;
                if (core)
                    vm.emplace(core);
                PlayerEntryScope scope(player);
                result = std::forward<Work>(work)();
            }
            // Inside the entry, so that an abort in the last leave's reap unwinds to it.
            collector.leave();
        },
        gc);
    return outcome == Gelmo::EntryOutcome::Completed ? result : neutral;
}

// The same for work with no result: true when it ran to the end.
template <class Work>
bool runPlayerEntry(CorePlayer* player, Work&& work)
{
    return runPlayerEntry(player, false, [&] {
        std::forward<Work>(work)();
        return true;
    });
}

} // namespace vello
