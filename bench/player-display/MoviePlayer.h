// A player over a fresh heap and collector with one movie fed whole and its first frame
// built on a display list of its own, for the life of one benchmark.
#pragma once

#include "player/core/AppUrlStream.h"
#include "player/core/ScriptPlayer.h"
#include "player/core/ScriptStandIns.h"
#include "player/display/DisplayList.h"
#include "player/host/CorePlayer.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace benchsupport {

struct MoviePlayer {
    explicit MoviePlayer(std::vector<uint8_t> bytes)
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter.emplace(gc.get());
        player = std::make_unique<vello::CorePlayer>(gc.get());
        if (!player->actions())
            player->makeActionLists();
        movie = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(player.get());
        root.emplace(gc.get(), &movie, sizeof movie);
        movie->host = &host;
        movie->securityContext = &context;
        vello::AppUrlStream(std::move(bytes)).deliver(*movie, 1 << 22);
        list = vello::DisplayList::create(nullptr, gc.get());
        listRoot.emplace(gc.get(), &list, sizeof list);
        movie->setDisplayList(list);
        movie->buildFrame(0);
    }
    ~MoviePlayer()
    {
        listRoot.reset();
        root.reset();
        player.reset();
        enter.reset();
        gc.reset();
        Gelmo::GCHeap::destroy();
    }

    std::unique_ptr<Gelmo::GC> gc;
    std::optional<Gelmo::GCAutoEnter> enter;
    std::unique_ptr<vello::CorePlayer> player;
    vello::IntakeHost host;
    vello::SecurityDomain domain;
    vello::SecurityContext context{&domain, 10};
    vello::ScriptPlayer* movie = nullptr;
    vello::DisplayList* list = nullptr;
    std::optional<Gelmo::GCRoot> root;
    std::optional<Gelmo::GCRoot> listRoot;
};

} // namespace benchsupport
