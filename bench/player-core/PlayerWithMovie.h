// A player over a fresh heap and collector with one movie of its own, entered and kept
// alive for the life of one benchmark.
#pragma once

#include "player/core/ScriptPlayer.h"
#include "player/host/CorePlayer.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include <memory>
#include <optional>

namespace benchsupport {

struct PlayerWithMovie {
    PlayerWithMovie()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter.emplace(gc.get());
        player = std::make_unique<vello::CorePlayer>(gc.get());
        movie = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(player.get());
        movieRoot.emplace(gc.get(), &movie, sizeof movie);
    }
    ~PlayerWithMovie() { tearDown(); }
    PlayerWithMovie(const PlayerWithMovie&) = delete;
    PlayerWithMovie& operator=(const PlayerWithMovie&) = delete;

    // The player, the collector and the heap go; a fixture whose members the player's
    // movies point at calls this first. Once only.
    void tearDown()
    {
        if (!gc)
            return;
        movieRoot.reset();
        player.reset();
        enter.reset();
        gc.reset();
        Gelmo::GCHeap::destroy();
    }

    std::unique_ptr<Gelmo::GC> gc;
    std::optional<Gelmo::GCAutoEnter> enter;
    std::unique_ptr<vello::CorePlayer> player;
    vello::ScriptPlayer* movie = nullptr;
    std::optional<Gelmo::GCRoot> movieRoot;
};

} // namespace benchsupport
