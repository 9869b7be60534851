// A player over a fresh heap and collector with one movie fed whole and its first frame
// built on a display list of its own, for the life of one benchmark.
#pragma once

#include "bench/player-display/PlayerWithMovie.h"
#include "testsupport/AppUrlStream.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "player/display/DisplayList.h"
#include "player/host/CorePlayer.h"

#include "memory/GCRoot.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace benchsupport {

struct MoviePlayer : PlayerWithMovie {
    explicit MoviePlayer(std::vector<uint8_t> bytes)
    {
        if (!player->actions())
            player->makeActionLists();
        movie->host = &host;
        // The movie keeps its context alive.
        movie->securityContext = vello::test::newTestContext(*player, "http://movie.example/movie.swf", 10);
        vello::AppUrlStream(std::move(bytes)).deliver(*movie, 1 << 22);
        list = vello::DisplayList::create(nullptr, gc.get());
        listRoot.emplace(gc.get(), &list, sizeof list);
        movie->setDisplayList(list);
        movie->buildFrame(0);
    }
    ~MoviePlayer()
    {
        listRoot.reset();
        tearDown();
    }

    vello::IntakeHost host;
    vello::DisplayList* list = nullptr;
    std::optional<Gelmo::GCRoot> listRoot;
};

} // namespace benchsupport
