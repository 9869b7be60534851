// The fixture of the queued-step benchmarks: a player with its core and the collector
// hooks a running player has, a root movie with its window whose root node stands on the
// movie's timeline, and a sprite character to place under it.
#pragma once

#include "api/display-compiled/playerglobal_module.h"
#include "bench/player-display/PlayerWithMovie.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/CollectorHooks.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include <memory>

namespace benchsupport {

struct ScriptedRootFixture : PlayerWithMovie {
    ScriptedRootFixture()
    {
        // The sweep of the player's name table drops the instance names of the clips the
        // collector takes.
        player->collectorHooks().m_gcInterface = std::make_unique<vello::GCInterface>(gc.get(), player.get());
        core = new ovrik::PlayerAvmCore(gc.get(), player.get(), true, &ovrik::playerglobal::bindingInfo());
        player->attachAvmCore(core);
        movie->setDisplayList(vello::DisplayList::create(nullptr, gc.get()));
        player->m_rootMovie = movie;
        toplevel = movie->startAvm();
        root = movie->display->root.value();
        root->setTimeline(movie);
        sprite = movie->createCharacter(7);
        sprite->type = vello::CharacterType::Sprite;
    }
    ~ScriptedRootFixture()
    {
        root->firstChild = nullptr;
        player->m_rootMovie = nullptr;
        player->attachAvmCore(nullptr);
        delete core;
        ovrik::releaseLazyValues(ovrik::playerglobal::moduleEntry.info);
        ovrik::releaseLazyValues(ovrik::builtin::moduleEntry.info);
    }

    // `count` sprite nodes under the root, the first placed deepest, each queued for
    // construction; with `onRootTimeline` each stands on the root's timeline.
    void placeSprites(int count, bool onRootTimeline)
    {
        for (int i = 0; i < count; ++i) {
            auto* node = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                vello::SObject();
            node->setCharacter(sprite);
            node->characterType = int32_t(vello::CharacterType::Sprite);
            node->depth = count - i;
            node->parent = root;
            node->nextSibling = root->firstChild.value();
            root->firstChild = node;
            if (onRootTimeline)
                node->setTimeline(movie);
            core->queueConstruction(node);
        }
    }

    ovrik::PlayerAvmCore* core = nullptr;
    ovrik::PlayerToplevel* toplevel = nullptr;
    vello::SObject* root = nullptr;
    vello::SCharacter* sprite = nullptr;
};

} // namespace benchsupport
