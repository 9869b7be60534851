// A player over a fresh heap and collector with one movie of its own, entered and kept
// alive for the life of one benchmark.
#pragma once

#include "bench/player-display/DisplayHeap.h"
#include "player/movie/ScriptPlayer.h"
#include "player/host/CorePlayer.h"

#include "memory/GCRoot.h"

#include <memory>
#include <optional>

namespace benchsupport {

struct PlayerWithMovie : DisplayHeap {
    PlayerWithMovie()
    {
        player = std::make_unique<vello::CorePlayer>(gc.get());
        movie = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(player.get());
        movieRoot.emplace(gc.get(), &movie, sizeof movie);
    }
    ~PlayerWithMovie() { tearDown(); }
    PlayerWithMovie(const PlayerWithMovie&) = delete;
    PlayerWithMovie& operator=(const PlayerWithMovie&) = delete;

    // The player and its movies go (the heap after); a fixture whose members the movies
    // point at calls this first.
    void tearDown()
    {
        movieRoot.reset();
        player.reset();
    }

    std::unique_ptr<vello::CorePlayer> player;
    vello::ScriptPlayer* movie = nullptr;
    std::optional<Gelmo::GCRoot> movieRoot;
};

} // namespace benchsupport
